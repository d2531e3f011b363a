/*
 * Works out which days of a log its stored summary may hold, tells whether an analysis reaches
 * outside them, and accounts for what a second, narrower read left out. The window hangs on the
 * log's newest believable day, not on the clock alone.
 */
#include "agent/kept_days.h"

#include <algorithm>

#include "core/civil.h"

namespace tarv::net {
namespace {

constexpr int64_t kFarDays = 366;

}  // namespace

KeptDays KeptDaysOf(const AgentOptions& options, int64_t now, std::initializer_list<const Analysis*> parts) {
  KeptDays kept;
  if (options.keepDays <= 0) return kept;
  // The last second of tomorrow in UTC: with now = 100000, day 1, this gives 3 * 86400 - 1 =
  // 259199.
  kept.until = (now / 86400 + 2) * 86400 - 1;
  int64_t newest = std::numeric_limits<int64_t>::min();
  const auto note = [&](uint32_t date) {
    const int64_t start = DaysFromDate(date) * 86400;
    // A day beyond the limit must not become the newest, or one wrong timestamp would move the
    // start past the real days.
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
  const auto far = [&kept](uint32_t date) {
    const int64_t start = DaysFromDate(date) * 86400;
    return start < kept.since || start > kept.until;
  };
  return std::any_of(a.days.begin(), a.days.end(), [&far](const DayStats& day) { return far(day.date); }) ||
         std::any_of(a.httpErr.days.begin(), a.httpErr.days.end(),
                     [&far](const HttpErrDay& day) { return far(day.date); });
}

void NoteFarDays(const Analysis& whole, Analysis& within) {
  for (uint32_t code = 0; code < kStatusCodes; ++code) {
    // The min keeps the unsigned difference from wrapping: 5 against 7 leaves 0.
    const uint64_t left = whole.statusCounts[code] - std::min(whole.statusCounts[code], within.statusCounts[code]);
    within.farDayRequests[StatusClass(static_cast<int32_t>(code))] += left;
  }
  within.httpErr.farDayLines += whole.httpErr.lines - std::min(whole.httpErr.lines, within.httpErr.lines);
  within.outsideWindow = whole.outsideWindow;
}

}  // namespace tarv::net
