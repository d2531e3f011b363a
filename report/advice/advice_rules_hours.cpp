/*
 * Judges response times by hour in two ways. SlowerOverTime folds the minutes of the days shown
 * onto 24 hours and compares the slowest hour with the median hour, while SlowerThanUsual picks
 * the worst of the last day's hours that ComputeHourlyBaseline marked as slower. Both drop out
 * early when there is too little data or too small a gap, and otherwise end in one AddAdvice call.
 */
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "analysis/histograms.h"
#include "report/advice/advice_candidates.h"
#include "report/advice/advice_rules_internal.h"
#include "report/day_minutes.h"
#include "report/histograms.h"
#include "report/hourly_baseline.h"

namespace tarv::advice_rules {
namespace {

constexpr uint64_t kHourOfDayMinTimed = 1000;
constexpr uint64_t kHourOfDayMinRequests = 200;
constexpr size_t kHourOfDayMinHours = 4;
constexpr uint64_t kHourOfDayMinMedianMs = 50;
// At a median of 400 ms the worst hour needs 1200 ms to be reported and 2000 ms to become a
// warning.
constexpr uint64_t kHourOfDayFactor = 3;
constexpr uint64_t kHourOfDayWarnFactor = 5;
// A floor beside the factor: 200 ms against a median of 60 ms is more than threefold, yet stays
// unreported.
constexpr uint64_t kHourOfDayMinWorstMs = 1000;
// The worst hour must not be much busier than the others: slow because busy
// is load, not a slowdown over the day.
constexpr double kHourOfDayMaxLoadFactor = 1.5;

constexpr size_t kBaselineMinDays = 6;
constexpr uint64_t kBaselineCriticalFactor = 4;
constexpr uint64_t kBaselineCriticalExtraMs = 2000;

using Wide = unsigned __int128;

// Both arrays are indexed by hour, 0 to 23. They start at zero because FoldHours only ever adds to
// them.
struct HoursOfDay {
  std::array<std::array<uint64_t, kMinuteBuckets>, kHoursPerDay> latency{};
  std::array<uint64_t, kHoursPerDay> requests{};
};

// Every day's minutes folded onto the 24 hours of one day.
HoursOfDay FoldHours(const ReportContext& ctx) {
  HoursOfDay hours;
  for (const DayStats* day : ctx.days) {
    ForEachLatencyMinute(*day, [&hours](size_t m, const MinuteHistogram& minute) {
      // m counts minutes from midnight, so minute 845 lands in hour 14.
      for (int b = 0; b < kMinuteBuckets; ++b) hours.latency[m / 60][b] += minute[b];
    });
    // The load comes from the status counts, which keeps the request minimum and the load
    // comparison independent of how many requests were timed.
    ForEachStatusMinute(day->statusMinutes, [&hours](size_t m, const uint32_t* classes) {
      hours.requests[m / 60] += MinuteTotal(classes);
    });
  }
  return hours;
}

// The timed requests of the days shown, which follow a window as the file's
// own count of them does not.
uint64_t TimedRequests(const HoursOfDay& hours) {
  uint64_t timed = 0;
  for (const auto& hour : hours.latency) {
    for (const uint64_t count : hour) timed += count;
  }
  return timed;
}

std::string HourText(int32_t hour) {
  // Enough for any int32_t: eleven characters, ":00" and the terminator make fifteen bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%02d:00", static_cast<int>(hour));
  return text;
}

}  // namespace

void SlowerOverTime(ReportContext& ctx) {
  if (ctx.days.empty()) return;
  const HoursOfDay hours = FoldHours(ctx);
  if (TimedRequests(hours) < kHourOfDayMinTimed) return;
  std::vector<std::pair<uint64_t, uint64_t>> pairs;  // (p95, hour)
  uint64_t keptRequests = 0;
  for (uint32_t hour = 0; hour < kHoursPerDay; ++hour) {
    // A quiet hour is left out of the median, the mean load and the choice of the worst hour
    // alike.
    if (hours.requests[hour] < kHourOfDayMinRequests) continue;
    pairs.emplace_back(PercentileFromHistogram(hours.latency[hour], 0.95), hour);
    keptRequests += hours.requests[hour];
  }
  if (pairs.size() < kHourOfDayMinHours) return;
  // The next lines read the median from the middle and the worst hour from the end, so they depend
  // on ascending p95 order.
  SortHourPairs(pairs);
  // An even count gives the upper of the two middle values: 100, 200, 300 and 2000 ms give 300,
  // and 2000 is then a warning.
  const uint64_t median = pairs[pairs.size() / 2].first;
  const auto [worst, worstHour] = pairs.back();
  const uint64_t worstRequests = hours.requests[worstHour];
  // The mean includes the worst hour itself. Hours of 1000, 1000, 1000 and 2000 requests give 1250
  // and a limit of 1875, so a worst hour with 2000 requests counts as load and is dropped.
  const double mean = static_cast<double>(keptRequests) / static_cast<double>(pairs.size());
  if (median < kHourOfDayMinMedianMs || worst < kHourOfDayFactor * median || worst < kHourOfDayMinWorstMs ||
      static_cast<double>(worstRequests) > kHourOfDayMaxLoadFactor * mean) {
    return;
  }
  const bool warn = worst >= kHourOfDayWarnFactor * median;
  AddAdvice(ctx, warn ? kAdviceWarning : kAdviceInfo, "performance.slowerOverTime", "performance",
            "underLoad",
            {CountValue("worstHour", worstHour), CountValue("worstP95Ms", worst),
             CountValue("medianP95Ms", median), CountValue("requests", worstRequests),
             ShareValue("times", static_cast<double>(worst) / static_cast<double>(median))},
            warn);
}

void SlowerThanUsual(ReportContext& ctx) {
  // An hour is compared only with 100 timed requests on the last day, so the
  // rows also hold the gate on the timed requests of the days shown.
  if (ctx.days.size() < kBaselineMinDays) return;
  // chosen points into this vector, so it must stay alive and unchanged until the values are
  // built.
  const std::vector<HourlyBaselineRow> rows = ComputeHourlyBaseline(ctx);
  const HourlyBaselineRow* chosen = nullptr;
  uint64_t slowerHours = 0;
  for (const HourlyBaselineRow& row : rows) {
    if (!row.slower) continue;
    ++slowerHours;
    // The largest p95 / baseline ratio, compared without dividing.
    if (chosen == nullptr ||
        Wide{row.p95Ms} * chosen->baselineP95Ms > Wide{chosen->p95Ms} * row.baselineP95Ms)
      chosen = &row;
  }
  if (chosen == nullptr) return;
  const uint64_t p95 = chosen->p95Ms, baseline = chosen->baselineP95Ms;
  // Both conditions must hold: 2400 ms against a baseline of 600 is fourfold but lacks the extra
  // 2000 ms, so it stays a warning. The 128-bit operands keep the product and the sum from
  // wrapping.
  const bool critical = Wide{p95} >= Wide{kBaselineCriticalFactor} * baseline &&
                        Wide{p95} >= Wide{baseline} + kBaselineCriticalExtraMs;
  std::vector<AdviceValue> values{
      CountValue("hours", slowerHours),
      TextValue("hour", HourText(chosen->hour)),
      TextValue("day", FormatDayNumber(static_cast<int32_t>(ctx.days.back()->date))),
      CountValue("p95Ms", p95),
      CountValue("baselineP95Ms", baseline),
      CountValue("days", chosen->days)};
  // The capped keys are present only when they apply; they are never sent as 0.
  if (chosen->p95Capped) values.push_back(CountValue("p95MsCapped", 1));
  if (chosen->baselineCapped) values.push_back(CountValue("baselineP95MsCapped", 1));
  AddAdvice(ctx, critical ? kAdviceCritical : kAdviceWarning, "performance.slowerThanUsual", "performance",
            "baseline", std::move(values), true);
}

}  // namespace tarv::advice_rules
