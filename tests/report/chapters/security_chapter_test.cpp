/*
 * Runs the security chapter on hand-built records and compares its JSON with exact text. Each test
 * fills a Records, passes its Finished() result to a ChapterBuild, may adjust the build's options,
 * and then calls Security, which writes the chapter with the options as they stand at that moment.
 * The figures are chosen to sit on both sides of a threshold or to tie, so that limits, sort
 * orders and cuts show in the result. Members are compared in their written order, so reordering
 * the output breaks these tests even when the figures stay the same.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/report/chapters/chapter_fixture.h"

namespace tarv {
namespace {

using test::ChapterBuild;
using test::Records;

// Options such as top and masked must be set on b before this call; a later change does not reach
// the chapter already written.
test::Chapter Security(ChapterBuild& b) { return b.Write("security", WriteSecurityChapter); }

// A client's requests: sensitive-file hits answered 403, 404s and plain
// requests.
void AddClient(Records& r, const std::string& client, int sensitive, int notFound, int plain) {
  const char* const sensitivePaths[] = {"/.env", "/.git/config", "/web.config", "/backup/db.sql"};
  // The index wraps after four paths, so three hits touch three different files and a fifth would
  // repeat /.env. The 403 keeps these hits out of the 404 count.
  for (int i = 0; i < sensitive; ++i) r.Add({.status = 403, .stem = sensitivePaths[i % 4], .clientIp = client});
  r.Add({.status = 404, .stem = "/nothing", .clientIp = client}, notFound);
  r.Add({.stem = "/", .clientIp = client}, plain);
}

// A client counts as a scanner by its sensitive paths alone or by its 404s, and the second way
// needs both the number and the share.
TEST(SecurityChapter, ScannerThresholds) {
  struct Case {
    const char* what;
    int sensitive, notFound, plain;
    uint64_t scanners;
  };
  // The last three rows isolate the two 404 limits: 49 of 49 has the share but not the number, 50
  // of 101 is 0.495 and misses the share, and 50 of 100 is exactly 0.5 and counts. Both limits are
  // therefore inclusive.
  const Case cases[] = {
      {"three sensitive hits, no 404", 3, 0, 0, 1},
      {"two sensitive hits", 2, 0, 0, 0},
      {"49 404s", 0, 49, 0, 0},
      {"50 404s in 101 requests", 0, 50, 51, 0},
      {"50 404s in 100 requests", 0, 50, 50, 1},
  };
  for (const Case& c : cases) {
    Records r;
    AddClient(r, "10.0.0.1", c.sensitive, c.notFound, c.plain);
    ChapterBuild b(r.Finished());
    const test::Chapter ch = Security(b);
    EXPECT_EQ(ch.At("scanners").Find("clients")->text, std::to_string(c.scanners)) << c.what;
    // The text compared stops just before "clients", the member that differs between cases. The
    // rule is written even when no client meets it.
    EXPECT_TRUE(ch.Of("scanners").starts_with(
        R"({"status":"ok","rule":{"minSensitivePaths":3,"minNotFound":50,"minNotFoundShare":0.5},)"))
        << c.what;
  }
}

TEST(SecurityChapter, ScannersAreCutAtTopAfterTheirOrder) {
  Records r;
  AddClient(r, "10.0.0.1", 3, 0, 0);   // score 30
  AddClient(r, "10.0.0.9", 4, 0, 0);   // 40
  AddClient(r, "10.0.0.3", 0, 50, 10);  // 50
  AddClient(r, "10.0.0.10", 3, 10, 0);  // 40: before 10.0.0.9 by text
  AddClient(r, "10.0.0.5", 3, 0, 2);   // 30
  ChapterBuild b(r.Finished());
  b.options.top = 2;
  const test::Chapter ch = Security(b);
  EXPECT_EQ(ch.Of("scanners"),
            R"({"status":"ok","rule":{"minSensitivePaths":3,"minNotFound":50,"minNotFoundShare":0.5},)"
            R"("clients":5,"items":[)"
            R"({"client":"10.0.0.3","requests":60,"notFound":50,"sensitivePaths":0,"attacks":0,)"
            R"("linesSeen":50,"lines":[]},)"
            R"({"client":"10.0.0.10","requests":13,"notFound":10,"sensitivePaths":3,"attacks":0,)"
            R"("linesSeen":13,"lines":[]}]})");
  // The total of 13 is 3 + 4 + 3 + 3 over all clients, including those cut from the scanner list.
  // Three files have four requests each, and the text order leaves /web.config out.
  EXPECT_EQ(ch.Of("sensitiveFiles"),
            R"({"status":"ok","requests":13,"served2xx":0,"items":[)"
            R"({"url":"/.env","requests":4,"served2xx":0,"notFound":0,"linesSeen":4,"lines":[]},)"
            R"({"url":"/.git/config","requests":4,"served2xx":0,"notFound":0,"linesSeen":4,"lines":[]}]})");
}

// Both clients reach ten failures within ten minutes, so only the ratio separates them: 10
// failures to 1 success is not more than ten, 11 to 1 is.
TEST(SecurityChapter, LoginAttacksNeedMoreThanTenFailuresPerSuccess) {
  Records r;
  for (const auto& [client, failures] : {std::pair{"10.0.0.1", 10}, std::pair{"10.0.0.2", 11}}) {
    for (int i = 0; i < failures; ++i) {
      r.Add({.time = 36000 + i, .status = 401, .method = kMethodPost, .stem = "/login", .clientIp = client});
    }
    // The redirect answering a login POST is what counts as the success. At 100 seconds after the
    // first failure it falls in the same ten minutes.
    r.Add({.time = 36100, .status = 302, .method = kMethodPost, .stem = "/login", .clientIp = client});
  }
  ChapterBuild b(r.Finished());
  const test::Chapter ch = Security(b);
  // Without user names there is no "users" list.
  EXPECT_EQ(ch.Of("loginAttacks"),
            R"({"status":"ok","rule":{"minFailedIn10Minutes":10,"failuresPerSuccess":10},"clients":1,"items":[)"
            R"({"client":"10.0.0.2","requests":12,"loginPosts":12,"failedSignIns":11,"failedIn10Minutes":11,)"
            R"("succeededIn10Minutes":1,"linesSeen":11,"lines":[]}]})");

  Records users;
  users.Add({.status = 401, .stem = "/api", .clientIp = "10.0.0.1", .userName = "bob"}, 2);
  users.Add({.stem = "/api", .clientIp = "10.0.0.1", .userName = "alice"}, 5);
  ChapterBuild withUsers(users.Finished());
  // Find points into the chapter, which is a temporary here, so it has to be turned into text
  // within this same expression. Bob is listed for two 401s on /api without any login POST; alice
  // has no failure and is left out.
  EXPECT_EQ(JsonToText(*Security(withUsers).At("loginAttacks").Find("users")),
            R"([{"user":"bob","requests":2,"failures401":2,"linesSeen":2,"lines":[]}])");
}

// One SQL injection, one path traversal and one harmless search go to the same URL. Attack figures
// count two of them, while the client's "requests" counts all three.
TEST(SecurityChapter, AttackPatternsAndAgents) {
  struct Case {
    std::string client, agent;
    const char* tail;  // the members after "urls"
  };
  // The second case has neither client nor agent. Its tail is just the closing brace, because the
  // lists for missing fields are omitted rather than written empty.
  const Case cases[] = {
      {"198.51.100.7", "sqlmap/1.7.2#stable",
       R"(,"clients":[{"client":"198.51.100.7","attacks":2,"requests":3}],)"
       R"("agents":[{"agent":"sqlmap/1.7.2#stable","kind":"scanner","attacks":2}]})"},
      {"", "", "}"},
  };
  for (const Case& c : cases) {
    Records r;
    r.Add({.stem = "/search", .query = "q=1'+union+select+password+from+users", .clientIp = c.client,
           .userAgent = c.agent});
    r.Add({.stem = "/search", .query = "file=../../../etc/passwd", .clientIp = c.client, .userAgent = c.agent});
    r.Add({.stem = "/search", .query = "q=shoes", .clientIp = c.client, .userAgent = c.agent});
    ChapterBuild b(r.Finished());
    const test::Chapter ch = Security(b);
    EXPECT_EQ(ch.Of("attackPatterns"),
              std::string(R"({"status":"ok","lines":2,"byKind":{"sql":1,"xss":0,"traversal":1,"command":0},)") +
                  R"("urls":[{"url":"/search","requests":2,"kinds":["sql","traversal"],"linesSeen":2,"lines":[]}])" +
                  c.tail);
    if (c.agent.empty()) {
      // The delimiter j is needed because the field name ends in a parenthesis followed by a
      // quote, which would close a plain raw string early.
      EXPECT_EQ(ch.Of("suspiciousAgents"),
                R"j({"status":"skipped","reason":"missingField","field":"cs(User-Agent)"})j");
    }
  }
}

TEST(SecurityChapter, SuspiciousAgentsUnusualMethodsAdminPathsAndHighRate) {
  Records r;
  r.Add({.stem = "/a", .userAgent = "sqlmap/1.7.2#stable"}, 3);
  r.Add({.status = 404, .stem = "/a", .userAgent = "Mozilla/5.0"}, 2);
  r.Add({.stem = "/a", .userAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0 Safari/537.36"});
  r.Add({.method = kMethodOptions, .stem = "/options-only"}, 3);
  r.Add({.method = kMethodPut, .stem = "/res"}, 2);
  r.Add({.method = kMethodDelete, .stem = "/res"});
  r.Add({.method = kMethodPatch, .stem = "/res"});
  r.Add({.method = kMethodOther, .stem = "/res"});
  r.Add({.stem = "/admin/users"});
  r.Add({.status = 404, .stem = "/admin/users"});
  r.Add({.status = 401, .stem = "/admin/users"});
  // Integer division puts ten requests in each second, so 300 of them fill 12:00:00 to 12:00:29
  // and stay within one minute. The next client sends one fewer and must miss the threshold of
  // 300.
  for (int i = 0; i < 300; ++i) r.Add({.time = 43200 + i / 10, .stem = "/", .clientIp = "10.0.0.1"});
  for (int i = 0; i < 299; ++i) r.Add({.time = 43200 + i / 10, .stem = "/", .clientIp = "10.0.0.2"});
  ChapterBuild b(r.Finished());
  const test::Chapter ch = Security(b);
  // The 610 requests without an agent are 8 with unusual methods, 3 to the admin path and 599 from
  // the two fast clients. Records added to this test without a userAgent change that sum. The full
  // browser agent is not listed, the bare "Mozilla/5.0" is.
  EXPECT_EQ(ch.Of("suspiciousAgents"),
            R"({"status":"ok","emptyAgentRequests":610,"items":[)"
            R"({"agent":"sqlmap/1.7.2#stable","kind":"scanner","name":"sqlmap","minimal":false,"requests":3,)"
            R"("errors4xx":0},{"agent":"Mozilla/5.0","kind":"other","minimal":true,"requests":2,"errors4xx":2}]})");
  // OPTIONS counts among the requests, but a URL asked only with it is not
  // unusual.
  EXPECT_EQ(ch.Of("unusualMethods"),
            R"({"status":"ok","requests":{"PUT":2,"DELETE":1,"PATCH":1,"OPTIONS":3,"other":1},)"
            R"("items":[{"url":"/res","other":1,"put":2,"delete":1,"patch":1}]})");
  EXPECT_EQ(ch.Of("adminPaths"),
            R"({"status":"partial","requests":3,"notes":["originPerUrlNotTracked"],"items":[)"
            R"({"url":"/admin/users","requests":3,"served2xx":1,"notFound":1,"unauthorized":1}]})");
  EXPECT_EQ(ch.Of("highRate"),
            R"({"status":"ok","thresholdPerMinute":300,"clients":1,"approximate":true,"items":[)"
            R"({"client":"10.0.0.1","peakPerMinute":300,"requests":300}]})");
}

TEST(SecurityChapter, CardNumbersAndSecretsNeverAppearWhole) {
  Records r;
  // Keeps a sample line per finding, so the masking is also checked inside the raw text of log
  // lines.
  r.analysis.keepLineText = 1;
  r.Add({.status = 404, .stem = "/pay/4111111111111111", .clientIp = "10.0.0.1", .userName = "alice"});
  r.Add({.stem = "/checkout", .query = "card=5555555555554444&token=abcSecret99&step=2", .clientIp = "10.0.0.1"});
  r.Add({.stem = "/checkout", .query = "password=Hunter2secret", .clientIp = "10.0.0.2"});
  // A masked number leaves runs of six and four digits, too short to match.
  const std::regex wholeNumber("[0-9]{13,19}");
  const std::regex schema(R"("schema":"[0-9a-f]{16}")");
  // Card numbers and secret values must be hidden under both settings; only the user name depends
  // on the option.
  for (const bool masked : {false, true}) {
    ChapterBuild b(r.Finished());
    b.options.masked = masked;
    const test::Chapter ch = Security(b);
    const std::string cards = ch.Of("cardNumbers");
    EXPECT_TRUE(cards.starts_with(R"({"status":"ok","lines":2,"urls":2,"pci":{"v4":"3.5.1","v321":"3.4"},"items":[)"
                                  R"({"url":"/checkout","cardNumber":"555555******4444","requests":1,"linesSeen":1,)"))
        << cards;
    // The card number in the path is replaced by {id} in the URL, so it cannot leak through that
    // member either.
    EXPECT_NE(cards.find(R"({"url":"/pay/{id}","cardNumber":"411111******1111","requests":1,"linesSeen":1,)"),
              std::string::npos)
        << cards;
    const std::string secrets = ch.Of("secrets");
    EXPECT_TRUE(secrets.starts_with(R"({"status":"ok","lines":2,"locations":2,"items":[)"
                                    R"({"url":"/checkout","parameter":"password","secretValue":"********",)"
                                    R"("requests":1,"linesSeen":1,"lines":[{)"))
        << secrets;
    EXPECT_NE(secrets.find(R"({"url":"/checkout","parameter":"token","secretValue":"********","requests":1,)"),
              std::string::npos);
    // A schema id is 16 hexadecimal digits (in these records all decimal
    // ones), not a number from the log.
    const std::string all = std::regex_replace(JsonToText(ch.analyses), schema, "");
    EXPECT_FALSE(std::regex_search(all, wholeNumber)) << all;
    for (const char* secret : {"abcSecret99", "Hunter2secret"}) EXPECT_EQ(all.find(secret), std::string::npos);
    // The sample lines of the report still show where the number stood.
    EXPECT_NE(all.find("/pay/411111******1111"), std::string::npos);
    // Compares two truth values: the name must be absent when masked and present when not, so
    // masking too much without the option fails as well.
    EXPECT_EQ(all.find("alice") == std::string::npos, masked);
  }
}

}  // namespace
}  // namespace tarv
