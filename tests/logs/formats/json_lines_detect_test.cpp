/*
 * Checks how the first line of a JSON log becomes a column layout. The line's top-level keys are
 * collected in order, each name is looked up as a field, and BuildJsonFormat turns the list into
 * two tables: fieldColumn from field to column and columnField from column to field, with -1 for
 * no match. DetectJsonLines works on a whole text and succeeds when its first non-empty line has
 * both a time key and a status key.
 */
#include "logs/formats/json_lines_detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.h"

namespace tarv {
namespace {

using Keys = std::vector<std::string>;

TEST(JsonKeyField, NginxVariableNames) {
  EXPECT_EQ(JsonKeyField("remote_addr"), kFieldClientIp);
  EXPECT_EQ(JsonKeyField("http_x_forwarded_for"), kFieldForwardedFor);
  EXPECT_EQ(JsonKeyField("time_iso8601"), kFieldDate);
  EXPECT_EQ(JsonKeyField("bytes_sent"), kFieldBytesSent);
  EXPECT_EQ(JsonKeyField("request_length"), kFieldBytesReceived);
  EXPECT_EQ(JsonKeyField("http_host"), kFieldHost);
  EXPECT_EQ(JsonKeyField("hostname"), kFieldComputerName);
  EXPECT_EQ(JsonKeyField("server_protocol"), kFieldProtocolVersion);
  // The keys for the request line, URI and query give -1 here although BuildJsonFormat assigns
  // them columns, since the winner there depends on the other keys. Names match case-sensitively.
  for (const char* key : {"Remote_addr", "request", "request_uri", "uri", "args", "query_string", ""}) {
    EXPECT_EQ(JsonKeyField(key), -1) << key;
  }
}

TEST(ExtractJsonKeys, TopLevelKeysAsWritten) {
  const struct {
    std::string line;
    bool ok;
    Keys keys;
  } cases[] = {
      {R"({"a":"1","b":2})", true, {"a", "b"}},
      {" \t{ \"a\" : \"x\" , , \"b\":true }", true, {"a", "b"}},
      {R"({"k\"ey":"v\"al}","n":null})", true, {R"(k\"ey)", "n"}},
      {R"({"a":{"inner":1},"b":2})", true, {"a"}},
      {R"({"a":[1,2],"b":2})", false, {}},  // an array is not followed
      {R"({"a":1,"b":2}trailing)", true, {"a", "b"}},
      {"{}", false, {}},
      {"{ }", false, {}},
      {"", false, {}},
      {" \t ", false, {}},
      {"[1]", false, {}},
      {R"({"a":1)", false, {}},
      {R"({"a":"1)", false, {}},
      {R"({"a)", false, {}},
      {R"({")", false, {}},
      {R"({"a")", false, {}},
      {R"({"a" 1})", false, {}},
      {R"({"a":)", false, {}},
      {R"({"a": )", false, {}},
      {R"({a:1})", false, {}},
      {R"({"a":"\")", false, {}},
  };
  for (const auto& c : cases) {
    // The stale entry shows that a successful call replaces the caller's list instead of appending
    // to it.
    Keys keys = {"stale"};
    EXPECT_EQ(ExtractJsonKeys(c.line, keys), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(keys, c.keys) << c.line;
    }
  }
}

