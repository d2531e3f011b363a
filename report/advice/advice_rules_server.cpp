#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "report/advice/advice_candidates.h"
#include "report/advice/advice_rules_internal.h"
#include "report/histograms.h"

namespace tarv::advice_rules {
namespace {

// Times of the agents are any 64-bit values: differences and window ends are
// taken in 128 bits so that no clock, however wrong, overflows them.
using Wide = __int128;

constexpr int64_t kWindowMarginMinutes = 60;
constexpr int64_t kSecondsPerMinute = 60;
// The window ends one hour after the end of the last active minute.
constexpr int64_t kWindowEndSeconds = 3659;

constexpr Wide kSecondsPerCertificateDay = 86400;
constexpr Wide kExpiringDays = 30;
constexpr Wide kExpiringCriticalDays = 7;
// Below every difference of two 64-bit times: an unreadable certificate is
// chosen before any that expires.
constexpr Wide kUnreadable = -(Wide{1} << 100);

bool IsFailureEvent(const ReportServerEvent& event) {
  return event.kind != "deploy" && event.kind != "recycle";
}

Wide FloorDays(Wide seconds) {
  Wide days = seconds / kSecondsPerCertificateDay;
  if (seconds % kSecondsPerCertificateDay != 0 && seconds < 0) --days;
  return days;
}

uint64_t AbsoluteDays(Wide days) { return static_cast<uint64_t>(days < 0 ? -days : days); }

// "YYYY-MM-DD" of a time; a year beyond four digits keeps all of its digits.
std::string DatePart(int64_t unixSeconds) {
  std::string text = FormatIsoTime(unixSeconds);
  return text.substr(0, text.find('T'));
}

}  // namespace

void AppPoolFailures(ReportContext& ctx) {
  const ReportInput& input = *ctx.input;
  if (!input.withServerContext) return;
  // From an hour before the first active minute to an hour after the last;
  // without traffic every event counts.
  const MinuteTimeline& t = ctx.timeline;
  const bool bounded = !t.empty;
  Wide from = 0, to = 0;
  if (bounded) {
    from = (Wide{TimelineMinute(t, t.firstActive)} - kWindowMarginMinutes) * kSecondsPerMinute;
    to = Wide{TimelineMinute(t, t.lastActive)} * kSecondsPerMinute + kWindowEndSeconds;
  }
  uint64_t failures = 0;
  bool rapidFail = false;
  const ReportServerEvent* first = nullptr;
  std::map<std::string, uint64_t> groups;  // application pool "|" machine
  for (const ReportServerEvent& event : input.serverEvents) {
    if (!IsFailureEvent(event)) continue;
    if (bounded && (event.time < from || event.time > to)) continue;
    ++failures;
    if (event.kind == "rapidFail") rapidFail = true;
    if (first == nullptr) first = &event;
    ++groups[event.appPool + "|" + event.machine];
  }
  if (failures == 0) return;
  const std::string& key = TopFailureGroup(groups)->first;
  const size_t bar = key.find('|');
  AddAdvice(ctx, rapidFail ? kAdviceCritical : kAdviceWarning, "server.appPoolFailures", "overview",
            "serverEvents",
            {CountValue("failures", failures), TextValue("appPool", key.substr(0, bar)),
             TextValue("machine", key.substr(bar + 1)), TextValue("firstAt", FormatIsoTime(first->time)),
             TextValue("rapidFail", rapidFail ? "yes" : "no")},
            false);
}

void Certificates(ReportContext& ctx, int64_t now) {
  const ReportInput& input = *ctx.input;
  if (!input.withServerContext) return;
  const ReportCertificate* chosen = nullptr;
  Wide chosenRemaining = 0;
  for (const ReportCertificate& certificate : input.certificates) {
    const Wide remaining = certificate.error.empty() ? Wide{certificate.notAfter} - now : kUnreadable;
    if (chosen == nullptr || remaining < chosenRemaining) {
      chosen = &certificate;
      chosenRemaining = remaining;
    }
  }
  if (chosen == nullptr) return;
  if (!chosen->error.empty()) {
    AddAdvice(ctx, kAdviceCritical, "server.certificateMissing", "overview", "serverEvents",
              {TextValue("binding", chosen->binding), TextValue("machine", chosen->machine)}, false);
    return;
  }
  const Wide days = FloorDays(chosenRemaining);
  if (days > kExpiringDays) return;
  std::vector<AdviceValue> values{
      TextValue("binding", chosen->binding), TextValue("machine", chosen->machine),
      CountValue("days", AbsoluteDays(days)), TextValue("expires", DatePart(chosen->notAfter))};
  if (days < 0) {
    AddAdvice(ctx, kAdviceCritical, "server.certificateExpired", "overview", "serverEvents",
              std::move(values), false);
  } else {
    AddAdvice(ctx, days <= kExpiringCriticalDays ? kAdviceCritical : kAdviceWarning,
              "server.certificateExpiring", "overview", "serverEvents", std::move(values), false);
  }
}

}  // namespace tarv::advice_rules
