/*
 * Checks access log detection from the smallest step up: reading a quoted field, probing one line,
 * choosing a format for a block of text, and building the column layout. Most cases extend three
 * sample lines, each built on the one before. A code for the value after the last regular field
 * runs through the tests: 0 for none, 1 for seconds, 2 for microseconds and 3 for a dash, which
 * detection settles as 1 or 2. Calls that fail must leave their results alone, which sentinel
 * values reveal.
 */
#include "logs/formats/access_log_detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.h"

namespace tarv {
namespace {

const std::string kCommon =
    R"(192.0.2.1 - alice [10/Oct/2000:13:55:36 -0700] "GET /a.gif?x=1 HTTP/1.0" 200 2326)";
// The custom delimiter x is needed because the user agent ends in a parenthesis followed by a
// quote, which would close a plain raw string early.
const std::string kCombined =
    kCommon + R"x( "http://example.test/start" "Mozilla/4.08 [en] (Win98; I ;Nav)")x";
// Built from the constants above, which works because globals in one source file are initialised
// from top to bottom.
const std::string kVhost = "www.example.test:443 " + kCombined;

// A quote behind an odd number of backslashes is part of the value; behind an even number the
// backslashes pair up and the quote closes the field. The value keeps its backslashes as written.
TEST(ReadQuoted, HonoursOddBackslashRunsOnly) {
  const struct {
    std::string text;
    bool ok;
    std::string value;
    // Counts both quotes, so "abc" takes 5 characters and the cursor stops right behind the
    // closing one.
    size_t consumed;
  } cases[] = {
      {R"("abc" rest)", true, "abc", 5},
      {R"("" x)", true, "", 2},
      {R"("a\"b" x)", true, R"(a\"b)", 6},
      {R"("a\\" x)", true, R"(a\\)", 5},
      {R"("a\\\"b" x)", true, R"(a\\\"b)", 8},
      {R"("\")", false, "", 0},
      {R"("abc)", false, "", 0},
      {R"(abc")", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    const char* cursor = c.text.data();
    std::string_view value = "untouched";
    EXPECT_EQ(ReadQuoted(cursor, c.text.data() + c.text.size(), value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(static_cast<size_t>(cursor - c.text.data()), c.consumed) << c.text;
    } else {
      // On failure neither the value nor the cursor may move, so a caller can try another reading
      // from the same place.
      EXPECT_EQ(value, "untouched");
      EXPECT_EQ(cursor, c.text.data());
    }
  }
  // The closing quote is searched only up to the given end.
  std::string text = R"("abc")";
  const char* cursor = text.data();
  std::string_view value;
  // The end lies 4 characters in, just before the closing quote, so the field counts as unclosed
  // although the quote is there in memory.
  EXPECT_FALSE(ReadQuoted(cursor, text.data() + 4, value));
}

// The first part of the table holds lines that are accepted, the second lines that miss the shape
// by one detail, such as a missing space or a four-digit status.
TEST(ProbeAccessLine, ShapesAndKinds) {
  const struct {
    std::string line;
    bool ok;
    bool vhostFirst;
    bool combined;
    // A number with a decimal point gives 1, a whole number 2 and a lone dash 3. A tail that is
    // none of these, such as 12ms or 1.2.3, gives 0 but does not reject the line.
    uint8_t trailingTime;
  } cases[] = {
      {kCommon, true, false, false, 0},
      {kCombined, true, false, true, 0},
      {kVhost, true, true, true, 0},
      {"h:80 " + kCommon, true, true, false, 0},
      {kCombined + " 0.004", true, false, true, 1},
      {kCombined + " 1520", true, false, true, 2},
      {kCombined + " -", true, false, true, 3},
      {kCommon + " 0.120", true, false, false, 1},
      {kCombined + " 1.2.3", true, false, true, 0},
      {kCombined + " .", true, false, true, 0},
      {kCombined + " 12ms", true, false, true, 0},
      {kCombined + " ", true, false, true, 0},
      {kCombined + "  5", true, false, true, 0},
      {kCommon + " ", true, false, false, 0},
      {R"(::1 - - [10/Oct/2000:13:55:36 +0000] "GET /q\"x HTTP/1.1" 404 -)", true, false, false, 0},
      {R"(::1 - - [10/Oct/2000:13:55:36 +0000] "-" 400 0 "-" "-")", true, false, true, 0},
      // Not the shape.
      {"", false, false, false, 0},
      {"no bracket at all", false, false, false, 0},
      {"192.0.2.1 - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 1", false, false, false, 0},
      {"a b c d e [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 1", false, false, false, 0},
      {R"(1 - - [10/Oct/2000:13:55:36 -0700])", false, false, false, 0},
      {R"(1 - - [10/Oct/2000:13:55:36 -0700]"GET / HTTP/1.0" 200 1)", false, false, false, 0},
      {R"(1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0 200 1)", false, false, false, 0},
      {R"(1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0"200 1)", false, false, false, 0},
      {R"(1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 2000 1)", false, false, false, 0},
      {R"(1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 20x 1)", false, false, false, 0},
      {R"(1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200)", false, false, false, 0},
      {R"(1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200  1)", false, false, false, 0},
      {R"(1 - - [10/oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1)", false, false, false, 0},
      {kCommon + R"( "ref")", false, false, false, 0},
      {kCommon + R"( "ref" "agent)", false, false, false, 0},
      {kCommon + R"( "ref""agent")", false, false, false, 0},
      {kCommon + R"( "ref" "agent"x)", false, false, false, 0},
  };
  for (const auto& c : cases) {
    // The start values differ from most expected results, and 9 is not a valid code, so a probe
    // that forgets to set a result is noticed.
    bool vhostFirst = true, combined = true;
    uint8_t trailingTime = 9;
    ASSERT_EQ(ProbeAccessLine(c.line, vhostFirst, combined, trailingTime), c.ok) << c.line;
    // For a refused line the three results are not checked, so callers should not rely on them.
    if (!c.ok) continue;
    EXPECT_EQ(vhostFirst, c.vhostFirst) << c.line;
    EXPECT_EQ(combined, c.combined) << c.line;
    EXPECT_EQ(trailingTime, c.trailingTime) << c.line;
  }
}

struct Detected {
  bool ok;
  LineFormat format;
};

Detected Detect(const std::string& text) {
  Detected result;
  // The format is meaningful only when `ok` is true.
  result.ok = DetectAccessLog(text, result.format);
  return result;
}

// Each case gives the text, the kind and the full list of columns in order. The trailing time adds
// request_time or request_time_us at the end without changing the name of the kind.
TEST(DetectAccessLog, NamesTheKindAndItsColumns) {
  const struct {
    std::string text;
    const char* name;
    std::vector<std::string> columns;
  } cases[] = {
      {kCommon + "\n",
       "common",
       {"remote_addr", "ident", "remote_user", "time_local", "request", "status", "body_bytes_sent"}},
      {kCombined + "\n",
       "combined",
       {"remote_addr", "ident", "remote_user", "time_local", "request", "status", "body_bytes_sent",
        "http_referer", "http_user_agent"}},
      {kVhost + "\n",
       "vhost_combined",
       {"vhost", "remote_addr", "ident", "remote_user", "time_local", "request", "status", "body_bytes_sent",
        "http_referer", "http_user_agent"}},
      {"h:80 " + kCommon + "\n",
       "vhost_combined",
       {"vhost", "remote_addr", "ident", "remote_user", "time_local", "request", "status",
        "body_bytes_sent"}},
      {kCombined + " 0.004\n",
       "combined",
       {"remote_addr", "ident", "remote_user", "time_local", "request", "status", "body_bytes_sent",
        "http_referer", "http_user_agent", "request_time"}},
      {kCombined + " 1520\n",
       "combined",
       {"remote_addr", "ident", "remote_user", "time_local", "request", "status", "body_bytes_sent",
        "http_referer", "http_user_agent", "request_time_us"}},
      {kCombined + " -\n" + kCombined + " -\n",
       "combined",
       {"remote_addr", "ident", "remote_user", "time_local", "request", "status", "body_bytes_sent",
        "http_referer", "http_user_agent", "request_time"}},
      // A dash waits for a later line to decide.
      {kCombined + " -\n" + kCombined + " 88\n",
       "combined",
       {"remote_addr", "ident", "remote_user", "time_local", "request", "status", "body_bytes_sent",
        "http_referer", "http_user_agent", "request_time_us"}},
      // Byte-order mark, CRLF, empty lines and a bad later line are passed over.
      {"\xEF\xBB\xBF\r\n\n" + kCommon + "\r\ngarbage\r\n" + kCommon + "\r\n",
       "common",
       {"remote_addr", "ident", "remote_user", "time_local", "request", "status", "body_bytes_sent"}},
      // A single line without a line end is looked at.
      {kCommon,
       "common",
       {"remote_addr", "ident", "remote_user", "time_local", "request", "status", "body_bytes_sent"}},
  };
  for (const auto& c : cases) {
    Detected got = Detect(c.text);
    ASSERT_TRUE(got.ok) << c.text;
    EXPECT_STREQ(got.format.name, c.name) << c.text;
    EXPECT_EQ(got.format.columnNames, c.columns) << c.text;
    EXPECT_TRUE(got.format.valid && got.format.ncsa);
    // The sum is 0 only when both flags are off, so an access log is never also taken for JSON or
    // a custom format.
    EXPECT_EQ(got.format.json + got.format.custom, 0);
    // lastColumn is an index, not a count: 7 columns give 6.
    EXPECT_EQ(got.format.lastColumn, static_cast<int32_t>(c.columns.size()) - 1);
  }
}

TEST(DetectAccessLog, FiftyDashLinesDecideForSeconds) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += kCombined + " -\n";
  Detected got = Detect(text + kCombined + " 1520\n");
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.format.trailingTime, 1);
  EXPECT_EQ(got.format.columnNames.back(), "request_time");

