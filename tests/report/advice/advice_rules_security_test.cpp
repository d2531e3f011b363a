// Advice on attacks, sensitive files, scanners, logins, card numbers, secrets,
// request rates, scanner agents and unusual methods.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tests/report/advice/advice_rules_fixture.h"

namespace tarv {
namespace {

using test::AdviceBuild;
using test::Describe;
using test::Put;

// Client rows over stats and risks that live as long as the case.
struct ClientRows {
  // A deque keeps its elements in place while it grows at the end, so the pointers that the client
  // rows hold into both containers stay valid however many rows are added.
  std::deque<ClientStats> stats;
  std::deque<ClientRisk> risks;

  // Copies the stats and the risk, so the caller may change or reuse its own objects afterwards; a
  // null risk stays null in the row. The returned pointer leads into b.ctx.clients and dies when
  // that container reallocates. A case that keeps one pointer while adding another row has to
  // reserve room first.
  const ClientRow* Add(AdviceBuild& b, const char* address, const ClientStats& s, const ClientRisk* risk) {
    const ClientStats* kept = &stats.emplace_back(s);
    const ClientRisk* keptRisk = risk == nullptr ? nullptr : &risks.emplace_back(*risk);
    b.ctx.clients.push_back(ClientRow{address, kept, keptRisk, {}});
    return &b.ctx.clients.back();
  }
};

// One rule code run on one prepared build. The set function fills only the inputs the case needs,
// and expected is the full Describe text, so a changed severity, field or field order fails too.
struct Case {
  const char* code;
  const char* name;
  std::function<void(AdviceBuild&, ClientRows&)> set;
  std::string expected;
};

ClientRisk Attacks(uint32_t hits) {
  ClientRisk r;
  r.attackHits = hits;
  return r;
}

// Runs each rule alone by its code, so findings that the same data would raise under other codes
// don't show up in the result.
TEST(SecurityAdvice, EachFindingAtItsThreshold) {
  const std::vector<Case> cases = {
      {"security.attackPatterns", "no attack lines", [](AdviceBuild&, ClientRows&) {}, "none"},
      {"security.attackPatterns", "counts by kind, no attacker known",
       [](AdviceBuild& b, ClientRows&) {
         b.A().attackRequests = 7;
         b.A().attackSql = 1;
         b.A().attackScript = 2;
         b.A().attackTraversal = 3;
         b.A().attackCommand = 1;
       },
       "security/attackPatterns warning lines=7 sql=1 xss=2 traversal=3 command=1"},
      {"security.attackPatterns", "the first client with the most attack hits",
       [](AdviceBuild& b, ClientRows& rows) {
         b.A().attackRequests = 10;
         b.ctx.clients.reserve(4);
         ClientRisk none = Attacks(0);
         rows.Add(b, "10.0.0.1", {}, nullptr);
         rows.Add(b, "10.0.0.2", {}, &none);
         const ClientRisk five = Attacks(5);
         rows.Add(b, "10.0.0.3", {}, &five);
         rows.Add(b, "10.0.0.4", {}, &five);
       },
       "security/attackPatterns warning lines=10 sql=0 xss=0 traversal=0 command=0 topClient=\"10.0.0.3\""},
      {"security.sensitiveServed", "served, with the URL answered most",
       [](AdviceBuild& b, ClientRows&) {
         b.A().sensitiveServed = 3;
         b.A().sensitiveRequests = 10;
         Put(b.A().endpoints, "/.env").pathClass = 2;
         Put(b.A().endpoints, "/.env").classes[2] = 1;
         Put(b.A().endpoints, "/web.config").pathClass = 2;
         // Two answers in class 2 beat the single one of /.env. The 7 of /.git/config are in class
         // 4 and don't count, and the 9 of /index.html are ignored because its pathClass was not
         // set to 2.
         Put(b.A().endpoints, "/web.config").classes[2] = 2;
         Put(b.A().endpoints, "/.git/config").pathClass = 2;
         Put(b.A().endpoints, "/.git/config").classes[4] = 7;
         Put(b.A().endpoints, "/index.html").classes[2] = 9;
       },
       "security/sensitiveFiles critical requests=3 url=\"/web.config\""},
      {"security.sensitiveProbes", "never beside served files",
       [](AdviceBuild& b, ClientRows&) {
         // The same counts as in the served case: with 3 requests served, the 10 requests raise no
         // second finding under the probe code.
         b.A().sensitiveServed = 3;
         b.A().sensitiveRequests = 10;
       },
       "none"},
      {"security.sensitiveServed", "served without an endpoint table",
       [](AdviceBuild& b, ClientRows&) { b.A().sensitiveServed = 1; },
       "security/sensitiveFiles critical requests=1"},
      {"security.sensitiveProbes", "probes only",
       [](AdviceBuild& b, ClientRows&) { b.A().sensitiveRequests = 10; },
       "security/sensitiveFiles info requests=10"},
      {"security.scanners", "probing clients",
       [](AdviceBuild& b, ClientRows& rows) {
         // The pointer in first must survive the second Add, so the room is reserved before either
         // row is added.
         b.ctx.clients.reserve(2);
         const ClientRow* first = rows.Add(b, "10.0.0.7", {}, nullptr);
         const ClientRow* second = rows.Add(b, "10.0.0.8", {}, nullptr);
         // Listed against the order of the rows, which shows that topClient is the front of this
         // list and not the first client row.
         b.ctx.probingClients = {second, first};
       },
       "security/scanners info clients=2 topClient=\"10.0.0.8\""},
      {"security.loginAttack", "failed logins of the first attacker",
       [](AdviceBuild& b, ClientRows& rows) {
         ClientRisk risk;
         // Reported as failedIn10Minutes; the single success beside it neither stops the finding
         // nor appears in it.
         risk.peakFailures = 12;
         risk.peakSuccesses = 1;
         b.ctx.loginAttackers = {rows.Add(b, "10.0.0.9", {}, &risk)};
       },
       "security/loginAttacks warning clients=1 topClient=\"10.0.0.9\" failedIn10Minutes=12"},
      {"pci.cardNumbers", "card numbers",
       [](AdviceBuild& b, ClientRows&) {
         b.A().cardRequests = 2;
         Put(b.A().cardEndpoints, "/pay") = 2;
       },
       "security/cardNumbers critical pci=3.5.1/3.4 lines=2 urls=1"},
      {"security.secretsInQuery", "secrets",
       [](AdviceBuild& b, ClientRows&) {
         b.A().secretRequests = 4;
         // The key joins path and parameter with the byte 0x1f. The hex escape ends only because p
         // is no hex digit; a name starting with a to f or a digit needs a split literal. The
         // finding counts the two keys as locations, not their 3 + 1 hits.
         Put(b.A().secretParameters, "/login\x1fpassword") = 3;
         Put(b.A().secretParameters, "/api\x1ftoken") = 1;
       },
       "security/secrets warning lines=4 locations=2"},
      {"security.highRate", "599 a minute",
       [](AdviceBuild& b, ClientRows& rows) {
         ClientStats s;
         s.peakPerMinute = 599;
         b.ctx.highRateClients = {rows.Add(b, "10.0.0.5", s, nullptr)};
       },
       "none"},
      {"security.highRate", "600 a minute",
       [](AdviceBuild& b, ClientRows& rows) {
         b.ctx.clients.reserve(2);
         ClientStats s;
         s.peakPerMinute = 600;
         const ClientRow* top = rows.Add(b, "10.0.0.5", s, nullptr);
         // Add has already copied s, so reusing it leaves the first client at 600. This one stays
         // below the threshold, yet clients=2 still counts it.
         s.peakPerMinute = 300;
         b.ctx.highRateClients = {top, rows.Add(b, "10.0.0.6", s, nullptr)};
       },
       "security/highRate info clients=2 topClient=\"10.0.0.5\" peakPerMinute=600"},
      {"security.scannerAgents", "scanner agents",
       [](AdviceBuild& b, ClientRows&) { b.ctx.scannerRequests = 1; },
       "security/suspiciousAgents info requests=1"},
      {"security.unusualMethods", "other methods",
       [](AdviceBuild& b, ClientRows&) { b.A().methodCounts[kMethodOther] = 3; },
       "security/unusualMethods info requests=3"},
      {"security.unusualMethods", "only the common methods",
       [](AdviceBuild& b, ClientRows&) {
         // Fills every counter below kMethodOther and leaves that one at zero, so even heavy use
         // of the common methods gives no advice.
         for (int m = 0; m < kMethodOther; ++m) b.A().methodCounts[m] = 5;
       },
       "none"},
  };
  for (const Case& c : cases) {
    // A fresh build and fresh rows for each case keep counts from leaking into the next one. The
    // rows must live until Run returns, because the build only points to their stats and risks.
    AdviceBuild b;
    ClientRows rows;
    c.set(b, rows);
    EXPECT_EQ(Describe(b.Run(c.code)), c.expected) << c.code << ": " << c.name;
  }
}

}  // namespace
}  // namespace tarv
