/*
 * Runs the advice rules one after another over the shared report context and then sorts the
 * findings they left in it. The rules return nothing: what they find travels through ctx.
 */
#include "report/advice/advice_rules.h"

#include "platform/clock.h"
#include "report/advice/advice_candidates.h"
#include "report/advice/advice_rules_internal.h"
#include "report/histograms.h"
#include "report/period/period_compare.h"

namespace tarv {
namespace advice_rules {

// Adds both values or, without runs, neither. The first and last minute both belong to the run, so
// indexes 10 to 14 give 5 minutes.
void AppendLongestRun(const ReportContext& ctx, const std::vector<MinuteRun>& runs,
                      std::vector<AdviceValue>& values) {
  const MinuteRun* longest = LongestStretch(runs);
  if (longest == nullptr) return;
  values.push_back(CountValue("longestMinutes", longest->last - longest->first + 1));
  values.push_back(TextValue("longestFrom", FormatMinute(TimelineMinute(ctx.timeline, longest->first))));
}

}  // namespace advice_rules

void ComputeAdvice(ReportContext& ctx) {
  using namespace advice_rules;
  // Read once, ahead of the rules; only the certificate rule is given the time.
  const int64_t now = platform::NowUnix();
  ServerErrorRate(ctx);
  FailingUrl(ctx);
  GatewayTimeout(ctx);
  BadMinutes(ctx);
  P95High(ctx);
  LongRequests(ctx);
  UrlDominatesTime(ctx);
  SlowerOverTime(ctx);
  ClientsGaveUp(ctx);
  SlowByClientNetwork(ctx);
  UnbalancedNodes(ctx);
  ServerSlower(ctx);
  PlainHttp(ctx);
  LowCacheRevalidation(ctx);
  AttackPatterns(ctx);
  SensitiveFiles(ctx);
  Scanners(ctx);
  LoginAttack(ctx);
  CardNumbers(ctx);
  SecretsInQuery(ctx);
  HighRate(ctx);
  ScannerAgents(ctx);
  UnusualMethods(ctx);
  SlowerThanUsual(ctx);
  AppPoolFailures(ctx);
  Certificates(ctx, now);
  MissingResponseTime(ctx);
  MissingFields(ctx);
  BadLines(ctx);
  OutOfOrder(ctx);
  SkewedClocks(ctx);
  Gaps(ctx);
  LoadBalancerWithoutXff(ctx);
  BrokenLinks(ctx);
  CompressionCandidates(ctx);
  ConcentratedClient(ctx);
  OneAgent(ctx);
  HttpSysServiceUnavailable(ctx);
  AppPoolAbandoned(ctx);
  HttpSysParseRejections(ctx);
  EmitChangeAdvice(ctx);
  // Has to stay last, since a finding appended later would stand out of order. The order of the
  // calls above shows only between findings of equal severity and code.
  SortAdvice(ctx.advice);
}

}  // namespace tarv
