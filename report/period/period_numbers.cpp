/*
 * Reduces one Analysis to the figures by which two periods are compared. ComputePeriodNumbers goes
 * first; RequestsPerMinute and ClassShare then turn its counts into rates, so that periods of
 * different length can be set side by side.
 */
#include <algorithm>

#include "analysis/hll.h"
#include "core/civil.h"
#include "report/day_minutes.h"
#include "report/histograms.h"
#include "report/period/period_compare.h"
#include "report/period/period_steps.h"

namespace tarv {

PeriodNumbers ComputePeriodNumbers(const Analysis& a) {
  PeriodNumbers n;
  // More bad lines than lines gives 0 instead of wrapping around.
  n.requests = a.lines > a.badLines ? a.lines - a.badLines : 0;
  for (size_t code = 0; code < a.statusCounts.size(); ++code) {
    // Code 404 goes to class 4; codes too high for the table are added to its last class.
    n.statusClasses[std::min<size_t>(code / 100, kStatusClasses - 1)] += a.statusCounts[code];
  }
  for (const DayStats& day : a.days) {
    const int64_t dayNumber =
        DaysFromDate(day.date);
    ForEachStatusMinute(day.statusMinutes, [&n, dayNumber](size_t m, const uint32_t* counts) {
      // A minute whose counts are all zero is not active and must not widen the first-to-last
      // range.
      if (std::all_of(counts, counts + kStatusClasses, [](uint32_t c) { return c == 0; })) return;
      // Minutes run on across days: day number 2, minute 5 gives 2 * 1440 + 5 = 2885.
      const uint64_t minute = static_cast<uint64_t>(dayNumber * kMinutesPerDay + static_cast<int64_t>(m));
      ++n.activeMinutes;
      n.firstMinute = std::min(n.firstMinute, minute);
      n.lastMinute = std::max(n.lastMinute, minute);
    });
  }
  if (a.timeTakenCount > 0) {
    n.p50Ms = HistogramQuantile(a.responseTimes, 0.5);
    n.p95Ms = HistogramQuantile(a.responseTimes, 0.95);
    n.p99Ms = HistogramQuantile(a.responseTimes, 0.99);
  }
  n.uniqueClients = HllEstimate(a.clientSketch);
  return n;
}

const EndpointStats* FindEndpoint(const FlatTable<EndpointStats>& table, uint64_t hash,
                                  std::string_view key) {
  return table.Find(hash, key);
}

double RequestsPerMinute(const PeriodNumbers& n) {
  // The divisor is the minutes that had requests, not the time span: 600 requests in 10 active
  // minutes give 60, however far apart those minutes lie.
  return n.activeMinutes == 0 ? 0 : static_cast<double>(n.requests) / static_cast<double>(n.activeMinutes);
}

double ClassShare(const PeriodNumbers& n, int cls) { return Ratio(n.statusClasses[cls], n.requests); }

}  // namespace tarv
