/*
 * Writes two sections that set the current period against the previous one. WhatChanged puts the
 * key numbers side by side and names the URLs that stand out, while NewVsReturning estimates from
 * the client sketches how many clients came back. Both dereference the previous analysis
 * unchecked, so they may only be called when there is one.
 */
#include <algorithm>

#include "analysis/hll.h"
#include "report/analysis_records.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"

namespace tarv {
namespace {

// With a smaller excess than this, WhatChanged leaves the URL out.
constexpr double kMinExtraErrors = 5;

// The URL whose server errors grew most beyond what the change in traffic
// explains.
struct ErrorExcess {
  // Refers to a key in the current endpoint table, which has to outlive it.
  std::string_view url;
  double excess = 0;
};

ErrorExcess LargestErrorExcess(const Analysis& current, const Analysis& previous, const PeriodNumbers& cur,
                               const PeriodNumbers& prev) {
  // Ratio gives 0 when the previous period had no requests; nothing is then expected and every
  // error counts as excess.
  const double scale = Ratio(cur.requests, prev.requests);
  ErrorExcess best;
  for (const auto& entry : current.endpoints) {
    const EndpointStats* before = FindEndpoint(previous.endpoints, entry.hash, entry.key);
    // If traffic doubled and the URL had 10 server errors before, 20 are expected now; 32 would be
    // an excess of 12. A URL unknown to the previous period is expected to have none.
    const double expected = before == nullptr ? 0 : scale * static_cast<double>(before->classes[5]);
    const double excess = static_cast<double>(entry.payload.classes[5]) - expected;
    if (!(excess > 0)) continue;
    // Equal excesses are settled by name, so the choice does not depend on the order of the table.
    if (excess > best.excess || (excess == best.excess && NameRanksFirst(entry.key, best.url))) {
      best = ErrorExcess{entry.key, excess};
    }
  }
  return best;
}

}  // namespace

void WhatChanged(ReportContext& ctx) {
  const Analysis& current = *ctx.analysis;
  const Analysis& previous = *ctx.input->previousAnalysis;
  const PeriodNumbers cur = ComputePeriodNumbers(current);
  const PeriodNumbers prev = ComputePeriodNumbers(previous);
  // Percentiles and average times are compared only when both periods have timed requests;
  // otherwise their keys are left out altogether.
  const bool timed = current.timeTakenCount > 0 && previous.timeTakenCount > 0;

  JsonWriter& w = ctx.writer;
  w.Key("whatChanged").BeginObject(true).KeyCString("status", "ok");
  w.KeyDouble("beforeErrorShare5xx", ClassShare(prev, 5), 6)
      .KeyDouble("afterErrorShare5xx", ClassShare(cur, 5), 6);
  if (timed) w.Key("beforeP95Ms").UInt64(prev.p95Ms).Key("afterP95Ms").UInt64(cur.p95Ms);
  const double rpmPrev = RequestsPerMinute(prev);
  w.Key("requestsPerMinuteChange");
  // A change relative to a rate of 0 has no value, so null is written instead of dividing.
  if (rpmPrev == 0) {
    w.Null();
  } else {
    w.Double((RequestsPerMinute(cur) - rpmPrev) / rpmPrev, 4);
  }
  const ErrorExcess excess = LargestErrorExcess(current, previous, cur, prev);
  // When no URL grew, the excess is still 0 and the URL empty; the threshold keeps that empty
  // result out of the output.
  if (excess.excess >= kMinExtraErrors) {
    w.Key("url").String(excess.url).Key("extraErrors5xx").UInt64(RoundToCount(excess.excess));
  }
  if (timed) {
    const SlowerEndpoint slower = FindSlowerEndpoint(current, previous);
    if (slower.found) {
      w.Key("slowerUrl").String(slower.url);
      w.Key("slowerBeforeAvgMs").UInt64(slower.beforeAvgMs).Key("slowerAfterAvgMs").UInt64(slower.afterAvgMs);
    }
  }
  w.Key("newEndpoints").UInt64(CountEndpointsMissingFrom(current.endpoints, previous.endpoints)).EndObject();
}

void NewVsReturning(ReportContext& ctx) {
  const HllSketch& currentSketch = ctx.analysis->clientSketch;
  const HllSketch& previousSketch = ctx.input->previousAnalysis->clientSketch;
  // The merge writes into its first argument, so it works on a copy and leaves the analysis
  // untouched.
  HllSketch both = currentSketch;
  HllMerge(both, previousSketch);
  const double cur = HllEstimate(currentSketch);
  const double prev = HllEstimate(previousSketch);
  // Inclusion-exclusion over the union; the estimates' noise can push it
  // outside what is possible.
  double returning = cur + prev - HllEstimate(both);
  // For 1000 clients now, 800 before and 1500 in the union, 300 returned and 700 are new. No more
  // clients can return than the smaller period had, and no fewer than 0.
  if (returning > std::min(cur, prev)) {
    returning = std::min(cur, prev);
  } else if (returning < 0) {
    returning = 0;
  }
  const double fresh = std::max(cur - returning, 0.0);
  ctx.writer.Key("newVsReturning").BeginObject(true).KeyCString("status", "ok").KeyBool("estimate", true);
  ctx.writer.Key("returning").UInt64(RoundToCount(returning)).Key("new").UInt64(RoundToCount(fresh));
  ctx.writer.Key("baselineClients").UInt64(RoundToCount(prev)).EndObject();
}

}  // namespace tarv
