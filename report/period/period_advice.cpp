/*
 * Turns the comparison of two periods into advice on the report context. EmitChangeAdvice computes
 * the key numbers of both periods once and hands them to independent rules, each of which adds at
 * most one entry. The rules for slower URLs and new server errors go back to the two analyses
 * instead, because they need single endpoints and status combinations.
 */
#include <cmath>
#include <string>
#include <utility>

#include "logs/scan.h"
#include "report/period/period_compare.h"
#include "report/period/period_steps.h"

namespace tarv {
namespace {

void ServerErrorsUp(ReportContext& ctx, const PeriodNumbers& cur, const PeriodNumbers& prev) {
  const double shareCur = ClassShare(cur, 5), sharePrev = ClassShare(prev, 5);
  // A rise from 0.4% to 0.9% passes, being above the 0.5% floor and more than double. When the
  // previous share is 0 the doubling test always holds, so the floor alone keeps out a few stray
  // errors.
  if (cur.requests < 1000 || shareCur < 0.005 || shareCur < 2 * sharePrev) return;
  AddAdvice(ctx, kAdviceWarning, "change.serverErrorsUp", "overview", "previousPeriod",
            {{"beforeShare", sharePrev}, {"afterShare", shareCur}}, true);
}

void Slower(ReportContext& ctx, const PeriodNumbers& cur, const PeriodNumbers& prev) {
  // Both periods need enough timed requests, since a percentile drawn from a handful on either
  // side would make the comparison meaningless.
  if (ctx.analysis->timeTakenCount < 1000 || ctx.input->previousAnalysis->timeTakenCount < 1000) return;
  if (!AtLeastHalfAgain(cur.p95Ms, prev.p95Ms) || !AtLeastMore(cur.p95Ms, prev.p95Ms, 200)) return;
  AddAdvice(ctx, kAdviceWarning, "change.slower", "overview", "previousPeriod",
            {{"beforeP95Ms", prev.p95Ms}, {"afterP95Ms", cur.p95Ms}}, true);
}

void Traffic(ReportContext& ctx, const PeriodNumbers& cur, const PeriodNumbers& prev) {
  const double rpmPrev = RequestsPerMinute(prev);
  // The previous rate is the divisor below, so a rate of 0 has to leave here.
  if (!(rpmPrev > 0) || cur.requests < 1000) return;
  const double change = (RequestsPerMinute(cur) - rpmPrev) / rpmPrev;
  // Drops count as well as rises: from 100 to 40 requests a minute the change is -0.6 and is
  // reported, from 100 to 140 it is 0.4 and is not. The advice keeps the sign.
  if (std::fabs(change) < 0.5) return;
  AddAdvice(ctx, kAdviceInfo, "change.traffic", "overview", "previousPeriod",
            {{"trafficShareChange", change}}, false);
}

void RegressedUrl(ReportContext& ctx) {
  const Analysis& previous = *ctx.input->previousAnalysis;
  if (ctx.analysis->fieldCounts[kFieldTimeTaken] == 0 || previous.timeTakenCount == 0) return;
  const SlowerEndpoint slower = FindSlowerEndpoint(*ctx.analysis, previous);
  if (!slower.found) return;
  AddAdvice(ctx, kAdviceWarning, "change.regressedUrl", "performance", "regressions",
            {{"url", std::string(slower.url)},
             {"beforeAvgMs", slower.beforeAvgMs},
             {"afterAvgMs", slower.afterAvgMs}},
            true);
}

void NewServerErrors(ReportContext& ctx) {
  uint64_t requests = 0;
  for (const CountPair& combo : CollectNewStatusCombos(*ctx.analysis, *ctx.input->previousAnalysis)) {
    // The status code sits in the key from bit 48 upwards, so the shift leaves it to be compared
    // directly. New combinations with a 4xx status are skipped.
    if ((combo.key >> 48) >= 500) requests += combo.count;
  }
  if (requests == 0) return;
  AddAdvice(ctx, kAdviceWarning, "change.newServerErrors", "errors", "newErrors", {{"requests", requests}},
            true);
}

}  // namespace

void EmitChangeAdvice(ReportContext& ctx) {
  // The rules dereference the previous analysis without a test of their own, so this check has to
  // stay ahead of them.
  if (ctx.input->previousAnalysis == nullptr) return;
  const PeriodNumbers cur = ComputePeriodNumbers(*ctx.analysis);
  const PeriodNumbers prev = ComputePeriodNumbers(*ctx.input->previousAnalysis);
  ServerErrorsUp(ctx, cur, prev);
  Slower(ctx, cur, prev);
  Traffic(ctx, cur, prev);
  RegressedUrl(ctx);
  NewServerErrors(ctx);
}

}  // namespace tarv
