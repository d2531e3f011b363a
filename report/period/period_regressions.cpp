/*
 * Writes the regressions analysis, the endpoints that became slower since the previous period. Two
 * early exits cover a period without timings; otherwise each current endpoint passes through
 * CompareEndpointTiming, which counts the comparable pairs and collects the regressed ones, and
 * the sorted rows are written up to TopLimit. The rows point into both analyses, which must stay
 * unchanged until the last row is written.
 */
#include <algorithm>

#include "logs/scan.h"
#include "report/analysis_records.h"
#include "report/period/period_steps.h"

namespace tarv {
namespace {

// Extra milliseconds as a whole number; beyond the unsigned range the largest
// value.
uint64_t TruncatedMs(double ms) {
  // The limit is 2^64, the first double that no longer fits. Converting it would be undefined, and
  // UINT64_MAX itself rounds up to it as a double.
  if (ms >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(ms);
}

void WriteRow(JsonWriter& w, const RegressionRow& row) {
  w.BeginObject(true).Key("url").String(row.name);
  w.Key("beforeRequests").UInt64(row.previous->requests).Key("afterRequests").UInt64(row.current->requests);
  w.Key("beforeAvgMs").UInt64(row.beforeAvgMs).Key("afterAvgMs").UInt64(row.afterAvgMs);
  w.Key("beforeP95Ms").UInt64(row.beforeP95Ms).Key("afterP95Ms").UInt64(row.afterP95Ms);
  w.Key("extraMs").UInt64(TruncatedMs(row.value)).EndObject();
}

}  // namespace

void WriteRegressions(ReportContext& ctx) {
  const Analysis& current = *ctx.analysis;
  const Analysis& previous = *ctx.input->previousAnalysis;
  // This test comes before the baseline's, so when both periods lack timings the current log's
  // missing field is what gets reported.
  if (current.fieldCounts[kFieldTimeTaken] == 0) {
    BeginAnalysis(ctx, "regressions", {kFieldTimeTaken}, "ok");  // written as skipped for the field
    return;
  }
  if (previous.timeTakenCount == 0) {
    SkipOrCompareAnalysis(ctx, "regressions", "baselineWithoutTimeTaken", {});
    return;
  }
  uint64_t compared = 0;
  std::vector<RegressionRow> rows;
  for (const auto& entry : current.endpoints) {
    CompareEndpointTiming(entry.hash, entry.key, entry.payload, previous.endpoints, compared, rows);
  }
  std::sort(rows.begin(), rows.end(), RankRowLess<RegressionRow>);

  JsonWriter& w = ctx.writer;
  BeginAnalysis(ctx, "regressions", {}, "ok");
  // These literals, and those of the rule below, repeat the limits applied in period_timing.cpp
  // and must change together with them. "regressed" counts all rows found, also those beyond the
  // ones listed.
  w.Key("minRequests").UInt64(100).Key("compared").UInt64(compared).Key("regressed").UInt64(rows.size());
  w.Key("rule").BeginObject(true).KeyDouble("minRatio", 1.5, 1);
  w.Key("minExtraP95Ms").UInt64(100).Key("minExtraAvgMs").UInt64(50).EndObject();
  w.Key("items").BeginArray(false);
  const size_t shown = static_cast<size_t>(std::min<uint64_t>(rows.size(), TopLimit(ctx)));
  for (size_t i = 0; i < shown; ++i) WriteRow(w, rows[i]);
  w.EndArray().EndObject();
}

}  // namespace tarv
