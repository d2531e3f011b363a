/*
 * Checks how one JSON object per line becomes a LogRecord, and how ISO timestamps are brought to
 * UTC. A line needs a time that decodes and a usable status, or it is counted as bad; other values
 * that are missing or odd just leave their bit in fieldMask clear. Text fields are slices into the
 * line, so the line has to stay alive while a record is read. The last test joins detection and
 * parsing on logs from a real server and compares two layouts of the same requests.
 */
#include "logs/formats/json_lines_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "logs/formats/json_lines_detect.h"
#include "tests/logs/formats/line_parser_harness.h"
#include "tests/logs/formats/server_log_fixtures.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::Has;
using test::LineParserHarness;
using test::Text;

// The format names three keys while the tests use many more: fields are found by the keys of the
// line itself, and the format supplies the schema id and column names put in the record.
LineParserHarness Harness() {
  return LineParserHarness(ParseJsonLine, BuildJsonFormat({"time_local", "status", "request"}));
}

TEST(ParseJsonLine, ReadsTheKeysOfALine) {
  LineParserHarness harness = Harness();
  const std::string line =
      R"({"time_local":"10/Oct/2000:13:55:36 -0700","status":"200","request":"GET /a?b=1 HTTP/1.1",)"
      R"("request_time":0.123,"remote_addr":"10.0.0.9","remote_user":"bob","http_referer":"https://r.test/",)"
      R"("http_user_agent":"UA \"q\"","host":"www.test","server_name":"site","hostname":"web01",)"
      R"("server_addr":"10.0.0.1","server_port":"8443","body_bytes_sent":512,"request_length":"77"})";
  std::optional<LogRecord> r = harness.Parse(line, 99);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->date, 20001010);
  // 13:55:36 at -0700 is 20:55:36 UTC, and 20 * 3600 + 55 * 60 + 36 = 75336.
  EXPECT_EQ(r->time, 75336);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->method, kMethodGet);
  EXPECT_EQ(Text(r->uriStem), "/a");
  EXPECT_EQ(Text(r->uriQuery), "b=1");
  EXPECT_EQ(Text(r->protocolVersion), "HTTP/1.1");
  EXPECT_EQ(r->timeTaken, 123u);
  EXPECT_EQ(r->hasTimeTaken, 1);
  EXPECT_EQ(Text(r->clientIp), "10.0.0.9");
  EXPECT_EQ(Text(r->client), "10.0.0.9");
  EXPECT_EQ(Text(r->userName), "bob");
  EXPECT_EQ(Text(r->referer), "https://r.test/");
  // The value is a slice of the line, so its escapes stay as written.
  EXPECT_EQ(Text(r->userAgent), R"(UA \"q\")");
  EXPECT_EQ(Text(r->host), "www.test");
  EXPECT_EQ(Text(r->siteName), "site");
  EXPECT_EQ(Text(r->computerName), "web01");
  EXPECT_EQ(Text(r->serverIp), "10.0.0.1");
  EXPECT_EQ(r->port, 8443);
  EXPECT_EQ(r->bytesSent, 512u);
  EXPECT_EQ(r->bytesReceived, 77u);
  EXPECT_EQ(r->hasBytesReceived, 1);
  // Starts from a mask with every field's bit set and takes off the three fields this line lacks.
  // A new field must be added to the line or subtracted here.
  EXPECT_EQ(r->fieldMask, (1u << kFieldCount) - 1 - (1u << kFieldSubstatus) - (1u << kFieldWin32Status) -
                              (1u << kFieldForwardedFor));
  EXPECT_EQ(Text(r->line), line);
  EXPECT_EQ(r->offset, 99u);
  EXPECT_EQ(r->schemaId, harness.format().schemaId);
  // The pointers are compared, not the contents: the record borrows the format's list and may not
  // use it after the harness is gone.
  EXPECT_EQ(r->columns, &harness.format().columnNames);
}

