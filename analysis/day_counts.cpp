/*
 * Sums a row's days over a range, and writes and reads them as varints. Writer and reader must
 * agree on field order and on base, because each day is stored as its step from the one before.
 */
#include "analysis/day_counts.h"

#include <algorithm>

#include "analysis/summary_runs.h"

namespace tarv {

// The result's day stays 0. A last before first, as a window shorter than a day can give, sums to
// zero.
DayCount SumOfDays(std::span<const RowDay> days, int32_t first, int32_t last) {
  DayCount sum;
  for (const RowDay& c : days) {
    if (c.day < first || c.day > last) continue;
    sum.requests += c.requests;
    sum.clientErrors += c.clientErrors;
    sum.serverErrors += c.serverErrors;
  }
  return sum;
}

void AppendDayCounts(std::string& out, std::span<const RowDay> days, int32_t base) {
  using summary_runs::AppendVarint;
  const bool errors = std::any_of(days.begin(), days.end(),
                                  [](const RowDay& c) { return c.clientErrors != 0 || c.serverErrors != 0; });
  // Two days without errors give 4, with errors 5.
  AppendVarint(out, uint64_t{days.size()} << 1 | (errors ? 1 : 0));
  int64_t previous = base;
  for (const RowDay& c : days) {
    AppendVarint(out, summary_runs::Zigzag(c.day - previous));
    previous = c.day;
    AppendVarint(out, c.requests);
    if (!errors) continue;
    AppendVarint(out, c.clientErrors);
    AppendVarint(out, c.serverErrors);
  }
}

void ReadDayCounts(ByteReader& in, std::vector<DayCount>& days, int32_t base) {
  using summary_runs::ReadVarint;
  days.clear();
  const uint64_t code = ReadVarint(in);
  const uint64_t n = code >> 1;
  const bool errors = (code & 1) != 0;
  // A varint takes at least one byte, so a day needs two, or four with errors; this is checked
  // before n sizes the reserve.
  if (!in.CheckCount(n, errors ? 4 : 2)) return;
  days.reserve(static_cast<size_t>(n));
  int64_t day = base;
  for (uint64_t i = 0; i < n; ++i) {
    const int64_t step = summary_runs::Unzigzag(ReadVarint(in));
    DayCount c;
    c.requests = ReadVarint(in);
    if (errors) {
      c.clientErrors = ReadVarint(in);
      c.serverErrors = ReadVarint(in);
    }
    // Steps are bounded before they are added, so a crafted one cannot wrap.
    const bool ordered = i == 0 || step > 0;
    if (in.failed() || !ordered || step < -kLastCountedDay || step > kLastCountedDay) break;
    day += step;
    // Client errors are compared first, so the subtraction cannot wrap.
    if (day < 0 || day > kLastCountedDay || c.requests == 0 || c.clientErrors > c.requests ||
        c.serverErrors > c.requests - c.clientErrors) {
      break;
    }
    c.day = static_cast<int32_t>(day);
    days.push_back(c);
  }
  // Every break above leaves fewer than n days; the partial list is dropped.
  if (days.size() != n) {
    days.clear();
    in.MarkFailed();
  }
}

}  // namespace tarv
