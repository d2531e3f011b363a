/*
 * Checks the parser for space-separated access logs and the helpers it is built on: splitting the
 * request line, decoding the bracketed time and converting response times to milliseconds. The
 * format decides which optional parts a line has, namely a leading host token, quoted referer and
 * user agent, and a trailing response time. A dash leaves a field absent, whereas a line that
 * breaks the layout is rejected and counted as bad. The last test detects the format of real
 * server logs and compares each record with the request behind it.
 */
#include "logs/formats/ncsa_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "logs/formats/access_log_detect.h"
#include "tests/logs/formats/line_parser_harness.h"
#include "tests/logs/formats/server_log_fixtures.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::Has;
using test::LineParserHarness;
using test::Text;

const std::string kTime = "[10/Oct/2000:13:55:36 -0700]";
// Must stay below kTime: globals in one source file are initialized in order of definition, and
// this one copies that text.
const std::string kCommonLine = "127.0.0.1 - frank " + kTime + R"( "GET /apache_pb.gif HTTP/1.0" 200 2326)";

// trailingTime is 0 for no response time column, 1 for seconds and 2 for microseconds.
LineParserHarness Harness(bool vhostFirst, bool combined, uint8_t trailingTime) {
  return LineParserHarness(ParseNcsaLine, BuildNcsaFormat(vhostFirst, combined, trailingTime));
}

TEST(ParseNcsaLine, CommonLineGivesEveryField) {
  LineParserHarness harness = Harness(false, false, 0);
  std::optional<LogRecord> r = harness.Parse(kCommonLine, 4096);
  ASSERT_TRUE(r);
  EXPECT_EQ(Text(r->clientIp), "127.0.0.1");
  EXPECT_EQ(Text(r->userName), "frank");
  EXPECT_EQ(r->date, 20001010);
  EXPECT_EQ(r->time, 75336);  // 20:55:36 UTC
  EXPECT_EQ(r->method, kMethodGet);
  EXPECT_EQ(Text(r->uriStem), "/apache_pb.gif");
  EXPECT_TRUE(r->uriQuery.empty());
  EXPECT_EQ(Text(r->protocolVersion), "HTTP/1.0");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->bytesSent, 2326u);
  EXPECT_EQ(r->hasBytesSent, 1);
  EXPECT_TRUE(r->referer.empty() && r->userAgent.empty());
  EXPECT_EQ(Text(r->client), "127.0.0.1");
  // Zero is the hash of a record without a client, as the test with dashes shows, so a real
  // address must give something else.
  EXPECT_NE(r->clientHash, 0u);
  EXPECT_FALSE(r->hasTimeTaken);
  const uint32_t mask = (1u << kFieldDate) | (1u << kFieldTime) | (1u << kFieldStatus) |
                        (1u << kFieldClientIp) | (1u << kFieldUserName) | (1u << kFieldMethod) |
                        (1u << kFieldUriStem) | (1u << kFieldProtocolVersion) | (1u << kFieldBytesSent);
  EXPECT_EQ(r->fieldMask, mask);
  EXPECT_EQ(Text(r->line), kCommonLine);
  // The harness raises linesRead before it calls the parser, which is why the first line is number
  // 1 and not 0.
  EXPECT_EQ(r->lineNumber, 1u);
  EXPECT_EQ(r->offset, 4096u);
  EXPECT_EQ(r->schemaId, harness.format().schemaId);
  EXPECT_EQ(r->columns, &harness.format().columnNames);
}

// Only the time and the three-digit status are real values here; the line is still accepted, with
// the remaining bits clear.
TEST(ParseNcsaLine, DashesLeaveValuesAbsent) {
  LineParserHarness harness = Harness(false, true, 1);
  const std::string line = "- - - " + kTime + R"( "-" 304 - "-" "-" -)";
  std::optional<LogRecord> r = harness.Parse(line);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fieldMask, (1u << kFieldDate) | (1u << kFieldTime) | (1u << kFieldStatus));
  EXPECT_EQ(r->method, kMethodOther);
  EXPECT_EQ(r->hasBytesSent, 0);
  EXPECT_EQ(r->hasTimeTaken, 0);
  EXPECT_TRUE(r->client.empty());
  EXPECT_EQ(r->clientHash, 0u);
}

