/*
 * Checks the way from the text of a log format to the records read with it. FindLogFormatInConfig
 * takes the text of a named nginx log_format or Apache LogFormat out of a configuration,
 * ParseLogFormat turns it into a LineFormat made of steps, and ParseCustomLine reads log lines by
 * that format. The first tests take each stage alone, mostly through tables of cases. The last
 * ones join the three stages on server logs from the test data and hold the records against those
 * of ParseNcsaLine. A harness takes a finished LineFormat, so the text has to be parsed before the
 * harness is built.
 */
#include "logs/formats/custom_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.h"
#include "logs/formats/access_log_detect.h"
#include "logs/formats/ncsa_parser.h"
#include "tests/logs/formats/line_parser_harness.h"
#include "tests/logs/formats/server_log_fixtures.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::Has;
using test::LineParserHarness;
using test::Text;

// Holds eight variables and closes with a quote after the last one, so the parsed format needs an
// end step with a literal of its own.
const char kNginxCombined[] =
    R"($remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_referer" "$http_user_agent")";
// The raw string keeps the backslashes before the quotes, as Apache has them in its configuration.
// ParseLogFormat is the stage that turns \" into a plain quote.
const char kApacheCommon[] = R"(%h %l %u %t \"%r\" %>s %b)";

// Uses EXPECT and not ASSERT because a function that returns a value cannot hold a fatal
// assertion. After a failed parse the caller still gets a format, so a test that indexes into it
// should check the sizes first.
LineFormat Parsed(const std::string& text) {
  LineFormat format;
  std::string error;
  EXPECT_TRUE(ParseLogFormat(text, format, error)) << text << ": " << error;
  return format;
}

// Ties the line parser to the format built from the text. A new harness also starts with fresh
// counts, which the tests of badLines rely on.
LineParserHarness Harness(const std::string& text) {
  return LineParserHarness(ParseCustomLine, Parsed(text));
}

TEST(ParseLogFormat, NginxCombinedGivesOneStepPerVariableAndAnEndStep) {
  LineFormat format = Parsed(kNginxCombined);
  // A step pairs the literal text in front of a variable with the field that the variable fills.
  // The first literal is empty because the format opens with a variable, and the text after the
  // last variable goes into the step marked kStepEnd.
  const std::vector<FormatStep> steps = {
      {"", kFieldClientIp},    {" - ", kFieldUserName},    {" [", kFieldDate},
      {"] \"", kFieldUriStem}, {"\" ", kFieldStatus},      {" ", kFieldBytesSent},
      {" \"", kFieldReferer},  {"\" \"", kFieldUserAgent}, {"\"", kStepEnd},
  };
  // Stops the test on a different count, since the loop below indexes both lists by the same
  // number.
  ASSERT_EQ(format.steps.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(format.steps[i].literal, steps[i].literal) << i;
    EXPECT_EQ(format.steps[i].field, steps[i].field) << i;
  }
  const std::vector<std::string> columns = {"remote_addr",  "remote_user",    "time_local",
                                            "request",      "status",         "body_bytes_sent",
                                            "http_referer", "http_user_agent"};
  EXPECT_EQ(format.columnNames, columns);
  EXPECT_TRUE(format.valid && format.custom);
  EXPECT_FALSE(format.ncsa || format.json);
  EXPECT_STREQ(format.name, "custom");
  // $time_local holds the date and the clock in one value, so both fields point at column 2.
  EXPECT_EQ(format.fieldColumn[kFieldDate], 2);
  EXPECT_EQ(format.fieldColumn[kFieldTime], 2);
  EXPECT_EQ(format.fieldColumn[kFieldUriStem], 3);
  EXPECT_EQ(format.columnField[7], kFieldUserAgent);
  // Columns count from 0, so eight variables end at column 7.
  EXPECT_EQ(format.lastColumn, 7);
  // The schema id is the hash of the format's name and its column names, joined by single blanks:
  // "custom remote_addr remote_user" and so on. Renaming or reordering a column therefore changes
  // the id.
  std::string schema = "custom";
  for (const std::string& column : columns) schema += " " + column;
  EXPECT_EQ(format.schemaId, HashBytes(schema));
}

