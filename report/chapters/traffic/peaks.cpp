#include <cstdint>

#include "report/analysis_records.h"
#include "report/chapters/traffic/traffic_parts.h"
#include "report/day_minutes.h"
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

// Seconds and minutes without requests never make a peak: only the pages
// held are walked.
Peak PerSecondPeak(const DayStats& day, int64_t start) {
  Peak peak{0, start};
  day.requestsPerSecond.ForEachHeld(
      [&peak, start](size_t s, uint32_t requests) { peak.Offer(requests, start + static_cast<int64_t>(s)); });
  return peak;
}

Peak PerMinutePeak(const DayStats& day, int64_t start) {
  Peak peak{0, start};
  ForEachStatusMinute(day.statusMinutes, [&peak, start](size_t m, const uint32_t* classes) {
    peak.Offer(static_cast<int64_t>(MinuteTotal(classes)), start + 60 * static_cast<int64_t>(m));
  });
  return peak;
}

// The most requests open at once: the running sum of the day's start and
// end marks, from the first second of the day. Where no page is held the sum
// stays as it was and cannot pass the peak, which is at least the sum.
Peak ConcurrencyPeak(const DayStats& day, int64_t start) {
  int64_t open = 0;
  Peak peak{0, start};
  day.concurrencyDeltas.ForEachHeld([&open, &peak, start](size_t s, int32_t delta) {
    if (s >= kSecondsPerDay) return;
    open += delta;
    if (s == 0) {
      peak = Peak{open, start};
    } else {
      peak.Offer(open, start + static_cast<int64_t>(s));
    }
  });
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