// The method ends at the first space, and the text after the last space is the version only if it
// starts with HTTP/. What lies between is the URL, so "/a b" keeps its space and a bare HTTP stays
// in the stem. The URL is cut at its first question mark: /x?a=1?b=2 gives the query a=1?b=2.
// Without any space the whole text counts as the method, so "/search?q=1" yields no stem.
TEST(SplitRequestLine, TakesMethodUrlAndVersionApart) {
  const struct {
    const char* request;
    int method;
    const char* stem;
    const char* query;
    const char* version;
  } cases[] = {
      {"GET", kMethodGet, "", "", ""},
      {"GET /a b HTTP/1.1", kMethodGet, "/a b", "", "HTTP/1.1"},
      {"GET /a b", kMethodGet, "/a b", "", ""},
      {"get /x HTTP/1.1", kMethodOther, "/x", "", "HTTP/1.1"},
      {"GET /search?q=a%20b HTTP/1.1", kMethodGet, "/search", "q=a%20b", "HTTP/1.1"},
      {"/search?q=1", kMethodOther, "", "", ""},
      {"POST /x?a=1?b=2 HTTP/2.0", kMethodPost, "/x", "a=1?b=2", "HTTP/2.0"},
      {"GET /? HTTP/1.1", kMethodGet, "/", "", "HTTP/1.1"},
      {"GET ?only HTTP/1.1", kMethodGet, "", "only", "HTTP/1.1"},
      {"GET /x HTTP/", kMethodGet, "/x", "", "HTTP/"},
      {"GET /x HTTP", kMethodGet, "/x HTTP", "", ""},
      {"PROPFIND  HTTP/1.1", kMethodOther, "", "", "HTTP/1.1"},
  };
  for (const auto& c : cases) {
    LogRecord record;
    // The record's slices point into this copy, so it has to live until the checks below are done.
    std::string request = c.request;
    SplitRequestLine(record, Slice{request.data(), request.size()});
    EXPECT_EQ(record.method, c.method) << c.request;
    // An unknown method still sets the bit with kMethodOther; only a request line that is a lone
    // dash leaves it clear.
    EXPECT_TRUE(Has(record, kFieldMethod)) << c.request;
    EXPECT_EQ(Text(record.uriStem), c.stem) << c.request;
    EXPECT_EQ(Has(record, kFieldUriStem), *c.stem != 0) << c.request;
    EXPECT_EQ(Text(record.uriQuery), c.query) << c.request;
    EXPECT_EQ(Has(record, kFieldUriQuery), *c.query != 0) << c.request;
    EXPECT_EQ(Text(record.protocolVersion), c.version) << c.request;
    EXPECT_EQ(Has(record, kFieldProtocolVersion), *c.version != 0) << c.request;
  }
}

TEST(ParseNcsaLine, RequestLineOfDashHasNoMethod) {
  LineParserHarness harness = Harness(false, false, 0);
  const std::string line = "10.0.0.1 - - " + kTime + R"( "-" 400 0)";
  std::optional<LogRecord> r = harness.Parse(line);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, kMethodOther);
  EXPECT_FALSE(Has(*r, kFieldMethod) || Has(*r, kFieldUriStem) || Has(*r, kFieldProtocolVersion));
}

// The token is cut at its last colon, so [::1]:443 keeps the colons of its address. Site and port
// are independent: ":80" has a port but no site, and "host:" the reverse. A port above the range
// is held at 65535, and -1 means none.
TEST(ParseNcsaLine, VhostTokenGivesSiteAndPort) {
  const struct {
    const char* vhost;
    const char* site;
    int32_t port;
  } cases[] = {
      {"shop1:8080", "shop1", 8080},
      {"[::1]:443", "[::1]", 443},
      {"noport", "noport", -1},
      {"host:", "host", -1},
      {"host:99999", "host", 65535},
      {"-", "", -1},
      {":80", "", 80},
      {"-:80", "", 80},
  };
  for (const auto& c : cases) {
    LineParserHarness harness = Harness(true, true, 0);
    std::string line =
        std::string(c.vhost) + " 10.0.0.1 - - " + kTime + R"( "GET / HTTP/1.1" 200 5 "-" "ua")";
    std::optional<LogRecord> r = harness.Parse(line);
    ASSERT_TRUE(r) << c.vhost;
    EXPECT_EQ(Text(r->siteName), c.site) << c.vhost;
    EXPECT_EQ(Has(*r, kFieldSiteName), *c.site != 0) << c.vhost;
    EXPECT_EQ(r->port, c.port) << c.vhost;
    EXPECT_EQ(Has(*r, kFieldPort), c.port >= 0) << c.vhost;
    EXPECT_EQ(Text(r->userAgent), "ua");
  }
}