TEST(ParseLogFormat, ApacheCommonColumns) {
  LineFormat format = Parsed(kApacheCommon);
  const std::vector<std::string> columns = {"remote_addr", "ident",  "remote_user",    "time_local",
                                            "request",     "status", "body_bytes_sent"};
  EXPECT_EQ(format.columnNames, columns);
  // %h, %l, %u and %t take steps 0 to 3, so step 4 belongs to %r. Its literal is a blank and a
  // bare quote: the backslash of the format text is gone, as the log line itself has none there.
  EXPECT_EQ(format.steps[4].literal, " \"");
  EXPECT_EQ(format.steps[5].literal, "\" ");
  // %l is known by name and gets the column "ident", but it fills no field, which -1 stands for.
  // The step must stay, or the values after it would be read from the wrong place.
  EXPECT_EQ(format.steps[1].field, -1);
  EXPECT_EQ(format.fieldColumn[kFieldStatus], 5);
  EXPECT_EQ(format.steps.back().field, kStepEnd);
  // The format ends with %b, so no text is left for the end step. The step is there all the same.
  EXPECT_EQ(format.steps.back().literal, "");
}

TEST(ParseLogFormat, VariablesDirectivesAndLiterals) {
  // The fields column lists the field number of each step, with -1 for a variable that gets a
  // column but no field. Braces end a name early, so ${request_time}s leaves "s" as literal text,
  // and a lone $ stays text as well. Names from %{...} are lowered, as in "user-agent", while the
  // unknown %Z keeps its own spelling. The conditions in %400,501{Referer}i and %!200h leave no
  // trace, and %% becomes one percent sign.
  const struct {
    const char* text;
    std::vector<std::string> columns;
    std::vector<int> fields;
    const char* endLiteral;
  } cases[] = {
      {"${time_local} ${request_time}s $upstream_addr",
       {"time_local", "request_time", "upstream_addr"},
       {0, 20, -1},
       ""},
      {"$time_local $status $ $", {"time_local", "status"}, {0, 15}, " $ $"},
      {"$time_local 100% $status${}x", {"time_local", "status", ""}, {0, 15, -1}, "x"},
      {"$time_local\\t$status\\\"\\\\\\n", {"time_local", "status"}, {0, 15}, "\"\\\n"},
      {"%t %{User-Agent}i %{X-Custom}o %Z %{Host}i",
       {"time_local", "user-agent", "x-custom", "%Z", "host"},
       {0, 12, -1, -1, 14},
       ""},
      {"%t %400,501{Referer}i %!200h %>s %<s %%",
       {"time_local", "referer", "remote_addr", "status", "status"},
       {0, 13, 10, 15, 15},
       " %"},
      {"%t %{X-Forwarded-For}i %{c}a %D %T %v %V %p %A %m %U %q %H %O %I %a %l",
       {"time_local", "x-forwarded-for", "c", "request_time_us", "request_time", "server_name", "server_name",
        "server_port", "server_addr", "request_method", "uri", "args", "server_protocol", "bytes_sent",
        "request_length", "remote_addr", "ident"},
       {0, 21, -1, 20, 20, 2, 2, 8, 4, 5, 6, 7, 11, 18, 19, 10, -1},
       ""},
      {"%{%d/%b/%Y}t %t %s", {"%d/%b/%y", "time_local", "status"}, {-1, 0, 15}, ""},
  };
  for (const auto& c : cases) {
    LineFormat format = Parsed(c.text);
    EXPECT_EQ(format.columnNames, c.columns) << c.text;
    // The extra step is the end step, which has no entry in the table's fields. Its literal is
    // checked after the loop.
    ASSERT_EQ(format.steps.size(), c.fields.size() + 1) << c.text;
    for (size_t i = 0; i < c.fields.size(); ++i)
      EXPECT_EQ(format.steps[i].field, c.fields[i]) << c.text << " " << i;
    EXPECT_EQ(format.steps.back().literal, c.endLiteral) << c.text;
  }
}

TEST(ParseLogFormat, FirstVariableOfAFieldWinsAndTheTimeFollowsTheLast) {
  // The variables take columns 0 to 4. The date stays with the first time variable, column 0,
  // while the time field moves to the last one, column 3. $request_uri in column 1 comes before
  // $uri and so keeps the stem.
  LineFormat format = Parsed("$time_local $request_uri $uri $time_iso8601 $status");
  EXPECT_EQ(format.fieldColumn[kFieldDate], 0);
  EXPECT_EQ(format.fieldColumn[kFieldTime], 3);
  EXPECT_EQ(format.fieldColumn[kFieldUriStem], 1);
  // The two maps differ here: fieldColumn names the one column that gives a field its value, but
  // columnField still tells which field a losing column stands for.
  EXPECT_EQ(format.columnField[2], kFieldUriStem);
}

