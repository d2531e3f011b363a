/*
 * Turns counters and client lists that are already in the analysis and the context into security
 * advice. A rule adds nothing when its counter is zero or its list is empty, so the front of a
 * list is read only when there is one. The client named is the front of the rule's list, except in
 * AttackPatterns, which searches all clients for it. The rules change the context only through
 * AddAdvice.
 */
#include <cstdint>
#include <vector>

#include "report/advice/advice_candidates.h"
#include "report/advice/advice_rules_internal.h"
#include "report/histograms.h"

namespace tarv::advice_rules {
namespace {

// Ten requests per second, sustained over one minute.
constexpr uint64_t kHighRatePeakPerMinute = 600;

// The client with the most attack lines, the first in list order on ties;
// null when no client has any.
const ClientRow* TopAttacker(const ReportContext& ctx) {
  const ClientRow* top = nullptr;
  for (const ClientRow& row : ctx.clients) {
    // The null test has to come first, as not every client has a risk entry. Skipping zero hits
    // means that a returned client has at least one.
    if (row.risk == nullptr || row.risk->attackHits == 0) continue;
    // The strict comparison keeps the earlier client: with 5, 9 and 9 hits the second one is
    // returned.
    if (top == nullptr || row.risk->attackHits > top->risk->attackHits) top = &row;
  }
  return top;
}

}  // namespace

void AttackPatterns(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  if (a.attackRequests == 0) return;
  // The total is a counter of its own, not the sum of the four kinds, so they need not add up to
  // it.
  std::vector<AdviceValue> values{CountValue("lines", a.attackRequests), CountValue("sql", a.attackSql),
                                  CountValue("xss", a.attackScript),
                                  CountValue("traversal", a.attackTraversal),
                                  CountValue("command", a.attackCommand)};
  // Without a client that has hits the advice still goes out, just without topClient.
  if (const ClientRow* top = TopAttacker(ctx))
    values.push_back(TextValue("topClient", std::string(top->address)));
  AddAdvice(ctx, kAdviceWarning, "security.attackPatterns", "security", "attackPatterns", std::move(values),
            false);
}

// Sensitive files answered with content outrank mere probes for them: one
// advice or the other.
void SensitiveFiles(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  if (a.sensitiveServed > 0) {
    std::vector<AdviceValue> values{CountValue("requests", a.sensitiveServed)};
    const EndpointItems top = TopServedSensitiveUrl(a.endpoints);
    // The count is reported even when no URL can be named for it.
    if (!top.empty()) values.push_back(TextValue("url", std::string(top.front().name)));
    AddAdvice(ctx, kAdviceCritical, "security.sensitiveServed", "security", "sensitiveFiles",
              std::move(values), false);
  } else if (a.sensitiveRequests > 0) {
    // Reached only when nothing was served, so the number holds no request that belongs in the
    // critical advice.
    AddAdvice(ctx, kAdviceInfo, "security.sensitiveProbes", "security", "sensitiveFiles",
              {CountValue("requests", a.sensitiveRequests)}, false);
  }
}

void Scanners(ReportContext& ctx) {
  if (ctx.probingClients.empty()) return;
  AddAdvice(ctx, kAdviceInfo, "security.scanners", "security", "scanners",
            {CountValue("clients", ctx.probingClients.size()),
             TextValue("topClient", std::string(ctx.probingClients.front()->address))},
            false);
}

void LoginAttack(ReportContext& ctx) {
  if (ctx.loginAttackers.empty()) return;
  const ClientRow& top = *ctx.loginAttackers.front();
  // Login attackers are chosen by their risk entry: it is never null here.
  uint32_t successes = 0;
  // The failures are those of the first client alone, while the number of clients covers the whole
  // list. successes is passed because the call takes it; the advice does not use it.
  const uint64_t failures = LoginFailureCount(*top.risk, successes);
  AddAdvice(ctx, kAdviceWarning, "security.loginAttack", "security", "loginAttacks",
            {CountValue("clients", ctx.loginAttackers.size()),
             TextValue("topClient", std::string(top.address)), CountValue("failedIn10Minutes", failures)},
            false);
}

void CardNumbers(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  // There is no minimum beyond this: one request with a card number is already critical.
  if (a.cardRequests == 0) return;
  AddAdvice(ctx, kAdviceCritical, "pci.cardNumbers", "security", "cardNumbers",
            {CountValue("lines", a.cardRequests), CountValue("urls", a.cardEndpoints.count())}, false,
            "3.5.1", "3.4");
}

void SecretsInQuery(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  if (a.secretRequests == 0) return;
  // The two numbers measure different things: many requests may share one entry of
  // secretParameters, so locations can be far below lines.
  AddAdvice(ctx, kAdviceWarning, "security.secretsInQuery", "security", "secrets",
            {CountValue("lines", a.secretRequests), CountValue("locations", a.secretParameters.count())},
            false);
}

void HighRate(ReportContext& ctx) {
  if (ctx.highRateClients.empty()) return;
  const ClientRow& top = *ctx.highRateClients.front();
  // Only the front client is tested, which relies on the list being ordered by peak, highest
  // first. The number of clients below still covers the whole list, so it can include some under
  // the limit.
  if (top.stats->peakPerMinute < kHighRatePeakPerMinute) return;
  AddAdvice(
      ctx, kAdviceInfo, "security.highRate", "security", "highRate",
      {CountValue("clients", ctx.highRateClients.size()), TextValue("topClient", std::string(top.address)),
       CountValue("peakPerMinute", top.stats->peakPerMinute)},
      false);
}

void ScannerAgents(ReportContext& ctx) {
  if (ctx.scannerRequests == 0) return;
  AddAdvice(ctx, kAdviceInfo, "security.scannerAgents", "security", "suspiciousAgents",
            {CountValue("requests", ctx.scannerRequests)}, false);
}

void UnusualMethods(ReportContext& ctx) {
  // One counter stands for all these methods, so the advice can give a total but no names.
  const uint64_t other = ctx.analysis->methodCounts[kMethodOther];
  if (other == 0) return;
  AddAdvice(ctx, kAdviceInfo, "security.unusualMethods", "security", "unusualMethods",
            {CountValue("requests", other)}, false);
}

}  // namespace tarv::advice_rules