// Both conversions round half up to whole milliseconds: 0.0035 s gives 4 and 0.0034 s gives 3,
// while 1499 us gives 1 and 1500 us gives 2. Reading stops at the first character that does not
// fit, but at least one digit must come first, so "2." is valid and ".5" is not. Seconds too large
// for the multiplication by 1000 end at UINT64_MAX. A result of 0, as for 499 us, is a value and
// differs from no value.
TEST(ResponseTime, SecondsAndMicrosecondsBecomeMilliseconds) {
  const struct {
    const char* text;
    bool micros;
    bool has;
    uint64_t ms;
  } cases[] = {
      {"0.0035", false, true, 4},
      {"0.0034", false, true, 3},
      {"0.0039", false, true, 4},
      {"1.5", false, true, 1500},
      {"0.05", false, true, 50},
      {"2", false, true, 2000},
      {"2.", false, true, 2000},
      {"0.123abc", false, true, 123},
      {"-", false, false, 0},
      {".5", false, false, 0},
      {"9999999999999999999", false, true, UINT64_MAX},
      {"1499", true, true, 1},
      {"1500", true, true, 2},
      {"499", true, true, 0},
      {"9999999999999999999", true, true, 10000000000000000},
      {"-", true, false, 0},
  };
  for (const auto& c : cases) {
    Slice value{c.text, std::strlen(c.text)};
    std::optional<uint64_t> ms = c.micros ? MicrosToMs(value) : SecondsToMs(value);
    EXPECT_EQ(ms.has_value(), c.has) << c.text;
    // Reads the value only when one was expected and returned; a mismatch has already been
    // reported above.
    if (ms && c.has) {
      EXPECT_EQ(*ms, c.ms) << c.text;
    }
  }
}

// The column may be missing even when the format expects it, and text after it is ignored. If the
// format does not expect it, an extra value is accepted but not read. timeTaken is 0 whenever the
// value is absent, so hasTimeTaken is what tells that from a real 0.
TEST(ParseNcsaLine, TrailingResponseTimeColumn) {
  const std::string combined = "1.2.3.4 - - " + kTime + R"( "GET / HTTP/1.1" 200 5 "-" "ua")";
  const std::string common = "1.2.3.4 - - " + kTime + R"( "GET / HTTP/1.1" 200 5)";
  const struct {
    std::string line;
    bool combined;
    uint8_t trailing;
    bool has;
    uint64_t ms;
  } cases[] = {
      {combined + " 0.250", true, 1, true, 250}, {combined + " 1520", true, 2, true, 2},
      {combined + " -", true, 1, false, 0},      {combined, true, 1, false, 0},
      {common + " 0.004", false, 1, true, 4},    {common + " 3000 extra", false, 2, true, 3},
      {common + " 0.004", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    LineParserHarness harness = Harness(false, c.combined, c.trailing);
    std::optional<LogRecord> r = harness.Parse(c.line);
    ASSERT_TRUE(r) << c.line;
    EXPECT_EQ(r->hasTimeTaken != 0, c.has) << c.line;
    EXPECT_EQ(r->timeTaken, c.ms) << c.line;
    EXPECT_EQ(Has(*r, kFieldTimeTaken), c.has) << c.line;
  }
}

// A backslash takes the next character with it, so a quote ends the value only outside such a
// pair. In the user agent the first two backslashes form a pair and the third covers the quote.
// The slices keep the backslashes.
TEST(ParseNcsaLine, EscapedQuotesStayInsideTheirValue) {
  LineParserHarness harness = Harness(false, true, 0);
  const std::string line = "1.2.3.4 - - " + kTime + R"( "GET /a\"b?c=\\ HTTP/1.1" 200 5 "r\"ef" "ag\\\"ent")";
  std::optional<LogRecord> r = harness.Parse(line);
  ASSERT_TRUE(r);
  EXPECT_EQ(Text(r->uriStem), R"(/a\"b)");
  EXPECT_EQ(Text(r->uriQuery), R"(c=\\)");
  EXPECT_EQ(Text(r->referer), R"(r\"ef)");
  EXPECT_EQ(Text(r->userAgent), R"(ag\\\"ent)");
}

