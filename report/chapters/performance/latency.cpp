// How fast the sites answer: the percentiles of every minute and the
// response-time histogram as a whole.

#include <array>

#include "report/analysis_records.h"
#include "report/chapters/performance/analyses.h"
#include "report/day_minutes.h"
#include "report/histograms.h"

namespace tarv::performance {
namespace {

// One compact array of a quantile of every minute of the day; 0 for a minute
// without timed requests.
void WriteMinuteQuantiles(JsonWriter& w, const char* key, const DayStats& day, double q) {
  // Filled by minute number and started at zero, so that a position in the array is the minute of
  // the day even where the callback skips some.
  std::array<uint64_t, kMinutesPerDay> quantiles{};
  ForEachLatencyMinute(day, [&quantiles, q](size_t m, const MinuteHistogram& h) {
    quantiles[m] = SmallHistogramQuantile(h, q);
  });
  w.Key(key).BeginArray(true);
  for (uint64_t quantile : quantiles) w.UInt64(quantile);
  w.EndArray();
}

}  // namespace

void WriteOverTime(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "overTime", {kFieldTimeTaken}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.KeyCString("resolution", "minute").KeyBool("approximate", true);
  w.Key("days").BeginArray(false);
  // Each day carries three arrays of equal length, and each array takes its own pass over the
  // day's minutes.
  for (const DayStats* day : ctx.days) {
    w.BeginObject(false).KeyString("date", FormatDayNumber(static_cast<int32_t>(day->date)));
    WriteMinuteQuantiles(w, "p50Ms", *day, 0.5);
    WriteMinuteQuantiles(w, "p95Ms", *day, 0.95);
    WriteMinuteQuantiles(w, "p99Ms", *day, 0.99);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

void WriteHistogram(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "histogram", {kFieldTimeTaken}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const Analysis& a = *ctx.analysis;
  const ResponseTimeHistogram& h = a.responseTimes;
  w.Key("timedRequests").UInt64(a.timeTakenCount);
  // The average is over the timed requests only, so requests without a time do not lower it.
  w.Key("avgMs").UInt64(RoundedDiv(a.timeTakenSum, a.timeTakenCount));
  w.Key("p50Ms").UInt64(ctx.p50Ms);
  // The 50th, 95th and 99th percentiles come ready from the context; this one and the 99.9th are
  // worked out here.
  w.Key("p90Ms").UInt64(HistogramQuantile(h, 0.9));
  w.Key("p95Ms").UInt64(ctx.p95Ms);
  w.Key("p99Ms").UInt64(ctx.p99Ms);
  w.Key("p999Ms").UInt64(HistogramQuantile(h, 0.999));
  // Searches from the top for the highest bucket in use. The test happens before the decrement, so
  // the unsigned index reaches 0 without wrapping. An empty histogram writes no maximum.
  for (size_t i = h.size(); i-- > 0;) {
    if (h[i] == 0) continue;
    // The upper bound is exclusive: a bucket from 100 to 110 would give 109, though the slowest
    // request in it may have been faster.
    w.Key("maxMsApprox").UInt64(ResponseTimeBucketHigh(i) - 1);
    break;
  }
  w.Key("bucketFormat").BeginArray(true).String("lowMs").String("highMsExclusive").String("count").EndArray();
  w.Key("buckets").BeginArray(false);
  for (size_t i = 0; i < h.size(); ++i) {
    // Empty buckets are left out, which is why each entry carries its own bounds.
    if (h[i] == 0) continue;
    w.BeginArray(true).UInt64(ResponseTimeBucketLow(i)).UInt64(ResponseTimeBucketHigh(i)).UInt64(h[i]);
    w.EndArray();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv::performance
