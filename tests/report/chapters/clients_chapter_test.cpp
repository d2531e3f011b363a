/*
 * Checks the clients chapter: who sent the requests, from which networks, with which browsers or
 * bots, and what masking hides of it. Each chapter test fills a Records, wraps the finished
 * analysis in a ChapterBuild and compares the analyses that the Clients helper reads back. Options
 * belong on the build before that call. The estimate behind the hourly client counts is tested
 * apart from this path, by calling HourPageEstimate directly on registers made by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/chapters/clients/clients_analyses.h"
#include "tests/report/chapters/chapter_fixture.h"

namespace tarv {
namespace {

using test::ChapterBuild;
using test::Records;

// Names Safari as well as Chrome, yet has to be counted as chrome alone, so the Chrome token must
// take precedence.
constexpr const char* kChrome =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 "
    "Safari/537.36";
// Contains "Mac OS X" although the expected system is ios and the device mobile, so the iPhone
// marks have to win over the Mac one.
constexpr const char* kSafariPhone =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.0 Mobile/15E148 Safari/604.1";

test::Chapter Clients(ChapterBuild& b) { return b.Write("clients", WriteClientsChapter); }

// The same records are written twice, first without declared columns and then with c-ip declared
// but never filled. That alone turns the reason from missingField into fieldEmpty for the four
// analyses that need an address.
TEST(ClientsChapter, WithoutClientAddressesOnlyTheAgentAndUserAnalysesAreComputed) {
  Records r;
  r.Add({.userAgent = kChrome, .userName = "alice"}, 2);
  for (const bool declared : {false, true}) {
    ChapterBuild b(r.Finished(), declared ? std::vector<std::string>{"date", "time", "c-ip", "cs-username"}
                                          : std::vector<std::string>{});
    const test::Chapter c = Clients(b);
    const std::string reason = declared ? "fieldEmpty" : "missingField";
    const std::string skipped = R"({"status":"skipped","reason":")" + reason + R"(","field":"c-ip"})";
    for (const char* id : {"uniqueOverTime", "topClients", "sessions", "network"}) {
      EXPECT_EQ(c.Of(id), skipped) << id;
    }
    // Empty text means there is no such member at this level: newVsReturning is written inside
    // uniqueOverTime, and goes away with it when that is skipped.
    EXPECT_EQ(c.Of("newVsReturning"), "");
    EXPECT_EQ(c.Of("browsers"),
              R"({"status":"ok","distinctAgents":1,"browserRequests":2,"browsers":{"chrome":2},)"
              R"("os":{"windows":2},"devices":{"desktop":2}})");
    EXPECT_EQ(c.Of("users"),
              R"({"status":"ok","distinct":1,"items":[{"user":"alice","requests":2,"failures401":0}]})");
    EXPECT_EQ(c.Of("countries"), R"({"status":"skipped","reason":"needsGeoIp"})");
    // The realClients entry says missingField in both runs, because neither column list declares a
    // forwarding column.
    EXPECT_EQ(b.skipped, "clients.uniqueOverTime:" + reason + ";clients.topClients:" + reason +
                             ";clients.sessions:" + reason + ";clients.network:" + reason +
                             ";clients.realClients:missingField;clients.countries:needsGeoIp;");
  }
}

// There are 3 + 1 + 2 + 1 = 7 requests, so the shares are sevenths: 3/7 = 0.428571 for the first
// client and 4/7 = 0.571429 for its /24 subnet, which joins two clients. Only rows with failed
// requests have linesSeen, 1 for the single 404 and 2 for the two 503 answers.
TEST(ClientsChapter, TopClientsSubnetsAndNetworks) {
  struct Case {
    int64_t bytesSent;
    const char* bytes;  // the bytesOut member of a row sending 100 bytes per request, or nothing
  };
  // A size of -1 removes bytesOut from the rows altogether instead of writing 0.
  for (const Case& c : {Case{-1, ""}, Case{100, R"("bytesOut":200,)"}}) {
    Records r;
    r.Add({.time = 36000, .bytesSent = c.bytesSent, .clientIp = "10.1.2.3"});
    // Shares its minute with the request at 36000, while the one at 36300 comes five minutes
    // later, so the client peaks at 2 per minute out of 3 requests.
    r.Add({.time = 36030, .bytesSent = c.bytesSent, .clientIp = "10.1.2.3"});
    r.Add({.time = 36300, .status = 404, .bytesSent = c.bytesSent, .clientIp = "10.1.2.3"});
    r.Add({.bytesSent = c.bytesSent, .clientIp = "10.1.2.200"});
    r.Add({.time = 36060, .status = 503, .bytesSent = c.bytesSent, .clientIp = "2001:db8:0:1::5"}, 2);
    // A name where an address belongs is still a client with its own row, but of kind invalid: it
    // has no ipVersion and joins no subnet, and the network analysis counts it under neither ipv4
    // nor ipv6.
    r.Add({.bytesSent = c.bytesSent, .clientIp = "crawler.example"});
    ChapterBuild b(r.Finished());
    const test::Chapter ch = Clients(b);
    const std::string bytes = c.bytes;
    EXPECT_EQ(ch.Of("topClients"),
              std::string(R"({"status":"ok","distinct":4,"items":[)") +
                  R"({"client":"10.1.2.3","kind":"private","ipVersion":4,"requests":3,"share":0.428571,)"
                  R"("errors4xx":1,"errors5xx":0,)" +
                  (c.bytesSent < 0 ? "" : R"("bytesOut":300,)") +
                  R"("peakPerMinute":2,"firstSeen":"2026-01-31T10:00:00Z","lastSeen":"2026-01-31T10:05:00Z",)"
                  R"("linesSeen":1,"lines":[]},)"
                  R"({"client":"2001:db8:0:1::5","kind":"public","ipVersion":6,"requests":2,"share":0.285714,)"
                  R"("errors4xx":0,"errors5xx":2,)" +
                  bytes +
                  R"("peakPerMinute":2,"firstSeen":"2026-01-31T10:01:00Z","lastSeen":"2026-01-31T10:01:00Z",)"
                  R"("linesSeen":2,"lines":[]},)"
                  R"({"client":"10.1.2.200","kind":"private","ipVersion":4,"requests":1,"share":0.142857,)"
                  R"("errors4xx":0,"errors5xx":0,)" +
                  (c.bytesSent < 0 ? "" : R"("bytesOut":100,)") +
                  R"("peakPerMinute":1,"firstSeen":"2026-01-31T10:00:00Z","lastSeen":"2026-01-31T10:00:00Z"},)"
                  R"({"client":"crawler.example","kind":"invalid","requests":1,"share":0.142857,)"
                  R"("errors4xx":0,"errors5xx":0,)" +
                  (c.bytesSent < 0 ? "" : R"("bytesOut":100,)") +
                  R"("peakPerMinute":1,"firstSeen":"2026-01-31T10:00:00Z","lastSeen":"2026-01-31T10:00:00Z"}],)"
                  R"("subnets":[{"subnet":"10.1.2.0/24","requests":4,"clients":2,"share":0.571429},)"
                  R"({"subnet":"2001:db8:0:1::/64","requests":2,"clients":1,"share":0.285714}]})");
    EXPECT_EQ(ch.Of("network"),
              R"({"status":"ok","ipv4":{"clients":2,"requests":4},"ipv6":{"clients":1,"requests":2},)"
              R"("byKind":{"public":{"clients":1,"requests":2},"private":{"clients":2,"requests":4},)"
              R"("loopback":{"clients":0,"requests":0},"linkLocal":{"clients":0,"requests":0},)"
              R"("carrierNat":{"clients":0,"requests":0},"invalid":{"clients":1,"requests":1}}})");
  }
}

// Clients are counted once per span, however often they call. The first day has three clients in
// hour 10 and one of them again in hour 11, so the day says 3 and not 4; with the new address on
// the second day the total is 4.
TEST(ClientsChapter, DistinctClientsPerDayAndHour) {
  Records r;
  for (const char* client : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) r.Add({.time = 36000, .clientIp = client}, 2);
  r.Add({.time = 39600, .clientIp = "10.0.0.1"});
  r.Add({.date = 20260201, .time = 0, .clientIp = "10.0.0.9"});
  ChapterBuild b(r.Finished());
  const test::Chapter c = Clients(b);
  std::vector<int> day1(24, 0), day2(24, 0);
  day1[10] = 3;
  day1[11] = 1;
  day2[0] = 1;
  // Writes the 24 hourly counts as a JSON array, so hours without clients must appear as 0 in the
  // expected text.
  auto hours = [](const std::vector<int>& perHour) {
    std::string text;
    for (int n : perHour) text += (text.empty() ? "" : ",") + std::to_string(n);
    return "[" + text + "]";
  };
  EXPECT_EQ(c.Of("uniqueOverTime"),
            R"({"status":"ok","estimate":true,"total":4,"days":[{"date":"2026-01-31","clients":3,"perHour":)" +
                hours(day1) + R"(},{"date":"2026-02-01","clients":1,"perHour":)" + hours(day2) +
                R"(}],"newVsReturning":{"status":"skipped","reason":"needsTwoPeriods"}})");
  // The session sketch counts client, agent and half hour together.
  EXPECT_EQ(c.Of("sessions"), R"j({"status":"skipped","reason":"missingField","field":"cs(User-Agent)"})j");
}

// Pins down which of two formulas applies. As long as registers are empty and the estimate is
// small, the count comes from the share of empty ones; with half of 4096 empty that is 4096 x
// ln(4096 / 2048) = 2839.13. With all registers at 1 the raw value is about 0.72111 x 4096 x 2 =
// 5907.33, and at 3 it is four times that, 23629.33.
TEST(ClientsChapter, HourEstimateCountsLinearlyWhileSmallAndRawAbove) {
  struct Case {
    uint8_t low, high;  // the first and the second half of the registers
    double expected;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, 1, 2839.13},        // linear counting: 4096 x ln(2)
      {1, 1, 5907.33},        // no empty register: the raw estimate
      {3, 3, 23629.33},       // above 2.5 m: the raw estimate
  };
  for (const Case& c : cases) {
    // Fills the whole page with the second value, then overwrites the first half with the other.
    std::vector<uint8_t> page(kHourRegisters, c.high);
    std::fill(page.begin(), page.begin() + kHourRegisters / 2, c.low);
    // The casts make a failure print the register values as numbers, since a uint8_t would be
    // streamed as a character.
    EXPECT_NEAR(HourPageEstimate(page.data()), c.expected, 0.01) << int(c.low) << "/" << int(c.high);
  }
}

// Of 3 + 2 + 2 + 2 + 3 + 1 + 1 = 14 requests, 6 come from search bots and 2 from a tool, so
// botShare is 8/14 = 0.571429 and the bot device count is 8.
TEST(ClientsChapter, BrowsersAndBots) {
  Records r;
  r.Add({.userAgent = kChrome}, 3);
  r.Add({.userAgent = kSafariPhone}, 2);
  r.Add({.status = 404, .bytesSent = 10, .userAgent = "Mozilla/5.0 (compatible; bingbot/2.0)"}, 2);
  r.Add({.bytesSent = 10, .userAgent = "curl/8.4.0"}, 2);
  r.Add({.status = 500, .bytesSent = 10, .userAgent = "Mozilla/5.0 (compatible; Googlebot/2.1)"}, 3);
  // Joins the Googlebot row, which then has 3 + 1 = 4 requests and two agent strings. It has no
  // size, so bytesOut stays at 3 x 10 = 30.
  r.Add({.userAgent = "Googlebot-Image/1.0"});
  // Counted as empty among the kinds and included in the 14 behind the shares, but not in
  // distinctAgents, which stays at 6.
  r.Add({});  // no agent
  ChapterBuild b(r.Finished());
  // Shortens the list of bots alone: curl falls out of the items, while requestsByKind still has
  // its 2 requests.
  b.options.top = 2;
  const test::Chapter c = Clients(b);
  EXPECT_EQ(c.Of("browsers"),
            R"({"status":"ok","distinctAgents":6,"browserRequests":5,"browsers":{"chrome":3,"safari":2},)"
            R"("os":{"windows":3,"ios":2},"devices":{"desktop":3,"mobile":2,"bot":8}})");
  // Equal requests keep name order (bingbot before curl); the cut comes after
  // sorting.
  EXPECT_EQ(c.Of("bots"),
            R"({"status":"ok","requestsByKind":{"browser":5,"searchBot":6,"aiCrawler":0,"monitor":0,"tool":2,)"
            R"("scanner":0,"otherBot":0,"other":0,"empty":1},"botShare":0.571429,"items":[)"
            R"({"name":"Googlebot","kind":"searchBot","requests":4,"share":0.285714,"errors4xx":0,)"
            R"("errors5xx":3,"bytesOut":30,"agentStrings":2},)"
            R"({"name":"bingbot","kind":"searchBot","requests":2,"share":0.142857,"errors4xx":2,)"
            R"("errors5xx":0,"bytesOut":20,"agentStrings":1}]})");
}

// A masked address keeps its first three parts, so the subnet tells no more than the masked client
// does and can stay as it is. Bot names come from the agent and name no user.
TEST(ClientsChapter, MaskingCoversClientsAndUsersButNotSubnetsOrBotNames) {
  Records r;
  r.Add({.status = 401, .clientIp = "203.0.113.45", .userAgent = "Mozilla/5.0 (compatible; Googlebot/2.1)",
         .userName = "alice"});
  r.Add({.clientIp = "203.0.113.45", .forwardedFor = "198.51.100.7"});
  for (const bool masked : {false, true}) {
    ChapterBuild b(r.Finished(), {"date", "time", "c-ip", "cs-username", "cs(X-Forwarded-For)"});
    b.options.masked = masked;
    const test::Chapter c = Clients(b);
    const std::string top = c.Of("topClients");
    // Comparing the search result with the flag tests both directions at once: the full address
    // must be gone when masked and must be there when not.
    EXPECT_EQ(top.find("203.0.113.45") == std::string::npos, masked) << top;
    EXPECT_EQ(top.find(R"("client":"203.0.113.x")") != std::string::npos, masked) << top;
    EXPECT_NE(top.find(R"("subnet":"203.0.113.0/24")"), std::string::npos);
    const std::string users = c.Of("users");
    EXPECT_EQ(users.find("alice") == std::string::npos, masked) << users;
    EXPECT_NE(c.Of("bots").find(R"("name":"Googlebot")"), std::string::npos);
    // One of the two records has a forwarded address, hence the share of 0.5, and masking changes
    // nothing as only counts are written. The raw string needs its own delimiter because the
    // column name ends in a parenthesis followed by a quote, which would otherwise close it.
    EXPECT_EQ(c.Of("realClients"),
              R"j({"status":"ok","source":"X-Forwarded-For","column":"cs(X-Forwarded-For)","linesWithValue":1,)j"
              R"("share":0.5})");
  }
}

}  // namespace
}  // namespace tarv