TEST(DetectJsonLines, NeedsTimeAndStatusKeysOnTheFirstLine) {
  LineFormat format;
  ASSERT_TRUE(DetectJsonLines(
      "\xEF\xBB\xBF\r\n{\"time_local\":\"10/Oct/2000:13:55:36 -0700\",\"status\":\"200\",\"request\":\"GET / "
      "HTTP/1.1\"}\r\n",
      format));
  EXPECT_STREQ(format.name, "json");
  EXPECT_TRUE(format.valid && format.json);
  EXPECT_EQ(format.ncsa + format.custom, 0);
  EXPECT_EQ(format.columnNames, (Keys{"time_local", "status", "request"}));
  for (int field : {kFieldMethod, kFieldUriStem, kFieldUriQuery, kFieldProtocolVersion}) {
    EXPECT_EQ(format.fieldColumn[field], 2);
  }
  // One column feeds four fields, but columnField holds a single field per column, so the request
  // column is reported as the stem.
  EXPECT_EQ(format.columnField[2], kFieldUriStem);
  EXPECT_TRUE(DetectJsonLines(R"({"time_iso8601":"2024-01-01T00:00:00+00:00","status":200})", format));

  LineFormat untouched;
  // A name set beforehand exposes a failed detection that writes to its output.
  untouched.name = "sentinel";
  for (const char* text : {
           R"({"time_local":"x","request":"GET /"})",
           R"({"status":200,"request":"GET /"})",
           "{}\n",
           "",
           "\n\n",
           "not json\n{\"time_local\":\"x\",\"status\":200}\n",
           // A cut-off last line is not looked at when an earlier line ended.
           "\n{\"time_local\":\"x\",\"status\":200}",
           R"({"nested":{"time_local":"x","status":200}})",
       }) {
    LineFormat out = untouched;
    EXPECT_FALSE(DetectJsonLines(text, out)) << text;
    EXPECT_STREQ(out.name, "sentinel");
  }
}

// request_uri takes the stem from either other source, while between uri and request the earlier
// key keeps it. Losing the stem does not cost request its method: in the first list the stem is
// column 3 and the method still column 2.
TEST(BuildJsonFormat, UriStemPrecedence) {
  LineFormat format = BuildJsonFormat({"time_local", "status", "request", "request_uri"});
  EXPECT_EQ(format.fieldColumn[kFieldUriStem], 3);
  EXPECT_EQ(format.fieldColumn[kFieldMethod], 2);
  EXPECT_EQ(format.columnField[3], kFieldUriStem);

  format = BuildJsonFormat({"uri", "request", "status"});
  EXPECT_EQ(format.fieldColumn[kFieldUriStem], 0);
  EXPECT_EQ(format.fieldColumn[kFieldMethod], 1);
  EXPECT_EQ(format.fieldColumn[kFieldUriQuery], 1);

  format = BuildJsonFormat({"request", "uri"});
  EXPECT_EQ(format.fieldColumn[kFieldUriStem], 0);
  EXPECT_EQ(format.columnField[1], -1);

  format = BuildJsonFormat({"uri", "request_uri", "args", "query_string"});
  EXPECT_EQ(format.fieldColumn[kFieldUriStem], 1);
  EXPECT_EQ(format.fieldColumn[kFieldUriQuery], 3);
  EXPECT_EQ(format.columnField[2], kFieldUriQuery);
}

TEST(BuildJsonFormat, FirstKeyOfAFieldWinsExceptTheTime) {
  LineFormat format = BuildJsonFormat({"time_iso8601", "bytes_sent", "time_local", "body_bytes_sent", "x"});
  EXPECT_EQ(format.fieldColumn[kFieldDate], 0);
  EXPECT_EQ(format.fieldColumn[kFieldTime], 2);
  EXPECT_EQ(format.fieldColumn[kFieldBytesSent], 1);
  EXPECT_EQ(format.columnField[3], kFieldBytesSent);
  EXPECT_EQ(format.columnField[4], -1);
  // The last mapped column is 3, because x at 4 belongs to no field.
  EXPECT_EQ(format.lastColumn, 3);
  EXPECT_EQ(format.schemaId, HashBytes("json time_iso8601 bytes_sent time_local body_bytes_sent x"));
}

// Past column 127 the status key is not entered, yet the stem still records 129, so fieldColumn
// needs a type wider than a signed byte. lastColumn stays -1 because neither late key counts
// towards it.
TEST(BuildJsonFormat, KeysBeyondColumn127MapNoColumn) {
  Keys keys;
  for (int i = 0; i < 130; ++i) keys.push_back("k" + std::to_string(i));
  keys[128] = "status";
  keys[129] = "request_uri";
  LineFormat format = BuildJsonFormat(keys);
  EXPECT_EQ(format.fieldColumn[kFieldStatus], -1);
  EXPECT_EQ(format.fieldColumn[kFieldUriStem], 129);
  EXPECT_EQ(format.columnNames.size(), 130u);
  EXPECT_EQ(format.lastColumn, -1);
}

}  // namespace
}  // namespace tarv