// The layout is strict: one space between parts, a status of exactly three digits, a byte column
// after it, and quotes that close. The combined format needs both quoted values, so an unquoted
// dash for the referer fails, as does text touching the last quote. In the final row the address
// is taken for the host token, which shifts the rest by one place, and the time is not where it is
// expected.
TEST(ParseNcsaLine, MalformedLinesAreRejected) {
  // Carries a space on both sides, so a row that writes its own request line has to supply them
  // itself.
  const std::string request = R"( "GET / HTTP/1.1" )";
  const struct {
    bool vhostFirst;
    bool combined;
    std::string line;
  } cases[] = {
      {false, false, "1.2.3.4 - - " + kTime + request + "2000 5"},
      {false, false, "1.2.3.4 - - " + kTime + request + "20x 5"},
      {false, false, "1.2.3.4 - - " + kTime + request + "20 5"},
      {false, false, "1.2.3.4 - - " + kTime + request + "200"},
      {false, false, "1.2.3.4 - - " + kTime + request + "200 "},
      {false, false, "1.2.3.4 - - " + kTime + R"("GET / HTTP/1.1" 200 5)"},
      {false, false, "1.2.3.4 - - " + kTime + R"( "GET / HTTP/1.1 200 5)"},
      {false, false, "1.2.3.4 - - " + kTime + R"( "GET / HTTP/1.1"200 5)"},
      {false, false, "1.2.3.4 - - " + kTime + R"( GET / HTTP/1.1" 200 5)"},
      {false, false, "1.2.3.4  - - " + kTime + request + "200 5"},
      {false, false, "1.2.3.4 -  - " + kTime + request + "200 5"},
      {false, false, "1.2.3.4 - - [10/oct/2000:13:55:36 -0700]" + request + "200 5"},
      {false, false, "1.2.3.4 - - [10/Oct/2000:24:55:36 -0700]" + request + "200 5"},
      {false, false, "1.2.3.4 - - [10/Oct/2000:13:55:36 -0700"},
      {false, false, "1.2.3.4 - -"},
      {false, false, "1.2.3.4"},
      {false, false, "{\"status\":200}"},
      {false, true, "1.2.3.4 - - " + kTime + request + "200 5"},
      {false, true, "1.2.3.4 - - " + kTime + request + "200 5 \"-\""},
      {false, true, "1.2.3.4 - - " + kTime + request + "200 5 \"-\" \"ua"},
      {false, true, "1.2.3.4 - - " + kTime + request + "200 5 \"-\"\"ua\""},
      {false, true, "1.2.3.4 - - " + kTime + request + "200 5 \"-\" \"ua\"x"},
      {false, true, "1.2.3.4 - - " + kTime + request + "200 5 - \"ua\""},
      {true, true, " 1.2.3.4 - - " + kTime + request + "200 5 \"-\" \"ua\""},
      {true, true, "1.2.3.4 - - " + kTime + request + "200 5 \"-\" \"ua\""},
  };
  for (const auto& c : cases) {
    LineParserHarness harness = Harness(c.vhostFirst, c.combined, 0);
    EXPECT_FALSE(harness.Parse(c.line)) << c.line;
    EXPECT_EQ(harness.analysis().lines, 1u) << c.line;
    EXPECT_EQ(harness.analysis().badLines, 1u) << c.line;
    // A rejected line must not leave a half-filled record in the batch.
    EXPECT_EQ(harness.state().count, 0u) << c.line;
  }
}

TEST(ParseTimeLocal, DecodesThroughTheOneEntryCache) {
  auto state = std::make_unique<ParseState>(nullptr);
  uint32_t date = 0, seconds = 0;
  // No length is passed, so the caller must guarantee 28 readable characters.
  ASSERT_TRUE(ParseTimeLocal(*state, kTime.data(), date, seconds));
  EXPECT_EQ(date, 20001010u);
  EXPECT_EQ(seconds, 75336u);
  // The cached text is compared by length because it is a fixed run of 28 characters, brackets
  // included.
  EXPECT_EQ(std::string(state->cachedTimestamp, 28), kTime);

  // A filled entry answers for its text without decoding it again.
  state->cachedDate = 19991231;
  ASSERT_TRUE(ParseTimeLocal(*state, kTime.data(), date, seconds));
  EXPECT_EQ(date, 19991231u);

  // A failed decode keeps the entry; a new text replaces it.
  const std::string bad = "[10/Oct/2000:13:55:36 +2400]";
  EXPECT_FALSE(ParseTimeLocal(*state, bad.data(), date, seconds));
  EXPECT_EQ(std::string(state->cachedTimestamp, 28), kTime);
  const std::string next = "[01/Jan/2024:00:30:00 +0100]";
  ASSERT_TRUE(ParseTimeLocal(*state, next.data(), date, seconds));
  // 00:30 at +0100 is 23:30 UTC on the day before, so the date falls back across the year and the
  // seconds are 84600.
  EXPECT_EQ(date, 20231231u);
  EXPECT_EQ(seconds, 84600u);
  EXPECT_EQ(std::string(state->cachedTimestamp, 28), next);
}

