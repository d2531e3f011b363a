/*
 * Posts log format definitions, some with a sample line, straight to LogFormatRoute and checks how
 * the format is understood and how the sample is split into columns. Post builds the JSON body,
 * Parse reads the answer, and Values flattens the split sample into one string that a test can
 * compare whole. The cases go from single nginx and Apache formats to whole configuration files
 * matched with their own logs, and end with bodies that are refused.
 */
#include "api/logformat_route.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

// Eight variables, hence the eight columns the tests expect. The literals between them, such as
// the quotes and brackets, are what a sample line is split at.
constexpr const char* kNginxCombined =
    R"($remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_referer" "$http_user_agent")";
constexpr const char* kNginxLine =
    R"(203.0.113.9 - - [01/Dec/2026:10:00:01 +0000] "GET /shop?q=1 HTTP/1.1" 200 512 "-" "curl/8.5")";

// An empty sample or name is left out of the body altogether, so a test cannot send an empty
// sample this way. The row with "\r\n" gets as close as it can: a sample that is nothing but a
// line end.
HttpResponse Post(const std::string& format, const std::string& sample, const std::string& name = "") {
  JsonWriter writer{};
  writer.BeginObject(true).KeyString("format", format);
  if (!sample.empty()) writer.KeyString("sample", sample);
  if (!name.empty()) writer.KeyString("name", name);
  writer.EndObject();
  HttpRequest request;
  request.method = "POST";
  request.body = writer.TakeText();
  return LogFormatRoute(request);
}

// A parse failure marks the test as failed but does not stop it, since ASSERT cannot be used in a
// function that returns a value.
JsonValue Parse(const std::string& text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(ParseJson(text, value, error, false)) << error << "\n" << text;
  return value;
}

// "column=value" (with "/field" when there is one) of each sample value.
std::string Values(const JsonValue& answer) {
  std::string out;
  const JsonValue* sample = answer.Find("sample");
  if (sample == nullptr) return "(no sample)";
  for (const JsonValue& value : sample->Find("values")->items) {
    out += JsonValue::StringOr(value.Find("column"));
    // A column that matches none of the known fields has no "field" member and is written by its
    // name alone, as in "ident=-".
    if (const JsonValue* field = value.Find("field")) out += "/" + field->text;
    out += "=" + JsonValue::StringOr(value.Find("value")) + ";";
  }
  return out;
}

TEST(LogFormatRoute, AnNginxFormatGivesItsFieldsColumnsAndTheSampleSplit) {
  // The sample ends in "\r\n" as a line copied from a file may; the line end must not show up in
  // the split or keep the line from fitting.
  HttpResponse response = Post(kNginxCombined, std::string(kNginxLine) + "\r\n");
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(response.body.find("\n  \"fields\": [\"date\",\"time\","), std::string::npos) << response.body;
  JsonValue answer = Parse(response.body);
  EXPECT_TRUE(answer.Find("ok")->boolean);
  EXPECT_EQ(JsonValue::StringOr(answer.Find("format")), kNginxCombined);
  // The number is compared as the text it has in the JSON. Eight columns give nine fields because
  // time_local fills both date and time, although Values shows it with date only.
  EXPECT_EQ(answer.Find("columns")->text, "8");
  const std::string fields =
      R"json(["date","time","cs-uri-stem","cs-username","c-ip","cs(User-Agent)","cs(Referer)","sc-status","sc-bytes"])json";
  EXPECT_EQ(JsonToText(*answer.Find("fields")), fields);
  // Found and missing fields together make up 22, so nine found leave 13 missing.
  EXPECT_EQ(answer.Find("missing")->items.size(), 22u - 9u);
  EXPECT_TRUE(answer.Find("sample")->Find("ok")->boolean);
  EXPECT_EQ(answer.Find("sample")->Find("code"), nullptr);
  EXPECT_EQ(
      Values(answer),
      "remote_addr/c-ip=203.0.113.9;remote_user/cs-username=-;time_local/date=01/Dec/2026:10:00:01 +0000;"
      "request/cs-uri-stem=GET /shop?q=1 HTTP/1.1;status/sc-status=200;body_bytes_sent/sc-bytes=512;"
      "http_referer/cs(Referer)=-;http_user_agent/cs(User-Agent)=curl/8.5;");
}