TEST(ParseLogFormat, FailuresGiveTheirMessage) {
  const std::string notAFormat =
      "that does not look like a log_format (no $variables) or a LogFormat (no %directives)";
  const std::string tooFew = "a log format needs at least a time and one other field that Tarv knows";
  // The cases with tooFew show that both halves of the rule count. "$time_local $upstream_addr"
  // has a time, but its other variable fills no field, and "%h %s %{Referer}i" has three known
  // fields but no time. A directive also needs its closing letter: "%400," and "%{Referer}" stop
  // before it and count as a lone percent sign.
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"", notAFormat},
      {"combined", notAFormat},
      {"$time_local ${status", "a ${variable} is not closed"},
      {"%t %{Referer", "a %{...} is not closed"},
      {"%t %s %", "the format ends with a lone %"},
      {"%t %s %>", "the format ends with a lone %"},
      {"%t %s %400,", "the format ends with a lone %"},
      {"%t %s %{Referer}", "the format ends with a lone %"},
      {"$time_local", tooFew},
      {"$time_local $upstream_addr", tooFew},
      {"$remote_addr $status", tooFew},
      {"%t", tooFew},
      {"%h %s %{Referer}i", tooFew},
  };
  for (const auto& c : cases) {
    LineFormat format;
    // Set beforehand so that the check below proves the failed parse clears it. A format left over
    // from an earlier success must not pass for a valid one.
    format.valid = 1;
    std::string error;
    EXPECT_FALSE(ParseLogFormat(c.text, format, error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
    EXPECT_FALSE(format.valid || format.custom) << c.text;
  }
}

TEST(ParseLogFormat, PercentIsPlainTextInAnNginxFormat) {
  // The $ variables make this an nginx format, and %h then becomes part of the literal between two
  // values. Read as a directive it would have added a third column.
  LineFormat format = Parsed("$time_local %h $status");
  EXPECT_EQ(format.columnNames, (std::vector<std::string>{"time_local", "status"}));
  EXPECT_EQ(format.steps[1].literal, " %h ");
}

TEST(FindLogFormatInConfig, JoinsTheQuotedPiecesOfAMultiLineLogFormat) {
  // The commented-out format must not be found. The main format is split over three lines and
  // mixes both quote styles: single quotes inside the double-quoted piece are text, and its \"
  // stays escaped in the result. In the json format, escape=json stands between the name and the
  // text and belongs to neither.
  const std::string config =
      "http {\n"
      "  # log_format old '$remote_addr';\n"
      "  log_format main '$remote_addr - $remote_user [$time_local] '\n"
      "                  '\"$request\" $status $body_bytes_sent '\n"
      "                  \"'$http_referer' \\\"$http_user_agent\\\"\";\n"
      "  log_format json escape=json '{\"status\":$status,\"t\":\"$time_local\"}';\n"
      "}\n";
  std::string text;
  ASSERT_TRUE(FindLogFormatInConfig(config, "main", text));
  EXPECT_EQ(text,
            "$remote_addr - $remote_user [$time_local] \"$request\" $status $body_bytes_sent "
            "'$http_referer' \\\"$http_user_agent\\\"");
  // An empty name asks for the first format in the configuration, here main. Its text starts with
  // "$remote_addr", which is 12 characters long.
  ASSERT_TRUE(FindLogFormatInConfig(config, "", text));
  EXPECT_EQ(text.substr(0, 12), "$remote_addr");
  ASSERT_TRUE(FindLogFormatInConfig(config, "json", text));
  EXPECT_EQ(text, "{\"status\":$status,\"t\":\"$time_local\"}");
  // The text still holds the json layout from the call before, so the empty result shows that a
  // failed search clears it.
  EXPECT_FALSE(FindLogFormatInConfig(config, "other", text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(FindLogFormatInConfig("", "", text));
  EXPECT_FALSE(FindLogFormatInConfig("server { listen 80; }\n", "", text));
}

TEST(FindLogFormatInConfig, EndsAnNginxDirectiveAtTheFirstSemicolonOutsideQuotes) {
  // The semicolon after $time_local lies inside quotes and is text. The line break and the indent
  // between the pieces are dropped, but the blank that opens the second piece is kept and
  // separates $status from $request_time.
  std::string text;
  ASSERT_TRUE(FindLogFormatInConfig("log_format main '$time_local; $status'\r\n  ' $request_time';\r\n",
                                    "main", text));
  EXPECT_EQ(text, "$time_local; $status $request_time");
  // A line break can part the name from its text just as a blank does.
  ASSERT_TRUE(FindLogFormatInConfig("log_format main\r\n'$time_local $status'", "main", text));
  EXPECT_EQ(text, "$time_local $status");
  // An unclosed quote runs to the end of the configuration.
  ASSERT_TRUE(FindLogFormatInConfig("log_format x '$time_local\n$status", "x", text));
  EXPECT_EQ(text, "$time_local\n$status");
  // A directive with nothing quoted gives nothing, and the search goes on.
  ASSERT_TRUE(FindLogFormatInConfig("log_format a;\nlog_format b '$status';\n", "", text));
  EXPECT_EQ(text, "$status");
}

TEST(FindLogFormatInConfig, ApacheLogFormatKeepsItsEscapes) {
  // The first line is a comment, so no format named combined exists here. The live lines vary what
  // surrounds the text: a blank and a CR after the name, a tab before the directive, blanks and a
  // tab before the name, no name, no closing quote and no quotes at all.
  const std::string config =
      "#LogFormat \"%h\" combined\n"
      "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b\" common \r\n"
      "\tLogFormat \"%h \\\\ %t\" \t backslash\n"
      "LogFormat \"%t %s\"\n"
      "LogFormat \"%t %s unclosed\n"
      "LogFormat no quotes here\n";
  std::string text;
  ASSERT_TRUE(FindLogFormatInConfig(config, "common", text));
  EXPECT_EQ(text, R"(%h %l %u %t \"%r\" %>s %b)");
  ASSERT_TRUE(FindLogFormatInConfig(config, "backslash", text));
  EXPECT_EQ(text, R"(%h \\ %t)");
  // With an empty name the first live definition is taken, which is common and not the one in the
  // comment above it.
  ASSERT_TRUE(FindLogFormatInConfig(config, "", text));
  EXPECT_EQ(text, R"(%h %l %u %t \"%r\" %>s %b)");
  EXPECT_FALSE(FindLogFormatInConfig(config, "combined", text));
  // Cuts the configuration so that the unclosed line comes first. In Apache's syntax the open
  // quote runs to the end of its line, so the next LogFormat is not drawn in, unlike the nginx
  // case, where it runs on over line breaks.
  ASSERT_TRUE(FindLogFormatInConfig(config.substr(config.find("LogFormat \"%t %s unclosed")), "", text));
  EXPECT_EQ(text, "%t %s unclosed");
}

TEST(FindLogFormatInConfig, DebianApacheConfiguration) {
  const std::string config = test::ReadFile(test::TestData("logs/apache/debian-apache2.conf"));
  // Asking for "combined" must not give vhost_combined, whose name merely ends the same way. The
  // texts are compared as written, so the \" escapes and the spelling %{User-agent}i stay.
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"vhost_combined", R"(%v:%p %h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\")"},
      {"combined", R"(%h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\")"},
      {"common", R"(%h %l %u %t \"%r\" %>s %O)"},
      {"referer", "%{Referer}i -> %U"},
      {"agent", "%{User-agent}i"},
  };
  for (const auto& c : cases) {
    std::string text;
    ASSERT_TRUE(FindLogFormatInConfig(config, c.name, text)) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  // The referer and agent formats carry no time.
  std::string text, error;
  LineFormat format;
  ASSERT_TRUE(FindLogFormatInConfig(config, "agent", text));
  EXPECT_FALSE(ParseLogFormat(text, format, error));
  EXPECT_EQ(error, "a log format needs at least a time and one other field that Tarv knows");
}

TEST(ParseCustomLine, NginxCombinedLineGivesTheAccessLogRecord) {
  const std::string line = R"(192.0.2.7 - frank [10/Oct/2000:13:55:36 -0700] "GET /a?b=1 HTTP/1.1" 200 2326 )"
                           R"x("https://ref.test/" "Mozilla/5.0 (X11)")x";
  LineParserHarness custom = Harness(kNginxCombined);
  // Reads the same line with the access-log parser, so that mask, method and client hash can be
  // compared without writing their values out here.
  LineParserHarness ncsa(ParseNcsaLine, BuildNcsaFormat(false, true, 0));
  std::optional<LogRecord> a = custom.Parse(line, 7);
  std::optional<LogRecord> b = ncsa.Parse(line, 7);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->date, 20001010);
  // 13:55:36 at -0700 is 20:55:36 UTC, and 20 * 3600 + 55 * 60 + 36 gives 75336 seconds. The date
  // stays the same because the shift does not cross midnight.
  EXPECT_EQ(a->time, 75336);
  // The mask tells which fields the record has. Equal masks show that both parsers found the same
  // ones, which equal values alone would not prove.
  EXPECT_EQ(a->fieldMask, b->fieldMask);
  EXPECT_EQ(a->method, b->method);
  EXPECT_EQ(Text(a->uriStem), "/a");
  EXPECT_EQ(Text(a->uriQuery), "b=1");
  EXPECT_EQ(Text(a->protocolVersion), "HTTP/1.1");
  EXPECT_EQ(Text(a->userName), "frank");
  EXPECT_EQ(Text(a->referer), "https://ref.test/");
  EXPECT_EQ(Text(a->userAgent), "Mozilla/5.0 (X11)");
  EXPECT_EQ(a->bytesSent, 2326u);
  EXPECT_EQ(Text(a->client), "192.0.2.7");
  EXPECT_EQ(a->clientHash, b->clientHash);
  // The offset is the 7 handed to Parse, carried into the record unchanged.
  EXPECT_EQ(a->offset, 7u);
  EXPECT_EQ(a->schemaId, custom.format().schemaId);
  // Compares addresses, not contents: the record points at the column names of the harness's
  // format. It must not be used for its columns after that format is gone.
  EXPECT_EQ(a->columns, &custom.format().columnNames);
}

TEST(ParseCustomLine, ValuesOfEachKind) {
  const struct {
    const char* format;
    const char* line;
    int method;
    const char* stem;
    const char* query;
    uint64_t ms;
    const char* client;
  } cases[] = {
      {"%h %t %s %D", "1.2.3.4 [10/Oct/2000:13:55:36 -0700] 200 1500", kMethodOther, "", "", 2, "1.2.3.4"},
      {"$remote_addr [$time_local] $status $request_time", "1.2.3.4 [10/Oct/2000:13:55:36 -0700] 200 0.250",
       kMethodOther, "", "", 250, "1.2.3.4"},
      {"%t %>s %m %U %q", "[10/Oct/2000:13:55:36 -0700] 200 POST /login ?a=1", kMethodPost, "/login", "a=1",
       0, ""},
      {"%t %>s %m %U %q", "[10/Oct/2000:13:55:36 -0700] 200 - /x?y=2 ?a=1", kMethodOther, "/x", "y=2", 0, ""},
      {"%t %>s %U %q", "[10/Oct/2000:13:55:36 -0700] 200 /x ?", kMethodOther, "/x", "", 0, ""},
      {"$time_local|$status|$request_method|$uri|$args", "10/Oct/2000:13:55:36 -0700|200|GET|/p|q=1",
       kMethodGet, "/p", "q=1", 0, ""},
      {"$time_local|$status|\"$request\"|$args", "10/Oct/2000:13:55:36 -0700|200|\"GET /p HTTP/1.1\"|q=1",
       kMethodGet, "/p", "", 0, ""},
      {"$time_local $status $remote_addr \"$http_x_forwarded_for\"",
       "10/Oct/2000:13:55:36 -0700 200 10.0.0.9 \"203.0.113.5, 10.0.0.1\"", kMethodOther, "", "", 0,
       "203.0.113.5"},
  };
  for (const auto& c : cases) {
    LineParserHarness harness = Harness(c.format);
    std::optional<LogRecord> r = harness.Parse(c.line);
    ASSERT_TRUE(r) << c.line;
    EXPECT_EQ(r->date, 20001010) << c.line;
    EXPECT_EQ(r->status, 200) << c.line;
    EXPECT_EQ(r->method, c.method) << c.line;
    // A method of "-" or a format without one leaves kMethodOther and no mark in the mask.
    EXPECT_EQ(Has(*r, kFieldMethod), c.method != kMethodOther) << c.line;
    EXPECT_EQ(Text(r->uriStem), c.stem) << c.line;
    EXPECT_EQ(Text(r->uriQuery), c.query) << c.line;
    // An empty query is not marked as present, so a lone "?" counts the same as no query.
    EXPECT_EQ(Has(*r, kFieldUriQuery), *c.query != 0) << c.line;
    EXPECT_EQ(r->timeTaken, c.ms) << c.line;
    EXPECT_EQ(Text(r->client), c.client) << c.line;
  }
}

// Apache writes the path and the query back to back (%U%q); the query, when
// there is one, starts at its '?'.
TEST(ParseCustomLine, ApachePathAndQueryBackToBack) {
  // Goes through the configuration search first, so that the escaped quotes reach ParseLogFormat
  // in the form a real file would give them.
  const std::string config =
      "LogFormat \"%h %l %u %t \\\"%m %U%q %H\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"\" "
      "pathquery\n";
  std::string text;
  ASSERT_TRUE(FindLogFormatInConfig(config, "pathquery", text));
  const std::string head = "203.0.113.9 - - [10/Oct/2000:13:55:36 -0700] \"";
  const std::string tail = "\" 200 512 \"-\" \"curl/8.5.0\"";
  // No literal stands between %U and %q that could end the path. "/search?q=tarv&page=2" is parted
  // at the '?', which belongs to neither value. With "/a/b?" the mark is dropped and the query is
  // empty.
  const struct {
    std::string format;
    std::string line;
    const char* stem;
    const char* query;
  } cases[] = {
      {text, head + "GET /search?q=tarv&page=2 HTTP/1.1" + tail, "/search", "q=tarv&page=2"},
      {text, head + "GET /index.html HTTP/1.1" + tail, "/index.html", ""},
      {text, head + "GET /a/b? HTTP/1.1" + tail, "/a/b", ""},
      {"%t %>s %U%q", "[10/Oct/2000:13:55:36 -0700] 200 /x?a=1", "/x", "a=1"},
      {"%t %>s %U%q", "[10/Oct/2000:13:55:36 -0700] 200 /x", "/x", ""},
  };
  for (const auto& c : cases) {
    LineParserHarness harness = Harness(c.format);
    std::optional<LogRecord> r = harness.Parse(c.line);
    ASSERT_TRUE(r) << c.line;
    EXPECT_EQ(r->status, 200) << c.line;
    EXPECT_EQ(Text(r->uriStem), c.stem) << c.line;
    EXPECT_EQ(Text(r->uriQuery), c.query) << c.line;
  }
}

TEST(ParseCustomLine, TimeForms) {
  // 00:30:00+01:00 on 1 March 2024 is 23:30:00 UTC on 29 February, and 23 * 3600 + 30 * 60 gives
  // 84600. Brackets around a local time are accepted even if the format does not name them. An
  // offset of three digits, a month in lower case or a "-" makes the whole line unreadable, as a
  // record needs its time.
  const struct {
    const char* format;
    const char* line;
    bool read;
    int32_t date;
    int32_t time;
  } cases[] = {
      {"$time_iso8601 $status", "2024-03-01T00:30:00+01:00 200", true, 20240229, 84600},
      {"$time_iso8601 $status", "2024-03-01T00:30:00.123+01:00 200", true, 20240301, 1800},
      {"$time_iso8601 $status", "2024-03-01 200", false, 0, 0},
      {"$time_iso8601 $status", "2024-03-01T0x:30:00+01:00 200", false, 0, 0},
      // The blank inside a local time does not end its value.
      {"$time_local $status", "10/Oct/2000:13:55:36 -0700 200", true, 20001010, 75336},
      {"$time_local $status", "[10/Oct/2000:13:55:36 -0700] 200", true, 20001010, 75336},
      {"$time_local $status", "10/Oct/2000:13:55:36 -070 200", false, 0, 0},
      {"$time_local $status", "10/oct/2000:13:55:36 -0700 200", false, 0, 0},
      {"$time_local $status", "- 200", false, 0, 0},
      {"%t %s", "[10/Oct/2000:13:55:36 -0700] 200", true, 20001010, 75336},
      // The time variable that gives the value decides how it is read.
      {"$time_local $time_iso8601 $status", "10/Oct/2000:13:55:36 -0700 2024-03-01T00:30:00+01:00 200", true,
       20001010, 75336},
      {"$time_iso8601 [$time_local] $status", "2024-03-01T00:30:00+01:00 [10/Oct/2000:13:55:36 -0700] 200",
       true, 20240229, 84600},
  };
  for (const auto& c : cases) {
    LineParserHarness harness = Harness(c.format);
    std::optional<LogRecord> r = harness.Parse(c.line);
    // Compared before the record is opened, because refused lines give an empty optional that must
    // not be read.
    EXPECT_EQ(r.has_value(), c.read) << c.line;
    if (r) {
      EXPECT_EQ(r->date, c.date) << c.line;
      EXPECT_EQ(r->time, c.time) << c.line;
    }
  }
}

TEST(ParseCustomLine, LiteralsMustFit) {
  // A literal must be found in the line, the last one included: "200" fails against "$status;".
  // Text after the end literal is ignored, so "200; and more text" is read. The status must be a
  // number that fits, which rules out "2000", "abc" and an empty value.
  const struct {
    const char* format;
    const char* line;
    bool read;
  } cases[] = {
      {"$time_local|$status|$remote_addr", "10/Oct/2000:13:55:36 -0700|200", false},
      {"[$time_local] $status", "10/Oct/2000:13:55:36 -0700 200", false},
      {"[$time_local] $status;", "[10/Oct/2000:13:55:36 -0700] 200; and more text", true},
      {"[$time_local] $status;", "[10/Oct/2000:13:55:36 -0700] 200", false},
      {"[$time_local] $status", "[10/Oct/2000:13:55:36 -0700] 2000", false},
      {"[$time_local] $status", "[10/Oct/2000:13:55:36 -0700] abc", false},
      {"[$time_local] $status", "[10/Oct/2000:13:55:36 -0700] ", false},
      {"[$time_local] $status", "", false},
  };
  for (const auto& c : cases) {
    LineParserHarness harness = Harness(c.format);
    EXPECT_EQ(harness.Parse(c.line).has_value(), c.read) << c.line;
    // The harness is new for each case, so a refused line, even an empty one, must bring the count
    // to exactly 1.
    EXPECT_EQ(harness.analysis().badLines, c.read ? 0u : 1u) << c.line;
  }
}

// Apache writes a double quote inside a quoted value as \": such a quote does
// not end the value.
TEST(ParseCustomLine, EscapedQuotesDoNotEndAQuotedValue) {
  // The agent ends in two backslashes before its closing quote. They form a pair, so that quote is
  // not escaped and does end the value. The escapes stay in the values as written; nothing is
  // decoded here.
  LineParserHarness harness = Harness(R"(%t \"%r\" %>s \"%{User-Agent}i\")");
  std::optional<LogRecord> r =
      harness.Parse(R"([10/Oct/2000:13:55:36 -0700] "GET /q\"x\" HTTP/1.1" 200 "Agent \"q\" \\")");
  ASSERT_TRUE(r);
  EXPECT_EQ(Text(r->uriStem), R"(/q\"x\")");
  EXPECT_EQ(Text(r->userAgent), R"(Agent \"q\" \\)");
}

TEST(ParseCustomLine, BadLinesAreCountedAndTheRestOfTheFileIsRead) {
  std::string text;
  // Good and bad lines alternate, so a reader that gave up at the first bad one would count a
  // single 503. The line total takes in both kinds, 40, of which 20 are bad.
  for (int i = 0; i < 20; ++i) text += "1.2.3.4 [10/Oct/2000:13:55:36 -0700] 503 0.1\nnot a line\n";
  LineParserHarness harness = Harness("$remote_addr [$time_local] $status $request_time");
  harness.ParseText(text);
  EXPECT_EQ(harness.analysis().badLines, 20u);
  EXPECT_EQ(harness.analysis().lines, 40u);
  EXPECT_EQ(harness.analysis().statusCounts[503], 20u);
}

// Joins the search and the parse. If the name is not found the text stays empty, which
// ParseLogFormat refuses too, so one missing format reports two failures.
LineFormat FormatFromConfig(const std::string& config, const std::string& name) {
  std::string text;
  EXPECT_TRUE(FindLogFormatInConfig(test::ReadFile(test::TestData(config)), name, text))
      << config << " " << name;
  return Parsed(text);
}

// The custom layouts the servers ran with, found in their configurations,
// read every line they wrote as the request that made it.
TEST(ServerLogs, CustomLogsMatchTheirRequests) {
  using test::Escaping;
  using test::LogShape;
  const struct {
    const char* folder;
    const char* config;
    const char* name;
    const char* file;
    LogShape shape;
  } logs[] = {
      {"logs/nginx",
       "logs/nginx/nginx.conf",
       "custom",
       "custom.log",
       {Escaping::kNginx, false, true, true, true, true, true}},
      {"logs/apache",
       "logs/apache/httpd.conf",
       "custom_us",
       "custom_us.log",
       {Escaping::kApache, true, true, true, true, true, true}},
  };
  for (const auto& log : logs) {
    const std::string name = std::string(log.folder) + "/" + log.file;
    // Each log gets its own harness, since the layout comes from that server's configuration.
    LineParserHarness harness(ParseCustomLine, FormatFromConfig(log.config, log.name));
    const std::vector<std::string> lines = test::SplitLines(test::ReadFile(test::TestData(name)));
    std::vector<LogRecord> records =
        test::ExpectLogMatchesRequests(harness, log.folder, name, lines, log.shape);

    // The same requests in the combined log, read by the access-log parser,
    // carry the same instants and sizes.
    const std::string combinedText =
        test::ReadFile(test::TestData(std::string(log.folder) + "/combined.log"));
    const std::vector<std::string> combinedLines = test::SplitLines(combinedText);
    LineParserHarness ncsa(ParseNcsaLine, BuildNcsaFormat(false, true, 0));
    // Line i of one log is paired with line i of the other, so the counts must agree before the
    // loop indexes both.
    ASSERT_EQ(records.size(), combinedLines.size()) << name;
    for (size_t i = 0; i < records.size(); ++i) {
      std::optional<LogRecord> expected = ncsa.Parse(combinedLines[i]);
      ASSERT_TRUE(expected);
      EXPECT_EQ(records[i].date, expected->date) << name << ":" << i + 1;
      EXPECT_EQ(records[i].time, expected->time) << name << ":" << i + 1;
      // The flag is compared as well as the number, since equal numbers would not show that one
      // parser found a size and the other did not.
      EXPECT_EQ(records[i].hasBytesSent, expected->hasBytesSent) << name << ":" << i + 1;
      EXPECT_EQ(records[i].bytesSent, expected->bytesSent) << name << ":" << i + 1;
      // The combined layout has no port to compare with, so this checks just that the custom
      // layout supplied one.
      EXPECT_GT(records[i].port, 0) << name << ":" << i + 1;
    }
  }
}

// Debian's own LogFormat lines read the logs in those layouts exactly as the
// access-log parser reads them.
TEST(ServerLogs, DebianLogFormatsReadLikeTheAccessLogParser) {
  const struct {
    const char* name;
    const char* file;
  } logs[] = {
      {"common", "logs/apache/common.log"},
      {"combined", "logs/apache/combined.log"},
      {"vhost_combined", "logs/apache/vhost_combined.log"},
  };
  for (const auto& log : logs) {
    const std::string text = test::ReadFile(test::TestData(log.file));
    LineFormat detected;
    // The layout comes from the log's own text here, while the custom side takes it from the
    // configuration. Agreement therefore tests two independent ways to the same records.
    ASSERT_TRUE(DetectAccessLog(text, detected));
    LineParserHarness ncsa(ParseNcsaLine, detected);
    LineParserHarness custom(ParseCustomLine, FormatFromConfig("logs/apache/debian-apache2.conf", log.name));
    const std::vector<std::string> lines = test::SplitLines(text);
    // Without this an empty log would pass, as the loop would check nothing.
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      std::optional<LogRecord> a = custom.Parse(line);
      std::optional<LogRecord> b = ncsa.Parse(line);
      ASSERT_TRUE(a && b) << log.file << ": " << line;
      EXPECT_EQ(a->fieldMask, b->fieldMask) << line;
      EXPECT_EQ(a->date, b->date) << line;
      EXPECT_EQ(a->time, b->time) << line;
      EXPECT_EQ(a->status, b->status) << line;
      EXPECT_EQ(a->method, b->method) << line;
      EXPECT_EQ(a->port, b->port) << line;
      EXPECT_EQ(a->bytesSent, b->bytesSent) << line;
      // Runs through the text fields by pointer to member, so a new field needs one more entry and
      // no new check. The loop variable hides the log text of the same name. In *a.*text the
      // optional is opened first and the member is picked from the record.
      for (Slice LogRecord::*text : {&LogRecord::uriStem, &LogRecord::uriQuery, &LogRecord::protocolVersion,
                                     &LogRecord::clientIp, &LogRecord::userName, &LogRecord::referer,
                                     &LogRecord::userAgent, &LogRecord::siteName, &LogRecord::client}) {
        EXPECT_EQ(Text(*a.*text), Text(*b.*text)) << line;
      }
    }
  }
}

}  // namespace
}  // namespace tarv
