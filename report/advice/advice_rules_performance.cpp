/*
 * Looks for where response time goes: the overall p95, URLs with long requests, one URL that takes
 * much of the total time, and slow requests whose client disconnected. Each rule makes sure it has
 * enough data before it compares a share or a time with its limit. LongRequests also stores
 * timeHogShare and timeHogCount in the context, so it has to run before anything that reads them.
 */
#include <algorithm>
#include <cstdint>

#include "report/advice/advice_candidates.h"
#include "report/advice/advice_rules_internal.h"
#include "report/histograms.h"

namespace tarv::advice_rules {
namespace {

// Fewer timed requests say nothing about latency.
constexpr uint64_t kMinTimedRequests = 100;

constexpr uint64_t kP95WarnMs = 2000;
constexpr uint64_t kP95CriticalMs = 5000;

constexpr double kLongRequestsWarnShare = 0.2;

constexpr uint64_t kDominatingMinEndpoints = 2;
constexpr double kDominatingShare = 0.4;
constexpr uint64_t kDominatingMinRequests = 100;

constexpr uint64_t kSlowClientMinRequests = 100;
constexpr double kSlowClientShare = 0.25;

}  // namespace

void P95High(ReportContext& ctx) {
  // Both limits are inclusive: exactly 2000 ms is a warning and exactly 5000 ms is critical.
  if (ctx.analysis->timeTakenCount < kMinTimedRequests || ctx.p95Ms < kP95WarnMs) return;
  AddAdvice(ctx, ctx.p95Ms >= kP95CriticalMs ? kAdviceCritical : kAdviceWarning, "performance.p95High",
            "performance", "histogram", {CountValue("p95Ms", ctx.p95Ms)}, true);
}

// Sets the whole time of the URLs returned by TopLongRequestUrls, their short requests included,
// against the time of all requests.
void LongRequests(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  if (a.timeTakenCount < kMinTimedRequests) return;
  const EndpointItems urls = TopLongRequestUrls(a.endpoints);
  if (urls.empty()) return;
  uint64_t timeSum = 0, timed = 0, longest = 0;
  for (const auto& url : urls) {
    timeSum += url.payload->timeTakenSum;
    timed += url.payload->timeTakenCount;
    longest = std::max<uint64_t>(longest, url.payload->maxTimeTaken);
  }
  // URLs that took 30 of 120 seconds have a share of 0.25 and give a warning; at 12 seconds the
  // share is 0.1 and the advice is informational.
  const double share = Ratio(timeSum, a.timeTakenSum);
  // The performance chapter lists the same URLs with this share.
  ctx.timeHogShare = share;
  // The early returns above leave this and the share as they were.
  ctx.timeHogCount = urls.size();
  const bool warn = share >= kLongRequestsWarnShare;
  AddAdvice(ctx, warn ? kAdviceWarning : kAdviceInfo, "performance.longRequests", "performance", "timeHogs",
            {TextValue("url", std::string(urls.front().name)), CountValue("urls", urls.size()),
             CountValue("requests", timed), CountValue("longestMs", longest), ShareValue("share", share)},
            warn);
}

void UrlDominatesTime(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  // With a single URL the share would be the whole by definition and tell nothing.
  if (a.timeTakenSum == 0 || a.endpoints.count() < kDominatingMinEndpoints) return;
  const EndpointItems top = TopTimeConsumingUrl(a.endpoints);
  if (top.empty()) return;
  const EndpointStats& e = *top.front().payload;
  const double share = Ratio(e.timeTakenSum, a.timeTakenSum);
  // A large share alone is not enough: a URL with 50 requests is passed over even at 90 percent of
  // the time.
  if (share < kDominatingShare || e.requests < kDominatingMinRequests) return;
  AddAdvice(
      ctx, kAdviceInfo, "performance.urlDominatesTime", "performance", "timeHogs",
      {TextValue("url", std::string(top.front().name)), ShareValue("share", share),
       CountValue("requests", e.requests), CountValue("avgMs", RoundedDiv(e.timeTakenSum, e.timeTakenCount))},
      false);
}

void SlowByClientNetwork(ReportContext& ctx) {
  // The minimum of slow requests also keeps the divisor below above zero.
  if (!FieldHasValues(ctx, kFieldWin32Status) || ctx.slowRequests < kSlowClientMinRequests) return;
  const double share = Ratio(ctx.abortedSlow, ctx.slowRequests);
  // Of 200 slow requests, 50 with a disconnect make 0.25 and are just enough.
  if (share < kSlowClientShare) return;
  AddAdvice(ctx, kAdviceInfo, "performance.slowByClientNetwork", "performance", "slowByClient",
            {CountValue("slowRequests", ctx.slowRequests),
             CountValue("withClientDisconnect", ctx.abortedSlow), ShareValue("share", share)},
            false);
}

}  // namespace tarv::advice_rules
