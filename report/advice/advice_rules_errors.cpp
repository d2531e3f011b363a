/*
 * Turns failed requests into findings about error rates, failing URLs, gateway time-outs, broken
 * links, and single clients or agents behind many errors. Each rule checks its thresholds first
 * and returns without a trace when they are not met; otherwise it adds exactly one finding through
 * AddAdvice. The client and agent rules divide by dayTableStatusClassTotals, not by the
 * statusClassTotals that the overall error rate uses, because their rows come from the day tables.
 */
#include <cstdint>
#include <vector>

#include "report/advice/advice_candidates.h"
#include "report/advice/advice_rules_internal.h"
#include "report/histograms.h"

namespace tarv::advice_rules {
namespace {

// Below this many valid lines a share says little: a single error in 20 lines would already be 5%.
constexpr uint64_t kServerErrorMinLines = 100;
constexpr double kServerErrorWarnShare = 0.01;
constexpr double kServerErrorCriticalShare = 0.05;

constexpr int kGatewayTimeoutStatus = 504;
constexpr uint64_t kGatewayTimeoutMinRequests = 10;

constexpr uint64_t kConcentrationMinErrors = 100;
constexpr uint64_t kOneAgentMinErrors = 10;
constexpr double kOneAgentMinShare = 0.5;

// The status 500 + i of the largest of an endpoint's 500-511 counts (the
// lowest on ties), or "5xx" when its server errors were all other codes.
AdviceValue FailingStatus(const EndpointStats& e) {
  // Stays -1 until a non-zero count is found. The strict comparison keeps the lower index, so
  // equal counts at 2 and 3 give status 502.
  int top = -1;
  for (int i = 0; i < 12; ++i) {
    if (e.code5xx[i] > 0 && (top < 0 || e.code5xx[i] > e.code5xx[top])) top = i;
  }
  if (top < 0) return TextValue("status", "5xx");
  return CountValue("status", 500 + static_cast<uint64_t>(top));
}

}  // namespace

// With 1000 valid lines, 20 server errors (2%) make a warning and 60 (6%) a critical finding; 5
// errors, or any number in fewer than 100 lines, make none.
void ServerErrorRate(ReportContext& ctx) {
  const uint64_t errors = ctx.statusClassTotals[5];
  const double share = Ratio(errors, ctx.validLines);
  if (ctx.validLines < kServerErrorMinLines || share < kServerErrorWarnShare) return;
  const uint32_t severity = share >= kServerErrorCriticalShare ? kAdviceCritical : kAdviceWarning;
  AddAdvice(
      ctx, severity, "errors.serverErrorRate", "errors", "statusCodes",
      {CountValue("errors5xx", errors), CountValue("requests", ctx.validLines), ShareValue("share", share)},
      true);
}

// The candidates arrive filtered and ranked, so the first is the URL with the most server errors,
// and the size of the list tells how many URLs passed the same test.
void FailingUrl(ReportContext& ctx) {
  const EndpointItems failing = TopFailingUrls(ctx.analysis->endpoints);
  if (failing.empty()) return;
  const EndpointStats& e = *failing.front().payload;
  AddAdvice(ctx, kAdviceWarning, "errors.failingUrl", "errors", "perUrl",
            {TextValue("url", std::string(failing.front().name)), CountValue("errors5xx", e.classes[5]),
             CountValue("requests", e.requests), ShareValue("share", Ratio(e.classes[5], e.requests)),
             CountValue("urls", failing.size()), FailingStatus(e)},
            true);
}

// The status count alone decides whether there is a finding. The average time and the worst URL
// are extras, added only when the tables can supply them.
void GatewayTimeout(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  const uint64_t requests = a.statusCounts[kGatewayTimeoutStatus];
  if (requests < kGatewayTimeoutMinRequests) return;
  std::vector<AdviceValue> values{CountValue("requests", requests)};
  uint64_t timeSum = 0, timeCount = 0;
  SumGatewayTimeoutTimes(a.statusCombos, timeSum, timeCount);
  // The average covers only the requests that have a time, so timeCount can be smaller than
  // requests. The test also prevents a division by zero.
  if (timeCount > 0) values.push_back(CountValue("avgMs", RoundedDiv(timeSum, timeCount)));
  const EndpointItems top = TopGatewayTimeoutUrl(a.endpoints);
  if (!top.empty()) {
    values.push_back(TextValue("url", std::string(top.front().name)));
    values.push_back(CountValue("urlRequests", top.front().payload->code5xx[kGatewayTimeoutStatus - 500]));
  }
  AddAdvice(ctx, kAdviceWarning, "errors.gatewayTimeout", "errors", "statusCodes", std::move(values), true);
}

// The number of links is the number of table entries, and the requests are the sum of their
// counts: two links with counts 3 and 5 give 2 links and 8 requests.
void BrokenLinks(ReportContext& ctx) {
  const FlatTable<uint64_t>& links = ctx.analysis->brokenLinks;
  if (links.count() == 0) return;
  uint64_t requests = 0;
  SumCounterTable(links, requests);
  AddAdvice(ctx, kAdviceInfo, "errors.brokenLinks", "errors", "brokenLinks",
            {CountValue("links", links.count()), CountValue("requests", requests)}, false);
}

// Counts 4xx and 5xx answers together, in the total as well as for each client.
void ConcentratedClient(ReportContext& ctx) {
  const uint64_t errors = ctx.dayTableStatusClassTotals[4] + ctx.dayTableStatusClassTotals[5];
  if (errors < kConcentrationMinErrors || ctx.clients.empty()) return;
  const ClientRow* top = nullptr;
  uint64_t topErrors = 0;
  for (const ClientRow& row : ctx.clients) {
    // Widened before the addition so that the sum is formed in 64 bits.
    const uint64_t rowErrors = uint64_t{row.stats->clientErrors} + row.stats->serverErrors;
    if (top == nullptr || rowErrors > topErrors) {
      top = &row;
      topErrors = rowErrors;
    }
  }
  // The leading client must hold at least half of the errors: 50 of 100 is enough, 49 is not.
  if (!AtLeastFraction(topErrors, 2, errors)) return;
  AddAdvice(ctx, kAdviceInfo, "errors.concentratedClient", "errors", "concentration",
            {TextValue("client", std::string(top->address)), CountValue("errors", topErrors),
             ShareValue("share", Ratio(topErrors, errors))},
            false);
}

// Looks for one user agent other than a browser that received at least half of the server errors.
void OneAgent(ReportContext& ctx) {
  const uint64_t serverErrors = ctx.dayTableStatusClassTotals[5];
  if (serverErrors < kOneAgentMinErrors) return;
  const UserAgentRow* top = nullptr;
  for (const UserAgentRow& row : ctx.userAgents) {
    // Browsers cannot be chosen, but their errors stay in the total. If a browser had 60 of 100
    // errors and a bot 40, the bot's share is 0.4 and nothing is reported.
    if (row.cls.kind == UserAgentKind::Browser) continue;
    if (top == nullptr || row.stats->serverErrors > top->stats->serverErrors) top = &row;
  }
  // Null when there are no user agents or all of them are browsers.
  if (top == nullptr) return;
  const double share = Ratio(top->stats->serverErrors, serverErrors);
  // The share alone is not enough: 6 of 12 server errors are half, but fewer than 10, so no
  // finding is made.
  if (share < kOneAgentMinShare || top->stats->serverErrors < kOneAgentMinErrors) return;
  const bool named = !top->cls.name.empty();
  std::vector<AdviceValue> values{TextValue("agent", std::string(top->agent))};
  if (named) values.push_back(TextValue("name", std::string(top->cls.name)));
  values.push_back(CountValue("errors5xx", top->stats->serverErrors));
  values.push_back(CountValue("requests", top->stats->requests));
  values.push_back(ShareValue("share", share));
  // An agent with a known name points the reader to the bots analysis, one without a name to the
  // concentration analysis.
  AddAdvice(ctx, kAdviceInfo, "errors.oneAgent", named ? "clients" : "errors",
            named ? "bots" : "concentration", std::move(values), false);
}

}  // namespace tarv::advice_rules
