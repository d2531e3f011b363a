#include <algorithm>
#include <cstdint>

#include "report/analysis_records.h"
#include "report/chapters/traffic/traffic_parts.h"
#include "report/histograms.h"

namespace tarv {
namespace {

// The largest value and when it first occurred; a later value replaces it
// only when strictly larger.
struct Peak {
  int64_t value = 0;
  int64_t at = 0;  // Unix seconds

  void Offer(int64_t candidate, int64_t time) {
    if (candidate <= value) return;
    value = candidate;
    at = time;
  }
};

Peak PerSecondPeak(const DayStats& day, int64_t start) {
  Peak peak{0, start};
  for (size_t s = 0; s < day.requestsPerSecond.size(); ++s) {
    peak.Offer(day.requestsPerSecond[s], start + static_cast<int64_t>(s));
  }
  return peak;
}

Peak PerMinutePeak(const DayStats& day, int64_t start) {
  Peak peak{0, start};
  for (size_t m = 0; m < kMinutesPerDay; ++m) {
    const uint32_t* classes = &day.statusMinutes[m * kStatusClasses];
    int64_t requests = 0;
    for (int c = 0; c < kStatusClasses; ++c) requests += classes[c];
    peak.Offer(requests, start + 60 * static_cast<int64_t>(m));
  }
  return peak;
}

// The most requests open at once: the running sum of the day's start and
// end marks, from the first second of the day.
Peak ConcurrencyPeak(const DayStats& day, int64_t start) {
  if (day.concurrencyDeltas.empty()) return Peak{0, start};
  int64_t open = day.concurrencyDeltas[0];
  Peak peak{open, start};
  const size_t seconds = std::min<size_t>(day.concurrencyDeltas.size(), kSecondsPerDay);
  for (size_t s = 1; s < seconds; ++s) {
    open += day.concurrencyDeltas[s];
    peak.Offer(open, start + static_cast<int64_t>(s));
  }
  return peak;
}

}  // namespace

void WriteTrafficPeak(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "peak", {}, "ok")) return;
  JsonWriter& w = ctx.writer;
  Peak second, minute;
  w.Key("days").BeginArray(false);
  for (const DayStats* day : ctx.days) {
    const int64_t start = DayStartSeconds(day->date);
    const Peak daySecond = PerSecondPeak(*day, start);
    const Peak dayMinute = PerMinutePeak(*day, start);
    w.BeginObject(true).KeyString("date", FormatDayNumber(static_cast<int32_t>(day->date)));
    w.Key("peakPerSecond").Int64(daySecond.value).KeyString("peakSecondAt", FormatIsoTime(daySecond.at));
    w.Key("peakPerMinute").Int64(dayMinute.value).KeyString("peakMinuteAt", FormatIsoTime(dayMinute.at));
    w.EndObject();
    second.Offer(daySecond.value, daySecond.at);
    minute.Offer(dayMinute.value, dayMinute.at);
  }
  w.EndArray();
  w.Key("peakPerSecond").Int64(second.value).KeyString("peakSecondAt", FormatIsoTime(second.at));
  w.Key("peakPerMinute").Int64(minute.value).KeyString("peakMinuteAt", FormatIsoTime(minute.at));
  w.KeyDouble("avgPerMinute", ctx.requestsPerMinute, 2).EndObject();
}

void WriteTrafficConcurrency(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "concurrency", {kFieldTimeTaken}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.KeyCString("method", "startFromTimeTaken").KeyBool("approximate", true).Key("days").BeginArray(false);
  Peak report;
  for (const DayStats* day : ctx.days) {
    const Peak peak = ConcurrencyPeak(*day, DayStartSeconds(day->date));
    w.BeginObject(true).KeyString("date", FormatDayNumber(static_cast<int32_t>(day->date)));
    w.Key("max").Int64(peak.value).KeyString("at", FormatIsoTime(peak.at)).EndObject();
    report.Offer(peak.value, peak.at);
  }
  w.EndArray().Key("max").Int64(report.value).KeyString("at", FormatIsoTime(report.at)).EndObject();
}

}  // namespace tarv
