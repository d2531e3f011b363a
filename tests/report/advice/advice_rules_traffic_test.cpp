// Advice on availability, ports, caching, load balancers and compression, and
// the order of the whole advice list.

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
using test::RecordFields;

// Either condition alone raises the severity to warning: five bad minutes in total, or one
// incident of at least three minutes. Fewer, shorter ones remain info.
TEST(BadMinutes, WarningFromFiveMinutesOrAThreeMinuteIncident) {
  struct MinuteCase {
    const char* name;
    uint64_t badMinutes;
    std::vector<MinuteRun> incidents;
    std::string expected;
  };
  // Runs include both ends, so {720, 722} lasts three minutes. The total comes from badMinutes and
  // isn't summed from the runs: the last case lists seven minutes but reports 4, which leaves the
  // run length as the only reason for its warning. Of equally long runs the first is named.
  const std::vector<MinuteCase> cases = {
      {"none", 0, {}, "none"},
      {"one minute",
       1,
       {{600, 600}},
       "overview/availability info* badMinutes=1 activeMinutes=500 longestMinutes=1 "
       "longestFrom=\"2026-01-31T10:00:00Z\""},
      {"four scattered minutes",
       4,
       {{600, 600}, {610, 611}, {700, 700}},
       "overview/availability info* badMinutes=4 activeMinutes=500 longestMinutes=2 "
       "longestFrom=\"2026-01-31T10:10:00Z\""},
      {"five scattered minutes",
       5,
       {{600, 601}, {610, 611}, {700, 700}},
       "overview/availability warning* badMinutes=5 activeMinutes=500 longestMinutes=2 "
       "longestFrom=\"2026-01-31T10:00:00Z\""},
      {"three in a row, the first of equal runs",
       4,
       {{600, 600}, {720, 722}, {900, 902}},
       "overview/availability warning* badMinutes=4 activeMinutes=500 longestMinutes=3 "
       "longestFrom=\"2026-01-31T12:00:00Z\""},
  };
  for (const MinuteCase& c : cases) {
    AdviceBuild b;
    // Incident minutes count from the start of this day, 2026-01-31, so minute 610 is reported as
    // 10:10.
    b.ctx.timeline.dayNumbers = {20484};
    b.ctx.activeMinutes = 500;
    b.ctx.badMinutes = c.badMinutes;
    b.ctx.incidents = c.incidents;
    EXPECT_EQ(Describe(b.Run("overview.badMinutes")), c.expected) << c.name;
  }
}

TEST(PlainHttp, BothPortsSeen) {
  struct PortCase {
    const char* name;
    std::vector<int32_t> ports;
    std::string expected;
  };
  // The share is taken over all six requests, including the one on 8080: 2 / 6. A finding needs
  // both 80 and 443; -1 stands for a record without a port.
  const std::vector<PortCase> cases = {
      {"80 and 443", {80, 80, 443, 443, 443, 8080}, "traffic/ports info requests=2 share=0.3333333333333333"},
      {"80 only", {80, 80}, "none"},
      {"443 only", {443}, "none"},
      {"no port field", {-1, -1}, "none"},
  };
  for (const PortCase& c : cases) {
    AdviceBuild b;
    for (int32_t port : c.ports) b.records.Add({.port = port});
    // This test adds records instead of filling the context by hand, so Prepare has to come before
    // Run.
    b.Prepare();
    EXPECT_EQ(Describe(b.Run("traffic.plainHttp")), c.expected) << c.name;
  }
}

TEST(LowCacheRevalidation, ManyStaticFilesRarelyRevalidated) {
  struct CacheCase {
    uint64_t valid, staticRequests, notModified;
    std::string expected;
  };
  // Each row after the first misses one limit. A share of 20 / 1000 is no longer below 2%; 999
  // static requests are too few, although they are 10% of the lines; and 1000 of 10001 lines is
  // just under 10%.
  for (const CacheCase& c : std::vector<CacheCase>{
           {10000, 1000, 19, "applications/cacheEffect info staticRequests=1000 notModified=19 share=0.019"},
           {10000, 1000, 20, "none"},
           {9990, 999, 0, "none"},
           {10001, 1000, 0, "none"},
       }) {
    AdviceBuild b;
    // The three line totals are kept equal, so the expected result doesn't depend on which of them
    // a share is divided by.
    b.ctx.validLines = b.ctx.tableLines = b.ctx.dayTableLines = c.valid;
    b.ctx.staticRequests = c.staticRequests;
    b.ctx.staticNotModified = c.notModified;
    EXPECT_EQ(Describe(b.Run("applications.lowCacheRevalidation")), c.expected)
        << c.valid << " " << c.staticRequests << " " << c.notModified;
  }
}