// A bare time must be exactly 26 characters, so one character less or a stray bracket fails. In
// the bracketed form the closing bracket must be the 28th character, and text after it is ignored.
// Month names are case-sensitive.
TEST(ParseJsonLine, TimeLocalForms) {
  const struct {
    const char* value;
    bool read;
  } cases[] = {
      {"10/Oct/2000:13:55:36 -0700", true},
      {"[10/Oct/2000:13:55:36 -0700]", true},
      {"[10/Oct/2000:13:55:36 -0700] and more", true},
      {"10/Oct/2000:13:55:36 -070", false},
      {"[10/Oct/2000:13:55:36 -0700", false},
      {"[10/Oct/2000:13:55:36 -070]", false},
      {"10/oct/2000:13:55:36 -0700", false},
      {"10/Oct/2000:13:55:36 -0700]", false},
  };
  for (const auto& c : cases) {
    LineParserHarness harness = Harness();
    const std::string line = std::string(R"({"time_local":")") + c.value + R"(","status":"200"})";
    std::optional<LogRecord> r = harness.Parse(line);
    EXPECT_EQ(r.has_value(), c.read) << c.value;
    if (r) {
      EXPECT_EQ(r->date, 20001010) << c.value;
      EXPECT_EQ(r->time, 75336) << c.value;
    }
  }
}

// A zone counts only as sign, hh:mm directly after the seconds; with a fraction before it or a
// one-digit hour it is ignored and the time is taken as UTC. Applying it can change the date:
// 00:30 at +01:00 is 23:30 on 29 February, 84600 seconds, and 23:30 at -01:30 is 01:00 the next
// day, 3600. Second 60 is read as 59, giving 84659. Separators are not checked, and a shift to
// before year 0 fails.
TEST(DecodeIsoTime, TakesTheZoneOnlyInItsFullForm) {
  const struct {
    const char* text;
    bool ok;
    uint32_t date;
    uint32_t seconds;
  } cases[] = {
      {"2024-03-01T00:30:00+01:00", true, 20240229, 84600},
      {"2024-03-01T00:30:00.123+01:00", true, 20240301, 1800},
      {"2024-03-01T00:30:00Z", true, 20240301, 1800},
      {"2024-03-01T00:30:00", true, 20240301, 1800},
      {"2024-03-01T23:30:00-01:30", true, 20240302, 3600},
      {"2024/03/01 23:30:60+00:00", true, 20240301, 84659},
      {"2024-03-01T00:30:00+1:00", true, 20240301, 1800},
      {"2024-03-01T00:30:0", false, 0, 0},
      {"2024-03-01T0x:30:00", false, 0, 0},
      {"0000-01-01T00:30:00+01:00", false, 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t date = 0, seconds = 0;
    EXPECT_EQ(DecodeIsoTime(Slice{c.text, std::strlen(c.text)}, date, seconds), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(date, c.date) << c.text;
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

TEST(ParseJsonLine, LaterTimeKeyDecides) {
  LineParserHarness harness = Harness();
  std::optional<LogRecord> r = harness.Parse(
      R"({"time_iso8601":"2024-03-01T00:30:00+01:00","time_local":"10/Oct/2000:13:55:36 -0700","status":200})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->date, 20001010);
  r = harness.Parse(
      R"({"time_local":"10/Oct/2000:13:55:36 -0700","time_iso8601":"2024-03-01T00:30:00+01:00","status":200})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->date, 20240229);
  // A time key that does not decode leaves the earlier one's time.
  r = harness.Parse(R"({"time_local":"10/Oct/2000:13:55:36 -0700","time_iso8601":"soon","status":200})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->date, 20001010);
}

// Of uri and request_uri the later one gives the stem, unlike the fixed preference in
// BuildJsonFormat, and a repeated request_method or request also replaces the earlier one. A
// request line outranks the separate method and URI keys even when they follow it. args only fills
// a query the request line left empty: /x takes x=1, while /x?y=2 keeps y=2. The client is the
// first forwarded address, or the remote address when that value is a dash.
TEST(ParseJsonLine, KeyPrecedence) {
  const std::string head = R"({"time_local":"10/Oct/2000:13:55:36 -0700","status":200,)";
  const struct {
    // The rest of the object after head, closing brace included.
    std::string members;
    int method;
    const char* stem;
    const char* query;
    const char* client;
    uint64_t bytes;
  } cases[] = {
      {R"("request_method":"POST","request_uri":"/login?next=/"})", kMethodPost, "/login", "next=/", "", 0},
      {R"("uri":"/a","request_uri":"/b"})", kMethodOther, "/b", "", "", 0},
      {R"("request_uri":"/b","uri":"/a"})", kMethodOther, "/a", "", "", 0},
      {R"("request_method":"GET","request_method":"PUT"})", kMethodPut, "", "", "", 0},
      {R"("request":"GET /x HTTP/1.1","args":"x=1"})", kMethodGet, "/x", "x=1", "", 0},
      {R"("request":"GET /x?y=2 HTTP/1.1","args":"x=1"})", kMethodGet, "/x", "y=2", "", 0},
      {R"("request":"GET /x HTTP/1.1","request_method":"POST","request_uri":"/z"})", kMethodGet, "/x", "", "",
       0},
      {R"("request":"GET /x HTTP/1.1","request":"PUT /y HTTP/1.1"})", kMethodPut, "/y", "", "", 0},
      {R"("uri":"/p","args":"a=1","query_string":"b=2"})", kMethodOther, "/p", "b=2", "", 0},
      {R"("uri":"/p","args":"?a=1"})", kMethodOther, "/p", "?a=1", "", 0},
      {R"("bytes_sent":512,"body_bytes_sent":300})", kMethodOther, "", "", "", 512},
      {R"("remote_addr":"10.0.0.9","http_x_forwarded_for":"203.0.113.5, 10.0.0.1"})", kMethodOther, "", "",
       "203.0.113.5", 0},
      {R"("remote_addr":"10.0.0.9","http_x_forwarded_for":"-"})", kMethodOther, "", "", "10.0.0.9", 0},
      {R"("remote_addr":null,"remote_addr":"10.0.0.8"})", kMethodOther, "", "", "10.0.0.8", 0},
      {R"("remote_addr":"","remote_addr":"-","remote_addr":"10.0.0.7"})", kMethodOther, "", "", "10.0.0.7",
       0},
  };
  for (const auto& c : cases) {
    LineParserHarness harness = Harness();
    // The line needs a name: the harness deletes Parse for a temporary string, whose slices would
    // dangle.
    const std::string line = head + c.members;
    std::optional<LogRecord> r = harness.Parse(line);
    ASSERT_TRUE(r) << c.members;
    EXPECT_EQ(r->method, c.method) << c.members;
    EXPECT_EQ(Text(r->uriStem), c.stem) << c.members;
    EXPECT_EQ(Text(r->uriQuery), c.query) << c.members;
    // An empty expected query also demands a clear field bit, so absent and empty are not told
    // apart.
    EXPECT_EQ(Has(*r, kFieldUriQuery), *c.query != 0) << c.members;
    EXPECT_EQ(Text(r->client), c.client) << c.members;
    EXPECT_EQ(r->bytesSent, c.bytes) << c.members;
  }
}

TEST(ParseJsonLine, OddValuesLeaveFieldsAbsent) {
  LineParserHarness harness = Harness();
  std::optional<LogRecord> r = harness.Parse(
      R"(  {"time_local" : "10/Oct/2000:13:55:36 -0700" , "status" : 200 ,"remote_user":null,)"
      R"("http_referer":"-","server_port":"x","request_time":"-","body_bytes_sent":"abc","unknown":"v"})");
  ASSERT_TRUE(r);
  // One time key sets both the date and the time bit. Null, a dash, text in a numeric field and an
  // unknown key add none.
  EXPECT_EQ(r->fieldMask, (1u << kFieldDate) | (1u << kFieldTime) | (1u << kFieldStatus));
  EXPECT_EQ(r->port, -1);
  // A nested object's '}' ends the line's object early, so what follows is
  // not read; an array of more than one value breaks the line.
  r = harness.Parse(
      R"({"time_local":"10/Oct/2000:13:55:36 -0700","status":200,"n":{"a":1},"remote_addr":"1.2.3.4"})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->clientIp.empty());
  EXPECT_FALSE(harness.Parse(R"({"time_local":"10/Oct/2000:13:55:36 -0700","status":200,"up":[1,2]})"));
}

// Rows cover objects cut off at different points, a missing or undecodable time, and a status that
// is absent, null, a dash or four digits long. In the last two rows the backslash keeps the final
// quote from closing its string, so the brace is never reached as the object's end.
TEST(ParseJsonLine, MalformedLinesAreRejected) {
  const std::string time = R"("time_local":"10/Oct/2000:13:55:36 -0700")";
  const std::string cases[] = {
      R"(no object here)",
      "{" + time + R"(,"status":200)",
      "{" + time + R"(,"status":200,)",
      "{" + time + R"(,"status":"200)",
      "{" + time + R"(,"status)",
      "{" + time + R"(,status:200})",
      "{" + time + R"(})",
      "{" + time + R"(,"status":"-"})",
      "{" + time + R"(,"status":null})",
      "{" + time + R"(,"status":"abc"})",
      "{" + time + R"(,"status":2000})",
      R"({"time_local":"10/Oct/2000:13:55:36 -070","status":200})",
      R"({"time_iso8601":"2024-03-01","status":200})",
      R"({"status":200,"request":"GET / HTTP/1.1"})",
      R"({})",
      "{" + time + R"(,"status":200,"request":"GET \")",
      "{" + time + R"(,"status":200,"k\"})",
  };
  for (const std::string& line : cases) {
    LineParserHarness harness = Harness();
    EXPECT_FALSE(harness.Parse(line)) << line;
    // A rejected line still counts in lines, so badLines is a part of that total and not an
    // addition to it.
    EXPECT_EQ(harness.analysis().lines, 1u) << line;
    EXPECT_EQ(harness.analysis().badLines, 1u) << line;
  }
}

// Three digits are read from the front and a following non-digit is ignored, so "200x" passes,
// while 2000 among the malformed lines does not.
TEST(ParseJsonLine, StatusAsNumberOrString) {
  for (const char* status : {"200", "\"200\"", "200 ", "\"200x\""}) {
    LineParserHarness harness = Harness();
    const std::string line =
        std::string(R"({"time_local":"10/Oct/2000:13:55:36 -0700","status":)") + status + "}";
    std::optional<LogRecord> r = harness.Parse(line);
    ASSERT_TRUE(r) << status;
    EXPECT_EQ(r->status, 200) << status;
  }
}

TEST(ParseJsonLine, BadLinesAreCountedAndTheRestOfTheFileIsRead) {
  const std::string good = R"({"time_iso8601":"2024-03-01T10:20:30+01:00","status":404,"uri":"/x"})";
  std::string text;
  // A broken line follows each i divisible by 4, from 0 to 32, which makes 9 bad lines and 33 + 9
  // = 42 in all.
  for (int i = 0; i < 33; ++i) text += good + "\n" + (i % 4 == 0 ? "{\"status\":\n" : "");
  LineParserHarness harness = Harness();
  harness.ParseText(text);
  EXPECT_EQ(harness.analysis().badLines, 9u);
  EXPECT_EQ(harness.analysis().lines, 42u);
  EXPECT_EQ(harness.analysis().statusCounts[404], 33u);
}

// Every line real nginx wrote with escape=json, with time_local and a request
// line, and with time_iso8601 and the request's parts in their own keys.
TEST(ServerLogs, EveryJsonLineMatchesItsRequest) {
  using test::Escaping;
  using test::LogShape;
  const LogShape withRequest{Escaping::kNginxJson, false, true, true, true, true, true};
  const LogShape withParts{Escaping::kNginxJson, false, false, false, false, false, true};
  const std::string folder = "logs/nginx";
  // Declared outside the loop because the records' slices point into these strings and are read
  // after it. Growing the outer vector moves the inner ones without moving their strings. The
  // records' columns pointer must not be used there, as each harness ends with its pass.
  std::vector<std::vector<std::string>> lines;
  std::vector<std::vector<LogRecord>> records;
  for (const auto& [file, shape] :
       {std::pair{"json.log", withRequest}, std::pair{"json_iso8601.log", withParts}}) {
    const std::string name = folder + "/" + file;
    const std::string text = test::ReadFile(test::TestData(name));
    LineFormat format;
    ASSERT_TRUE(DetectJsonLines(text, format)) << name;
    LineParserHarness harness(ParseJsonLine, format);
    lines.push_back(test::SplitLines(text));
    records.push_back(test::ExpectLogMatchesRequests(harness, folder, name, lines.back(), shape));
  }
  // The bracketless local time and the ISO time of one request are the same
  // instant once both are in UTC.
  ASSERT_EQ(records[0].size(), records[1].size());
  std::vector<test::SentRequest> sent = test::ReadSentRequests(folder);
  for (size_t i = 0; i < records[0].size(); ++i) {
    EXPECT_EQ(records[0][i].date, records[1][i].date) << i + 1;
    EXPECT_EQ(records[0][i].time, records[1][i].time) << i + 1;
    EXPECT_EQ(Text(records[1][i].siteName), "www.example.test");
    EXPECT_TRUE(records[1][i].hasBytesSent && records[1][i].port > 0);
    // A request answered with 400 is expected to have no protocol version in this layout, whatever
    // version was sent.
    EXPECT_EQ(Text(records[1][i].protocolVersion), sent[i].status == 400 ? "" : sent[i].version);
  }
}

}  // namespace
}  // namespace tarv