// Of i from 0 to 39, 14 are divisible by 3 and add a garbage line, and 6 are divisible by 7 and
// add an empty one. Empty lines count only in linesRead: 40 + 14 = 54 lines, and 54 + 6 = 60 read.
TEST(ParseNcsaLine, BadLinesAreCountedAndTheRestOfTheFileIsRead) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += kCommonLine + "\n";
    if (i % 3 == 0) text += "garbage line " + std::to_string(i) + "\r\n";
    if (i % 7 == 0) text += "\n";
  }
  LineParserHarness harness = Harness(false, false, 0);
  harness.ParseText(text);
  const Analysis& a = harness.analysis();
  EXPECT_EQ(a.badLines, 14u);
  EXPECT_EQ(a.lines, 54u);
  EXPECT_EQ(a.statusCounts[200], 40u);
  EXPECT_EQ(a.linesRead, 60u);
  // ParseText hands the batch to the analysis at the end, which empties it; before that the status
  // counts could lack the last records.
  EXPECT_EQ(harness.state().count, 0u);
}

// Every line real nginx and Apache servers wrote, in each access-log shape,
// gives the record of the request that made it.
TEST(ServerLogs, EveryLineMatchesItsRequest) {
  using test::Escaping;
  using test::LogShape;
  const struct {
    const char* folder;
    const char* file;
    LogShape shape;
  } logs[] = {
      {"logs/nginx", "common.log", {Escaping::kNginx}},
      {"logs/nginx", "common_request_time.log", {Escaping::kNginx, false, false, true, false, true, true}},
      {"logs/nginx", "combined.log", {Escaping::kNginx, false, true}},
      {"logs/nginx", "combined_request_time.log", {Escaping::kNginx, false, true, true, false, true, true}},
      {"logs/nginx", "vhost_combined.log", {Escaping::kNginx, false, true}},
      {"logs/apache", "common.log", {Escaping::kApache, true}},
      {"logs/apache", "combined.log", {Escaping::kApache, true, true}},
      {"logs/apache",
       "combined_request_time_us.log",
       {Escaping::kApache, true, true, true, false, true, true}},
      {"logs/apache", "vhost_combined.log", {Escaping::kApache, true, true}},
  };
  for (const auto& log : logs) {
    const std::string name = std::string(log.folder) + "/" + log.file;
    const std::string text = test::ReadFile(test::TestData(name));
    LineFormat format;
    // The format comes from the text itself, so a log detected as the wrong shape fails in the
    // comparison that follows.
    ASSERT_TRUE(DetectAccessLog(text, format)) << name;
    LineParserHarness harness(ParseNcsaLine, format);
    const std::vector<std::string> lines = test::SplitLines(text);
    std::vector<LogRecord> records =
        test::ExpectLogMatchesRequests(harness, log.folder, name, lines, log.shape);
    if (!format.vhostFirst) continue;
    std::vector<test::SentRequest> sent = test::ReadSentRequests(log.folder);
    for (size_t i = 0; i < records.size(); ++i) {
      // Apache names the server; nginx the Host the request sent, or its
      // server_name when it refused the request before reading it.
      std::string site = "www.example.test";
      // The port is cut off the Host value; without a colon, find returns npos and substr keeps
      // the whole name.
      if (!log.shape.apache && sent[i].status != 400) site = sent[i].host.substr(0, sent[i].host.find(':'));
      EXPECT_EQ(Text(records[i].siteName), site) << name << ":" << i + 1;
      // For nginx the port is compared with the first record's, so the test does not depend on
      // which port the server listened on.
      EXPECT_EQ(records[i].port, log.shape.apache ? 80 : records[0].port) << name << ":" << i + 1;
      // Without this, a log in which no line gave a port would pass the comparison above, with -1
      // equal to -1.
      EXPECT_GT(records[i].port, 0);
    }
  }
}

}  // namespace
}  // namespace tarv