TEST(LoadBalancerWithoutXff, OnePrivateAddressWithAThirdOfTheRequests) {
  struct Client {
    const char* address;
    AddressKind kind;
    uint64_t requests;
  };
  struct BalancerCase {
    const char* name;
    uint64_t validLines;
    bool forwardedFor;
    std::vector<Client> clients;
    std::string expected;
  };
  // The share is divided by the valid lines, not by the sum of the clients: 300 of 1000 gives 0.3,
  // the lowest share that counts. Only the client with the most requests is judged, so a public
  // address listed first in a tie hides the private one behind it. Loopback counts like a private
  // address, and 999 lines are too few for any judgement.
  const std::vector<BalancerCase> cases = {
      {"30% from a private address",
       1000,
       false,
       {{"203.0.113.5", AddressKind::Public, 200}, {"10.0.0.2", AddressKind::Private, 300}},
       "clients/realClients warning client=\"10.0.0.2\" share=0.3"},
      {"29.9%", 1000, false, {{"10.0.0.2", AddressKind::Private, 299}}, "none"},
      {"a public address", 1000, false, {{"203.0.113.5", AddressKind::Public, 900}}, "none"},
      {"X-Forwarded-For carried", 1000, true, {{"10.0.0.2", AddressKind::Private, 900}}, "none"},
      {"999 lines", 999, false, {{"10.0.0.2", AddressKind::Private, 900}}, "none"},
      {"the first of equal clients is judged",
       1000,
       false,
       {{"203.0.113.5", AddressKind::Public, 400}, {"10.0.0.2", AddressKind::Private, 400}},
       "none"},
      {"loopback",
       1000,
       false,
       {{"127.0.0.1", AddressKind::Loopback, 1000}},
       "clients/realClients warning client=\"127.0.0.1\" share=1.0"},
  };
  for (const BalancerCase& c : cases) {
    AdviceBuild b;
    b.ctx.validLines = b.ctx.tableLines = b.ctx.dayTableLines = c.validLines;
    // A single line carrying the field is enough to silence the rule, even with 90% of the
    // requests from one private address.
    b.A().fieldCounts[kFieldForwardedFor] = c.forwardedFor ? 1 : 0;
    // The rows point to these stats, so the container must not move its elements while growing and
    // has to live until Run is done.
    std::deque<ClientStats> stats;
    for (const Client& client : c.clients) {
      ClientStats& s = stats.emplace_back();
      s.requests = client.requests;
      b.ctx.clients.push_back(ClientRow{client.address, &s, nullptr, {client.kind, false}});
    }
    EXPECT_EQ(Describe(b.Run("clients.loadBalancerWithoutXff")), c.expected) << c.name;
  }
}

TEST(CompressionCandidates, AnyLargeResponse) {
  AdviceBuild b;
  EXPECT_EQ(b.Run("bandwidth.compressionCandidates"), nullptr);
  EndpointStats e;
  // Both entries may share one stats object because urls counts the entries. The object must
  // outlive the Run call below.
  b.ctx.largeResponses = {{"/a.json", &e}, {"/b.html", &e}};
  EXPECT_EQ(Describe(b.Run("bandwidth.compressionCandidates")), "bandwidth/compression info urls=2");
}

// Raises findings of all three severities in mixed order and checks the sorted list: critical,
// warning, info, and by code within each severity.
TEST(ComputeAdvice, MostSevereFirstThenByCode) {
  AdviceBuild b;
  b.ctx.validLines = b.ctx.tableLines = b.ctx.dayTableLines = 100;
  // Two of the 100 lines, a share of 2%; the total is set in all three tables so that they agree.
  b.ctx.statusClassTotals[5] = b.ctx.tableStatusClassTotals[5] = b.ctx.dayTableStatusClassTotals[5] = 2;        // errors.serverErrorRate, warning
  b.A().cardRequests = 1;                // pci.cardNumbers, critical
  b.A().sensitiveServed = 1;             // security.sensitiveServed, critical
  b.ctx.scannerRequests = 1;             // security.scannerAgents, info
  b.A().methodCounts[kMethodOther] = 1;  // security.unusualMethods, info
  // The expected list also holds logging.missingTimeTaken and logging.missingFields, which have no
  // setting of their own here: the build has 100 lines but no field counts.
  b.A().lines = 100;
  b.A().badLines = 1;                // logging.badLines, warning
  b.A().outOfOrder = 1;              // logging.outOfOrder, info
  b.input.clockSkews = {{"m", 90}};  // logging.clockSkew, warning
  Put(b.A().brokenLinks, "x") = 1;   // errors.brokenLinks, info
  std::deque<ClientStats> stats(1);
  b.ctx.clients.push_back(ClientRow{"10.0.0.1", &stats[0], nullptr, {}});
  // Points into the client rows, so no row may be added after this line.
  b.ctx.probingClients = {&b.ctx.clients[0]};  // security.scanners, info
  b.Run("");
  std::vector<std::string> codes;
  // The whole list is read from the context, because the value Run returns is at most a single
  // advice.
  for (const Advice& a : b.ctx.advice) codes.push_back(a.code);
  // Comparing the complete list catches a missing code, an unexpected one and a wrong order alike.
  // For example, errors.serverErrorRate was set up before the card numbers but has to follow both
  // critical codes.
  EXPECT_EQ(codes, (std::vector<std::string>{
                       "pci.cardNumbers", "security.sensitiveServed", "errors.serverErrorRate",
                       "logging.badLines", "logging.clockSkew", "logging.missingTimeTaken",
                       "errors.brokenLinks", "logging.missingFields", "logging.outOfOrder",
                       "security.scannerAgents", "security.scanners", "security.unusualMethods"}));
}

}  // namespace
}  // namespace tarv