  got = Detect(text.substr(kCombined.size() + 3) + kCombined + " 1520\n");
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.format.trailingTime, 2);
}

TEST(DetectAccessLog, RejectsWhatDoesNotStartLikeAnAccessLog) {
  // The name serves as a marker: it must survive a failed detection.
  LineFormat untouched;
  untouched.name = "sentinel";
  // The first line that is not empty has to be an access line. "hello" in front is therefore
  // enough to refuse the text, although a bad line further down would be passed over.
  for (const std::string& text : {std::string(""), std::string("\xEF\xBB\xBF"), std::string("\n\r\n\n"),
                                  "#Fields: date time\n" + kCommon + "\n", "hello\n" + kCommon + "\n",
                                  // A cut-off last line is not looked at when an earlier line ended.
                                  "\n" + kCommon, std::string("{\"status\":200}\n")}) {
    LineFormat out = untouched;
    EXPECT_FALSE(DetectAccessLog(text, out)) << text;
    EXPECT_STREQ(out.name, "sentinel");
  }
}

// With a vhost, both quoted fields and a trailing time there are 11 columns, numbered 0 to 10.
// fieldColumn leads from a field to its column, columnField back from a column to one field; -1
// means there is none.
TEST(BuildNcsaFormat, FieldMapsAndSchemaIds) {
  LineFormat vhost = BuildNcsaFormat(true, true, 2);
  EXPECT_EQ(vhost.fieldColumn[kFieldSiteName], 0);
  EXPECT_EQ(vhost.fieldColumn[kFieldPort], 0);
  EXPECT_EQ(vhost.columnField[0], kFieldSiteName);
  EXPECT_EQ(vhost.fieldColumn[kFieldClientIp], 1);
  EXPECT_EQ(vhost.columnField[2], -1);  // ident
  EXPECT_EQ(vhost.fieldColumn[kFieldUserName], 3);
  EXPECT_EQ(vhost.fieldColumn[kFieldDate], 4);
  EXPECT_EQ(vhost.fieldColumn[kFieldTime], 4);
  // Date and time share the bracketed column, and the date stands for it on the way back.
  EXPECT_EQ(vhost.columnField[4], kFieldDate);
  // The quoted request line supplies four fields from one column; the method represents it.
  for (int field : {kFieldMethod, kFieldUriStem, kFieldUriQuery, kFieldProtocolVersion}) {
    EXPECT_EQ(vhost.fieldColumn[field], 5);
  }
  EXPECT_EQ(vhost.columnField[5], kFieldMethod);
  EXPECT_EQ(vhost.fieldColumn[kFieldStatus], 6);
  EXPECT_EQ(vhost.fieldColumn[kFieldBytesSent], 7);
  EXPECT_EQ(vhost.fieldColumn[kFieldReferer], 8);
  EXPECT_EQ(vhost.fieldColumn[kFieldUserAgent], 9);
  EXPECT_EQ(vhost.fieldColumn[kFieldTimeTaken], 10);
  EXPECT_EQ(vhost.columnField[11], -1);
  EXPECT_EQ(vhost.fieldColumn[kFieldHost], -1);
  EXPECT_EQ(vhost.lastColumn, 10);
  EXPECT_TRUE(vhost.vhostFirst && vhost.combined);
  EXPECT_EQ(vhost.trailingTime, 2);

  // The id is the hash of the kind and the column names joined by spaces, so renaming or
  // reordering a column changes it.
  EXPECT_EQ(BuildNcsaFormat(false, false, 0).schemaId,
            HashBytes("common remote_addr ident remote_user time_local request status body_bytes_sent"));
  // An undecided dash is built as seconds and so must get the same id as seconds.
  EXPECT_EQ(BuildNcsaFormat(false, true, 3).schemaId, BuildNcsaFormat(false, true, 1).schemaId);
  EXPECT_EQ(BuildNcsaFormat(false, true, 3).trailingTime, 1);
  // Seconds and microseconds use different column names, which keeps their ids apart.
  EXPECT_NE(BuildNcsaFormat(false, true, 1).schemaId, BuildNcsaFormat(false, true, 2).schemaId);
  EXPECT_NE(BuildNcsaFormat(false, true, 0).schemaId, BuildNcsaFormat(true, true, 0).schemaId);
}

}  // namespace
}  // namespace tarv
