// Whether the sites get slower when they get busier: the correlation of a
// minute's requests with its 95th percentile, and the 95th percentile of each
// hour of the day over all days.

#include <array>
#include <cmath>

#include "report/analysis_records.h"
#include "report/chapters/performance/analyses.h"
#include "report/day_minutes.h"
#include "report/histograms.h"

namespace tarv::performance {
namespace {

constexpr uint64_t kMinTimedPerMinute = 10;
constexpr uint64_t kMinPairs = 30;

// Running sums of Pearson's r over (requests, p95) pairs.
struct Correlation {
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;

  void Add(double x, double y) {
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }

  // r, or NaN (written as null) with too few pairs or no spread.
  double Value() const {
    const double denominator = (n * syy - sy * sy) * (n * sxx - sx * sx);
    if (n < static_cast<double>(kMinPairs) || !(denominator > 0)) return std::nan("");
    return (n * sxy - sx * sy) / std::sqrt(denominator);
  }
};

using HourBuckets = std::array<uint64_t, kMinuteBuckets>;

}  // namespace

void WriteUnderLoad(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "underLoad", {kFieldTimeTaken}, "ok")) return;
  std::array<HourBuckets, kHoursPerDay> hours{};
  std::array<uint64_t, kHoursPerDay> hourRequests{};
  Correlation correlation;
  for (const DayStats* day : ctx.days) {
    ForEachStatusMinute(day->statusMinutes, [&hourRequests](size_t minute, const uint32_t* classes) {
      hourRequests[minute / 60] += MinuteTotal(classes);
    });
    ForEachLatencyMinute(*day, [&](size_t minute, const MinuteHistogram& histogram) {
      HourBuckets& hour = hours[minute / 60];
      uint64_t timed = 0;
      for (int b = 0; b < kMinuteBuckets; ++b) {
        hour[static_cast<size_t>(b)] += histogram[static_cast<size_t>(b)];
        timed += histogram[static_cast<size_t>(b)];
      }
      if (timed < kMinTimedPerMinute) return;
      const uint64_t requests = MinuteTotal(&day->statusMinutes[minute * kStatusClasses]);
      correlation.Add(static_cast<double>(requests), static_cast<double>(SmallHistogramQuantile(histogram, 0.95)));
    });
  }

  JsonWriter& w = ctx.writer;
  w.Key("minutes").UInt64(static_cast<uint64_t>(correlation.n));
  w.KeyDouble("correlation", correlation.Value(), 3);
  w.Key("byHour").BeginArray(false);
  for (uint32_t hour = 0; hour < kHoursPerDay; ++hour) {
    const uint64_t p95 = PercentileFromHistogram(hours[hour], 0.95);
    w.BeginObject(true).Key("hour").UInt64(hour).Key("requests").UInt64(hourRequests[hour]);
    w.Key("p95Ms").UInt64(p95);
    if (p95 >= kMinuteHistogramCap) w.KeyBool("p95MsCapped", true);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv::performance
