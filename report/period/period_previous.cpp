/*
 * Writes the previousPeriod analysis: the time range and volume of both periods, then a list of
 * metrics with their relative change. Both analyses go through ComputePeriodNumbers first, and the
 * metric values come from those two results, so the periods are measured alike. The current period
 * is the "after" side and the previous one the "before" side.
 */
#include <cmath>
#include <string>

#include "report/analysis_records.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"

namespace tarv {
namespace {

void WritePeriodSide(ReportContext& ctx, const char* key, const PeriodNumbers& n, const std::string& path) {
  JsonWriter& w = ctx.writer;
  w.Key(key).BeginObject(true);
  if (!path.empty()) w.Key("path").String(path);
  // Without an active minute there is no first or last minute to show, so both times are left out.
  if (n.activeMinutes > 0) {
    WriteMinuteTime(ctx, "from", static_cast<int64_t>(n.firstMinute));
    // The last second of the last active minute.
    w.Key("to").String(FormatIsoTime(static_cast<int64_t>(n.lastMinute) * 60 + 59));
  }
  w.Key("requests").UInt64(n.requests).Key("activeMinutes").UInt64(n.activeMinutes).EndObject();
}

// The parameters take `after` ahead of `before`, while the output has them the other way round.
// Both are doubles, so swapped arguments would compile and turn the change around.
void WriteMetricChange(JsonWriter& w, const char* name, double after, double before, int decimals) {
  w.BeginObject(true).KeyCString("metric", name);
  w.KeyDouble("before", before, decimals).KeyDouble("after", after, decimals).Key("change");
  // The change is a fraction of the old value: 200 to 250 gives 0.25. From 0 there is no ratio, so
  // null is written.
  if (before > 0) {
    w.Double((after - before) / before, 4);
  } else {
    w.Null();
  }
  w.EndObject();
}

}  // namespace

void WritePreviousPeriod(ReportContext& ctx) {
  const Analysis& current = *ctx.analysis;
  const Analysis& previous = *ctx.input->previousAnalysis;
  const PeriodNumbers cur = ComputePeriodNumbers(current);
  const PeriodNumbers prev = ComputePeriodNumbers(previous);

  JsonWriter& w = ctx.writer;
  BeginAnalysis(ctx, "previousPeriod", {}, "ok");
  WritePeriodSide(ctx, "current", cur, ctx.input->sourceLabel);
  WritePeriodSide(ctx, "baseline", prev, ctx.input->previousSourceLabel);
  w.Key("metrics").BeginArray(false);
  WriteMetricChange(w, "requestsPerMinute", RequestsPerMinute(cur), RequestsPerMinute(prev), 2);
  WriteMetricChange(w, "errorShare5xx", ClassShare(cur, 5), ClassShare(prev, 5), 6);
  WriteMetricChange(w, "errorShare4xx", ClassShare(cur, 4), ClassShare(prev, 4), 6);
  // Response times are compared only when both periods have them; a side without timings would
  // otherwise show up as a huge gain or loss.
  if (current.timeTakenCount > 0 && previous.timeTakenCount > 0) {
    const auto ms = [](uint64_t v) { return static_cast<double>(v); };
    WriteMetricChange(w, "p50Ms", ms(cur.p50Ms), ms(prev.p50Ms), 0);
    WriteMetricChange(w, "p95Ms", ms(cur.p95Ms), ms(prev.p95Ms), 0);
    WriteMetricChange(w, "p99Ms", ms(cur.p99Ms), ms(prev.p99Ms), 0);
  }
  // Rounding first makes the change agree with the whole numbers written beside it.
  WriteMetricChange(w, "uniqueClientsEstimate", std::round(cur.uniqueClients), std::round(prev.uniqueClients),
                    0);
  w.EndArray().EndObject();
}

}  // namespace tarv
