/*
 * Compares the 95th percentile of each hour of the last day with the median of the same hour's
 * percentiles on earlier days. Minute histograms are first added up into one histogram per hour,
 * and an hour with too few timed requests is dropped on either side. The code relies on ctx.days
 * being in date order, since it takes the final entry as the day under test.
 */
#include "report/hourly_baseline.h"

#include <algorithm>
#include <array>

#include "analysis/histograms.h"
#include "core/civil.h"

namespace tarv {
namespace {

constexpr size_t kMinDays = 6;
constexpr uint64_t kMinHourRequests = 100;
constexpr size_t kMinEarlierDays = 5;
constexpr int64_t kLookBackDays = 7;
// Equal to kMinuteHistogramCap in report/histograms.h; the two have to change together.
constexpr uint64_t kCapMs = 114688;
constexpr uint32_t kMinutesPerHour = 60;

using HourBuckets = std::array<uint64_t, kMinuteBuckets>;

int64_t DayNumberOf(uint32_t date) {
  return DaysFromDate(date);
}

// The 60 minute histograms of one hour of a day, added up; returns the count.
uint64_t SumHour(const DayStats& day, uint32_t hour, HourBuckets& buckets) {
  // The caller reuses its buffers from hour to hour, so the old counts must go first.
  buckets.fill(0);
  uint64_t total = 0;
  const uint32_t first = hour * kMinutesPerHour;
  for (uint32_t minute = first; minute < first + kMinutesPerHour; ++minute) {
    const MinuteHistogram& histogram = day.latencyMinutes[minute];
    for (int b = 0; b < kMinuteBuckets; ++b) {
      buckets[static_cast<size_t>(b)] += histogram[static_cast<size_t>(b)];
      total += histogram[static_cast<size_t>(b)];
    }
  }
  return total;
}

}  // namespace

std::vector<HourlyBaselineRow> ComputeHourlyBaseline(const ReportContext& ctx) {
  std::vector<HourlyBaselineRow> rows;
  // Six days are the last one plus the five earlier ones a row needs. The test also keeps back()
  // off an empty list.
  if (ctx.days.size() < kMinDays) return rows;
  const DayStats& last = *ctx.days.back();
  const int64_t lastDay = DayNumberOf(last.date);

  // The earlier days in reach of the comparison.
  std::vector<const DayStats*> earlier;
  for (size_t i = 0; i + 1 < ctx.days.size(); ++i) {
    // Distance is measured by calendar date, not by position in the list, so gaps in the logs
    // leave fewer days to compare instead of reaching further back.
    const int64_t back = lastDay - DayNumberOf(ctx.days[i]->date);
    if (back >= 1 && back <= kLookBackDays) earlier.push_back(ctx.days[i]);
  }

  HourBuckets lastHour{};
  HourBuckets otherHour{};
  std::vector<uint64_t> p95s;
  for (uint32_t hour = 0; hour < kHoursPerDay; ++hour) {
    const uint64_t requests = SumHour(last, hour, lastHour);
    if (requests < kMinHourRequests) continue;
    p95s.clear();
    for (const DayStats* day : earlier) {
      if (SumHour(*day, hour, otherHour) >= kMinHourRequests)
        p95s.push_back(PercentileFromHistogram(otherHour, 0.95));
    }
    if (p95s.size() < kMinEarlierDays) continue;
    std::sort(p95s.begin(), p95s.end());

    HourlyBaselineRow row;
    row.hour = static_cast<int32_t>(hour);
    row.requests = requests;
    row.p95Ms = PercentileFromHistogram(lastHour, 0.95);
    // With an even number of days this is the upper of the two middle values: for 6 it is index 3,
    // the fourth smallest.
    row.baselineP95Ms = p95s[p95s.size() / 2];
    row.days = static_cast<uint32_t>(p95s.size());
    // Both tests must hold. A rise from 100 to 300 ms triples but adds too little, 2000 to 2600 ms
    // adds enough but does not double, and 600 to 1200 ms counts as slower.
    row.slower = row.p95Ms >= 2 * row.baselineP95Ms && row.p95Ms >= row.baselineP95Ms + 500;
    row.p95Capped = row.p95Ms >= kCapMs;
    row.baselineCapped = row.baselineP95Ms >= kCapMs;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace tarv
