/*
 * Checks the tallies and ranked lists that a report context holds on user agents, clients and
 * server nodes. A test adds records with a repeat count, finishes the analysis and hands it to
 * Prepared, whose ctx is then compared with sums worked out from those counts. The node tests can
 * also build one analysis per file and merge them, because which addresses were logged together
 * decides what counts as one machine. Lists are compared in order, so the ranking is tested along
 * with the members.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::Prepared;
using test::Records;
using test::RecordFields;

constexpr const char* kEdge =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0";

// Turns a value of any of the kind enums into the index of its tally array.
size_t Index(auto kind) { return static_cast<size_t>(kind); }

// Copies the addresses in list order, so comparing the result checks the ranking too.
std::vector<std::string> Addresses(const std::vector<const ClientRow*>& rows) {
  std::vector<std::string> out;
  for (const ClientRow* row : rows) out.emplace_back(row->address);
  return out;
}

TEST(PrepareUserAgents, TalliesByKindAndNamedBots) {
  Records r;
  r.Add({.userAgent = kEdge}, 3);
  r.Add({.userAgent = "SomethingWeird/1.0"}, 2);
  r.Add({.status = 404, .userAgent = "Mozilla/5.0 (compatible; Googlebot/2.1)"});
  r.Add({.status = 500, .bytesSent = 70, .userAgent = "Googlebot-Image/1.0"}, 4);
  r.Add({.userAgent = "sqlmap/1.7.2#stable"}, 5);
  // Five distinct texts stand for 15 requests. The two Googlebot texts share one name and fall
  // into one entry, so there are two named bots.
  Prepared p(r.Finished());
  const ReportContext& ctx = p.ctx;

  EXPECT_EQ(ctx.userAgents.size(), 5u);
  EXPECT_EQ(ctx.requestsByAgentKind[Index(UserAgentKind::Browser)], 3u);
  EXPECT_EQ(ctx.requestsByBrowser[Index(BrowserKind::Edge)], 3u);
  EXPECT_EQ(ctx.requestsByOs[Index(OsKind::Windows)], 3u);
  EXPECT_EQ(ctx.requestsByDevice[Index(DeviceKind::Desktop)], 3u);
  // An unclassified agent counts only under its kind and its device.
  EXPECT_EQ(ctx.requestsByAgentKind[Index(UserAgentKind::Other)], 2u);
  EXPECT_EQ(ctx.requestsByDevice[Index(DeviceKind::Unknown)], 2u);
  uint64_t browsers = 0;
  for (uint64_t n : ctx.requestsByBrowser) browsers += n;
  EXPECT_EQ(browsers, 3u);  // bots add nothing to the browser tallies

  ASSERT_EQ(ctx.namedAgents.size(), 2u);
  const NamedAgentStats& google = ctx.namedAgents.at("Googlebot");
  EXPECT_EQ(google.kind, UserAgentKind::SearchBot);
  EXPECT_EQ(google.agentTexts, 2u);
  EXPECT_EQ(google.requests, 5u);
  EXPECT_EQ(google.clientErrors, 1u);
  EXPECT_EQ(google.serverErrors, 4u);
  // 4 requests of 70 bytes; the single 404 sets no size and adds nothing.
  EXPECT_EQ(google.bytesOut, 280u);
  EXPECT_EQ(ctx.namedAgents.at("sqlmap").kind, UserAgentKind::Scanner);
  EXPECT_EQ(ctx.scannerRequests, 5u);
}

TEST(PrepareClients, ClassesFamiliesAndSubnets) {
  Records r;
  r.Add({.status = 500, .clientIp = "10.1.2.3"}, 2);
  r.Add({.clientIp = "10.1.2.77"});
  r.Add({.clientIp = "host.example"}, 4);
  r.Add({.clientIp = "2001:db8:1:2::5"}, 3);
  Prepared p(r.Finished());
  const ReportContext& ctx = p.ctx;
  EXPECT_EQ(ctx.clients.size(), 4u);
  EXPECT_EQ(ctx.addressKinds[Index(AddressKind::Private)].clients, 2u);
  EXPECT_EQ(ctx.addressKinds[Index(AddressKind::Private)].requests, 3u);
  EXPECT_EQ(ctx.addressKinds[Index(AddressKind::Invalid)].requests, 4u);
  EXPECT_EQ(ctx.ipv4.clients, 2u);
  EXPECT_EQ(ctx.ipv4.requests, 3u);
  EXPECT_EQ(ctx.ipv6.clients, 1u);
  EXPECT_EQ(ctx.ipv6.requests, 3u);
  EXPECT_EQ(ctx.clientsWithServerErrors, 1u);

  EXPECT_EQ(ctx.subnets.count(), 2u);
  for (const auto& entry : ctx.subnets) {
    if (entry.key == "10.1.2.0/24") {
      EXPECT_EQ(entry.payload.clients, 2u);
      EXPECT_EQ(entry.payload.requests, 3u);
    } else {
      EXPECT_EQ(entry.key, "2001:db8:1:2::/64");
      EXPECT_EQ(entry.payload.clients, 1u);
    }
  }
}

TEST(PrepareClients, ProbingLoginAndHighRateListsInOrder) {
  Records r;
  // Not found 60 of 100: probing; 60 of 130: not.
  r.Add({.status = 404, .stem = "/missing", .clientIp = "10.0.0.1"}, 60);
  // Brings the share to 60%. The 70 below take the next client, with just as many misses, down to
  // about 46%, so the share decides and not the number.
  r.Add({.clientIp = "10.0.0.1"}, 40);
  r.Add({.status = 404, .stem = "/missing", .clientIp = "10.0.0.2"}, 60);
  r.Add({.clientIp = "10.0.0.2"}, 70);
  // Three hits on a sensitive file: probing, ranked by 3 + 10 x 3.
  r.Add({.status = 404, .stem = "/.env", .clientIp = "10.0.0.3"}, 3);

  // Failed logins: equal worst windows of 10, then total failures, then the
  // address bytewise ("10.9.9.10" before "10.9.9.9").
  RecordFields failure{.status = 401, .method = kMethodPost, .stem = "/account/login"};
  for (const char* client : {"10.9.9.9", "10.9.9.10", "10.9.9.1"}) {
    failure.clientIp = client;
    r.Add(failure, 10);
  }
  // The extra 5 must fall into a later window. In the same one the worst window would be 15, and
  // the tie that the total of 15 against 10 has to break would not arise.
  failure.clientIp = "10.9.9.1";
  failure.time += 1200;  // a later window of 5 more
  r.Add(failure, 5);
  failure.clientIp = "10.9.9.2";
  r.Add(failure, 9);  // never 10 in a window

  // 300 requests at one time are enough for the list and 299 are not. The busier client is added
  // second but must come first.
  r.Add({.clientIp = "10.5.5.5"}, 300);
  r.Add({.clientIp = "10.5.5.6"}, 400);
  r.Add({.clientIp = "10.5.5.7"}, 299);
  Prepared p(r.Finished());
  const ReportContext& ctx = p.ctx;
  EXPECT_EQ(Addresses(ctx.probingClients), (std::vector<std::string>{"10.0.0.1", "10.0.0.3"}));
  EXPECT_EQ(Addresses(ctx.loginAttackers), (std::vector<std::string>{"10.9.9.1", "10.9.9.10", "10.9.9.9"}));
  EXPECT_EQ(Addresses(ctx.highRateClients), (std::vector<std::string>{"10.5.5.6", "10.5.5.5"}));
  for (const ClientRow* row : ctx.probingClients) EXPECT_NE(row->risk, nullptr);
}

// One analysis per scanned file, each noting its node keys, merged.
void AddFile(Analysis& total, const std::vector<std::pair<std::string, int>>& nodes) {
  // NoteFileNodes has to run before the merge, while the analysis still holds the addresses of one
  // file. The caller finishes the total after its last file.
  Records file;
  for (const auto& [ip, count] : nodes) file.Add({.serverIp = ip}, count);
  NoteFileNodes(file.analysis);
  MergeAnalysis(total, file.analysis);
}

std::vector<std::pair<std::string, uint64_t>> Groups(const ReportContext& ctx) {
  std::vector<std::pair<std::string, uint64_t>> out;
  for (const NodeGroup& g : ctx.nodes) out.emplace_back(std::string(g.name), g.stats.requests);
  return out;
}

TEST(PrepareNodes, AddressKeysJoinIntoMachines) {
  using Expected = std::vector<std::pair<std::string, uint64_t>>;
  {  // Without per-file lists the loopback key joins the one machine.
    // The loopback address has more requests (5 against 2) but does not name the machine.
    Records r;
    r.Add({.serverIp = "127.0.0.1"}, 5);
    r.Add({.serverIp = "10.0.0.5"}, 2);
    Prepared p(r.Finished());
    EXPECT_EQ(Groups(p.ctx), (Expected{{"10.0.0.5", 7}}));
    EXPECT_TRUE(p.ctx.nodesMerged);
  }
  {  // Logged by one file: one machine named after its busier node.
    Analysis total;
    AddFile(total, {{"10.0.0.5", 2}, {"10.0.0.6", 3}});
    FinishAnalysis(total);
    Prepared p(total);
    EXPECT_EQ(Groups(p.ctx), (Expected{{"10.0.0.6", 5}}));
    EXPECT_EQ(p.ctx.nodes[0].members, 2u);
    EXPECT_EQ(p.ctx.nodes[0].stats.classes[2], 5u);
    EXPECT_TRUE(p.ctx.nodesMerged);
  }
  {  // Only ever in different files: two machines.
    Analysis total;
    AddFile(total, {{"10.0.0.5", 2}});
    AddFile(total, {{"10.0.0.6", 3}});
    // This file links .7 to .5, giving 2 + 1 + 1 = 4 requests. No file holds .5 and .6 together,
    // so they stay apart.
    AddFile(total, {{"10.0.0.7", 1}, {"10.0.0.5", 1}});
    FinishAnalysis(total);
    Prepared p(total);
    EXPECT_EQ(Groups(p.ctx), (Expected{{"10.0.0.5", 4}, {"10.0.0.6", 3}}));
    EXPECT_TRUE(p.ctx.nodesMerged);  // 10.0.0.7 joined 10.0.0.5
  }
  {  // No per-file lists at all: one machine.
    Records r;
    r.Add({.serverIp = "10.0.0.5"}, 2);
    r.Add({.serverIp = "10.0.0.6"}, 1);
    Prepared p(r.Finished());
    EXPECT_EQ(Groups(p.ctx), (Expected{{"10.0.0.5", 3}}));
  }
}

// Behind a local proxy a server logs its requests on a loopback address: they
// belong to the machine of the file that logged them, and are never dropped.
TEST(PrepareNodes, LoopbackKeysJoinTheMachineOfTheirFiles) {
  using Expected = std::vector<std::pair<std::string, uint64_t>>;
  using File = std::vector<std::pair<std::string, int>>;
  struct Case {
    // Printed on failure to tell which case it was.
    const char* what;
    std::vector<File> files;
    Expected groups;
  };
  // In the last case .5 and .7 share a file and are one machine, so the "::1" file points to a
  // single machine despite the two addresses: 1 + 1 + 6 + 1 = 9. The name is .7, which has 2
  // requests against 1.
  const Case cases[] = {
      {"its file's machine, named by its address key",
       {{{"127.0.0.1", 5}, {"10.0.0.5", 2}}, {{"10.0.0.6", 3}}},
       {{"10.0.0.5", 7}, {"10.0.0.6", 3}}},
      {"files of two machines: its requests cannot be told apart and stand alone",
       {{{"127.0.0.1", 5}, {"10.0.0.5", 2}}, {{"127.0.0.1", 4}, {"10.0.0.6", 3}}},
       {{"127.0.0.1", 9}, {"10.0.0.6", 3}, {"10.0.0.5", 2}}},
      {"a file with only a loopback key",
       {{{"::1", 4}}, {{"10.0.0.6", 3}}},
       {{"::1", 4}, {"10.0.0.6", 3}}},
      {"one machine known by two addresses",
       {{{"10.0.0.5", 1}, {"10.0.0.7", 1}}, {{"::1", 6}, {"10.0.0.7", 1}}, {{"10.0.0.6", 2}}},
       {{"10.0.0.7", 9}, {"10.0.0.6", 2}}},
  };
  for (const Case& c : cases) {
    Analysis total;
    for (const File& file : c.files) AddFile(total, file);
    FinishAnalysis(total);
    Prepared p(total);
    uint64_t requests = 0;
    for (const NodeGroup& g : p.ctx.nodes) requests += g.stats.requests;
    // The groups must add up to the valid lines, so no request is lost or counted twice.
    EXPECT_EQ(requests, p.ctx.validLines) << c.what;
    EXPECT_EQ(Groups(p.ctx), c.groups) << c.what;
  }
}

TEST(PrepareNodes, ComputerNamesStaySeparate) {
  Records r;
  r.Add({.computerName = "WEB01"}, 2);
  r.Add({.computerName = "WEB02"}, 7);
  r.Add({.computerName = "localhost"}, 1);
  r.Add({.serverIp = "127.0.0.1"}, 1);  // a line without a computer name
  Prepared p(r.Finished());
  EXPECT_EQ(Groups(p.ctx), (std::vector<std::pair<std::string, uint64_t>>{
                               {"WEB02", 7}, {"WEB01", 2}, {"127.0.0.1", 1}, {"localhost", 1}}));
  EXPECT_FALSE(p.ctx.nodesMerged);
}

}  // namespace
}  // namespace tarv
