#include "agent/kept_days.h"

#include <algorithm>

#include "analysis/window_cut.h"
#include "core/civil.h"

namespace tarv::net {
namespace {

constexpr int64_t kFarDays = 366;

}  // namespace

KeptDays KeptDaysOf(const AgentOptions& options, int64_t now, std::initializer_list<const Analysis*> parts) {
  KeptDays kept;
  if (options.keepDays <= 0) return kept;
  kept.until = (now / 86400 + 2) * 86400 - 1;
  int64_t newest = std::numeric_limits<int64_t>::min();
  const auto note = [&](uint32_t date) {
    const int64_t start = DaysFromDate(date) * 86400;
    if (start <= kept.until) newest = std::max(newest, start);
  };
  for (const Analysis* a : parts) {
    for (const DayStats& day : a->days) note(day.date);
    for (const HttpErrDay& day : a->httpErr.days) note(day.date);
  }
  if (newest == std::numeric_limits<int64_t>::min()) newest = now / 86400 * 86400;
  kept.since = newest - (options.keepDays + kFarDays) * 86400;
  return kept;
}

bool HasFarDays(const Analysis& a, const KeptDays& kept) {
  return std::any_of(a.days.begin(), a.days.end(), [&kept](const DayStats& day) {
    const int64_t start = DaysFromDate(day.date) * 86400;
    return start < kept.since || start > kept.until;
  });
}

void NoteFarDays(const Analysis& whole, Analysis& within) {
  for (uint32_t code = 0; code < kStatusCodes; ++code) {
    const uint64_t left = whole.statusCounts[code] - std::min(whole.statusCounts[code], within.statusCounts[code]);
    within.farDayRequests[StatusClass(static_cast<int32_t>(code))] += left;
  }
  within.outsideWindow = whole.outsideWindow;
}

void CutFarErrorDays(const AgentOptions& options, int64_t now, Analysis& analysis) {
  const KeptDays kept = KeptDaysOf(options, now, {&analysis});
  int64_t first = 0, last = 0;
  if (SeriesPeriod(analysis, first, last) && (first < kept.since || last > kept.until)) {
    CutSeriesToWindow(analysis, kept.since, kept.until);
  }
}

}  // namespace tarv::net
