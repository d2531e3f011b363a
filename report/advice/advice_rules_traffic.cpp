/*
 * Derives advice on availability, impatient clients, ports, caching, client addresses and
 * compression from figures in the context. A rule first rules out missing fields or too few
 * requests, then compares a count, a share or an average with its limits. No rule reads a result
 * stored by another, so their order affects only the order of the advice.
 */
#include <cstdint>
#include <vector>

#include "report/advice/advice_candidates.h"
#include "report/advice/advice_rules_internal.h"
#include "report/histograms.h"

namespace tarv::advice_rules {
namespace {

// Five bad minutes may be scattered over the whole period, whereas the three of the next limit
// must form one incident.
constexpr uint64_t kBadMinutesWarn = 5;
constexpr uint64_t kIncidentWarnMinutes = 3;

constexpr uint64_t kGaveUpMinRequests = 20;
constexpr uint64_t kGaveUpMinAvgMs = 10000;
constexpr uint64_t kGaveUpWarnAvgMs = 30000;

constexpr uint16_t kHttpPort = 80;
constexpr uint16_t kHttpsPort = 443;

constexpr uint64_t kCacheMinStatic = 1000;
constexpr uint64_t kCacheStaticShareFactor = 10;  // static requests are at least a tenth of all
constexpr double kCacheMaxNotModifiedShare = 0.02;

constexpr uint64_t kBalancerMinLines = 1000;
constexpr double kBalancerMinShare = 0.3;

}  // namespace

void BadMinutes(ReportContext& ctx) {
  if (ctx.badMinutes == 0) return;
  const MinuteRun* longest = LongestStretch(ctx.incidents);
  // Both ends belong to the run, hence the + 1: minutes 10 to 12 make three and are enough for a
  // warning. The null test covers a period without incidents.
  const bool longIncident = longest != nullptr && longest->last - longest->first + 1 >= kIncidentWarnMinutes;
  std::vector<AdviceValue> values{CountValue("badMinutes", ctx.badMinutes),
                                  CountValue("activeMinutes", ctx.activeMinutes)};
  AppendLongestRun(ctx, ctx.incidents, values);
  AddAdvice(ctx, ctx.badMinutes >= kBadMinutesWarn || longIncident ? kAdviceWarning : kAdviceInfo,
            "overview.badMinutes", "overview", "availability", std::move(values), true);
}

void ClientsGaveUp(ReportContext& ctx) {
  if (!FieldHasValues(ctx, kFieldWin32Status)) return;
  uint64_t requests = 0, timeSum = 0, timeCount = 0;
  SumClientDisconnects(ctx.analysis->statusCombos, requests, timeSum, timeCount);
  // The divisor is the number of timed disconnects, not of all. With 25 requests, 20 of them timed
  // at 240000 ms in total, the average is 12000 ms; dividing by 25 would give 9600 and miss the
  // limit.
  const uint64_t avg = RoundedDiv(timeSum, timeCount);
  if (requests < kGaveUpMinRequests || avg < kGaveUpMinAvgMs) return;
  const bool warn = avg >= kGaveUpWarnAvgMs;
  AddAdvice(ctx, warn ? kAdviceWarning : kAdviceInfo, "clients.gaveUp", "errors", "win32",
            {CountValue("requests", requests), CountValue("avgMs", avg),
             ShareValue("share", Ratio(requests, ctx.tableLines))},
            warn);
}

void PlainHttp(ReportContext& ctx) {
  if (!FieldHasValues(ctx, kFieldPort)) return;
  const uint64_t plain = PortRequestCount(ctx, kHttpPort);
  // Port 80 alone raises nothing; the advice needs requests on both ports.
  if (plain == 0 || PortRequestCount(ctx, kHttpsPort) == 0) return;
  AddAdvice(ctx, kAdviceInfo, "traffic.plainHttp", "traffic", "ports",
            {CountValue("requests", plain), ShareValue("share", Ratio(plain, ctx.tableLines))}, false);
}

void LowCacheRevalidation(ReportContext& ctx) {
  // Of 20000 requests, 3000 static ones pass both tests, but 1500 pass only the first.
  if (ctx.staticRequests < kCacheMinStatic ||
      !AtLeastFraction(ctx.staticRequests, kCacheStaticShareFactor, ctx.tableLines)) {
    return;
  }
  const double share = Ratio(ctx.staticNotModified, ctx.staticRequests);
  // With 3000 static requests, 45 not modified make 0.015 and give the advice; 90 make 0.03 and do
  // not.
  if (share >= kCacheMaxNotModifiedShare) return;
  AddAdvice(ctx, kAdviceInfo, "applications.lowCacheRevalidation", "applications", "cacheEffect",
            {CountValue("staticRequests", ctx.staticRequests),
             CountValue("notModified", ctx.staticNotModified), ShareValue("share", share)},
            false);
}

void LoadBalancerWithoutXff(ReportContext& ctx) {
  // Values in the forwarded-for field mean that the real clients are already logged.
  if (FieldHasValues(ctx, kFieldForwardedFor) || ctx.clients.empty() || ctx.dayTableLines < kBalancerMinLines)
    return;
  // The busiest client is searched for, so the rule does not depend on the order of ctx.clients.
  const ClientRow* top = &ctx.clients.front();
  for (const ClientRow& row : ctx.clients) {
    if (row.stats->requests > top->stats->requests) top = &row;
  }
  const double share = Ratio(top->stats->requests, ctx.dayTableLines);
  // A public address is passed over whatever its share, since it may simply be a busy client.
  if (share < kBalancerMinShare || top->cls.kind == AddressKind::Public) return;
  AddAdvice(ctx, kAdviceWarning, "clients.loadBalancerWithoutXff", "clients", "realClients",
            {TextValue("client", std::string(top->address)), ShareValue("share", share)}, false);
}

void CompressionCandidates(ReportContext& ctx) {
  // The list alone decides; its criteria are applied before this rule runs.
  if (ctx.largeResponses.empty()) return;
  AddAdvice(ctx, kAdviceInfo, "bandwidth.compressionCandidates", "bandwidth", "compression",
            {CountValue("urls", ctx.largeResponses.size())}, false);
}

}  // namespace tarv::advice_rules