TEST(LogFormatRoute, SamplesFitUpToTheirFirstMismatch) {
  const struct {
    const char* format;
    std::string sample;
    bool ok;
    const char* values;
  } cases[] = {
      // Extra text after the closing literal still fits.
      {kNginxCombined, std::string(kNginxLine) + " trailing", true, nullptr},
      // The closing quote missing: every column but the last.
      {kNginxCombined, std::string(kNginxLine).substr(0, std::string(kNginxLine).size() - 1), false,
       "remote_addr/c-ip=203.0.113.9;remote_user/cs-username=-;time_local/date=01/Dec/2026:10:00:01 +0000;"
       "request/cs-uri-stem=GET /shop?q=1 HTTP/1.1;status/sc-status=200;body_bytes_sent/sc-bytes=512;"
       "http_referer/cs(Referer)=-;"},
      // Two columns with nothing between them: the first takes the rest.
      {"$time_local $status$request_time", "01/Dec/2026:10:00:01 200", true,
       "time_local/date=01/Dec/2026:10:00:01;status/sc-status=200;request_time/time-taken=;"},
      {"[$time_local] $status x", "01/Dec", false, ""},
      {"[$time_local] $status", "\r\n", false, ""},
  };
  // On a mismatch the columns split before it are still answered. Without the closing quote seven
  // of the eight columns come back; "01/Dec" lacks the opening bracket, so it gives none.
  for (const auto& c : cases) {
    JsonValue answer = Parse(Post(c.format, c.sample).body);
    const JsonValue* sample = answer.Find("sample");
    ASSERT_NE(sample, nullptr) << c.format;
    EXPECT_EQ(sample->Find("ok")->boolean, c.ok) << c.format << " | " << c.sample;
    EXPECT_EQ(JsonValue::StringOr(sample->Find("code")), c.ok ? "" : "fmt.lineDoesNotFit") << c.sample;
    if (c.values != nullptr) {
      EXPECT_EQ(Values(answer), c.values) << c.sample;
    }
  }
}

TEST(LogFormatRoute, ConfigurationTextsAndApacheFormats) {
  // Without a name the first definition in the text is taken; with the name "second" the other one
  // is. The quotes around a definition are not part of the format answered.
  std::string config =
      "http {\n  log_format first '$remote_addr [$time_local] $status';\n"
      "  log_format second '$time_local \"$request\" $status $request_time';\n}\n";
  EXPECT_EQ(JsonValue::StringOr(Parse(Post(config, "").body).Find("format")),
            "$remote_addr [$time_local] $status");
  JsonValue second = Parse(Post(config, "", "second").body);
  EXPECT_EQ(JsonValue::StringOr(second.Find("format")), "$time_local \"$request\" $status $request_time");
  EXPECT_EQ(second.Find("sample"), nullptr);

  // A name no definition has: the whole text goes to the parser, which refuses it.
  HttpResponse none = Post("log_format first '$remote_addr $status';\n", "", "third");
  // The refusal comes with status 200 and is told by "ok" being false, so a caller cannot go by
  // the status alone.
  EXPECT_EQ(none.status, 200);
  JsonValue refused = Parse(none.body);
  EXPECT_FALSE(refused.Find("ok")->boolean);
  EXPECT_EQ(JsonValue::StringOr(refused.Find("code")), "fmt.notAFormat");
  EXPECT_FALSE(JsonValue::StringOr(refused.Find("detail")).empty());

  // In Apache's format %t brings its own brackets, so the time value keeps them here, while in the
  // nginx format above they are literals and fall away. The ident column matches no field but
  // still counts among the nine.
  std::string apache = R"(LogFormat "%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\"" combined)";
  JsonValue answer = Parse(
      Post(apache,
           R"(10.0.0.7 - bob [01/Dec/2026:10:00:01 +0100] "POST /login HTTP/1.1" 302 - "-" "Mozilla/5.0")")
          .body);
  EXPECT_TRUE(answer.Find("ok")->boolean);
  EXPECT_EQ(answer.Find("columns")->text, "9");
  EXPECT_TRUE(answer.Find("sample")->Find("ok")->boolean);
  EXPECT_EQ(
      Values(answer),
      "remote_addr/c-ip=10.0.0.7;ident=-;remote_user/cs-username=bob;time_local/date=[01/Dec/2026:10:00:01 "
      "+0100];request/cs-uri-stem=POST /login HTTP/1.1;status/sc-status=302;body_bytes_sent/sc-bytes=-;"
      "referer/cs(Referer)=-;user-agent/cs(User-Agent)=Mozilla/5.0;");
}

// Configurations and logs written by real nginx and Apache: every line of the
// log fits the format picked from the configuration by its name.
TEST(LogFormatRoute, RealConfigurationsFitTheirOwnLogs) {
  const struct {
    const char* config;
    const char* name;
    const char* log;
    const char* columns;
  } cases[] = {
      {"logs/nginx/nginx.conf", "custom", "logs/nginx/custom.log", "13"},
      {"logs/nginx/nginx.conf", "combined_rt", "logs/nginx/combined_request_time.log", "9"},
      {"logs/apache/httpd.conf", "custom_us", "logs/apache/custom_us.log", "12"},
      {"logs/apache/httpd.conf", "combined", "logs/apache/combined.log", "9"},
  };
  for (const auto& c : cases) {
    std::string config = test::ReadFile(test::TestData(c.config));
    std::string log = test::ReadFile(test::TestData(c.log));
    size_t lines = 0;
    // Ends the loop for a last line with or without a line end: without one, end is set to the
    // log's size and the next start lies just past it.
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      at = end + 1;
      if (line.empty()) continue;
      ++lines;
      // The whole configuration is sent again with each line, so the name has to pick the right
      // definition every time.
      JsonValue answer = Parse(Post(config, line, c.name).body);
      ASSERT_TRUE(answer.Find("ok")->boolean) << c.config << " " << c.name;
      EXPECT_EQ(answer.Find("columns")->text, c.columns) << c.name;
      const JsonValue* sample = answer.Find("sample");
      ASSERT_NE(sample, nullptr);
      EXPECT_TRUE(sample->Find("ok")->boolean) << c.name << ": " << line;
      // A line that fits must also give one value for each column; "13" columns, for example, need
      // 13 values.
      EXPECT_EQ(sample->Find("values")->items.size(), std::stoul(c.columns)) << c.name << ": " << line;
    }
    // Without this an empty log would pass, since the loop would have checked nothing.
    EXPECT_GT(lines, 1u) << c.log;
  }
}

TEST(LogFormatRoute, BadRequestsAreRefused) {
  // A body that is empty, not an object, or has a format that is no string or an empty one gets
  // the same "bad.empty" answer. The word "combined" alone is no definition and is refused with
  // 400, while a single variable is already enough for a format.
  const struct {
    std::string body;
    int status;
    const char* answer;
  } cases[] = {
      {"", 400, R"({"error":"bad.empty","detail":"format takes the log_format or LogFormat line"})"},
      {"[1]", 400, R"({"error":"bad.empty","detail":"format takes the log_format or LogFormat line"})"},
      {R"({"format": 5})", 400,
       R"({"error":"bad.empty","detail":"format takes the log_format or LogFormat line"})"},
      {R"({"format": ""})", 400,
       R"({"error":"bad.empty","detail":"format takes the log_format or LogFormat line"})"},
      {R"({"format": "combined"})", 400,
       R"({"error":"fmt.notAFormat","detail":"that does not look like a log_format or a LogFormat line"})"},
      {R"({"format": "$remote_addr"})", 200, nullptr},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.method = "POST";
    request.body = c.body;
    HttpResponse response = LogFormatRoute(request);
    EXPECT_EQ(response.status, c.status) << c.body;
    // The accepted row has no expected text, so only its status is checked.
    if (c.answer != nullptr) {
      EXPECT_EQ(response.body, c.answer) << c.body;
    }
  }
}

}  // namespace
}  // namespace tarv::net
