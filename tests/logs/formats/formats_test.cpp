/*
 * Checks how the format of a log file is recognized from its first bytes. SniffFormat reads the
 * head of a file and gives a LineFormat for a W3C, access-log or JSON layout, or an invalid W3C
 * one if nothing fits. The first tests write small files into a temporary folder to fix the edge
 * cases. The later ones run on logs in the test data and also call ProbeAccessLine,
 * ExtractJsonKeys and ParseFieldsDirective on single lines, to show that the lines agree with what
 * was sniffed from the file.
 */
#include "logs/formats/formats.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::TempDir;
using test::TestData;
using test::WriteFile;

// Splits at LF and drops one CR before it, so files with either line ending give the same lines. A
// final line break adds no empty line, while empty lines inside the text are kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The test for empty must come first, because back() on an empty string is undefined.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(SniffFormat, LastDirectiveOfTheHeaderWins) {
  TempDir dir;
  // The header holds two directives, and the second one, with four columns, is used. The third
  // stands after a request line, outside the header, so its two columns must not count.
  WriteFile(dir.File("two.log"),
            "#Software: web server\r\n#Version: 1.0\r\n#Fields: date time c-ip\r\n"
            "#Fields: date time cs-uri-stem sc-status\r\n2024-01-01 00:00:00 / 200\r\n"
            "#Fields: date time\r\n");
  LineFormat format = SniffFormat(dir.File("two.log"));
  EXPECT_TRUE(format.valid);
  EXPECT_EQ(format.columnNames.size(), 4u);
  // The first directive has no status at all, so column 3 can come from the second one alone.
  EXPECT_EQ(format.fieldColumn[kFieldStatus], 3);

  // A directive cut off by the end of the bytes read is used as it stands.
  WriteFile(dir.File("cut.log"), "#Version: 1.0\n#Fields: date time sc-status");
  EXPECT_TRUE(SniffFormat(dir.File("cut.log")).valid);

  // An empty line ends the header.
  WriteFile(dir.File("gap.log"), "#Version: 1.0\n\n#Fields: date time sc-status\n");
  EXPECT_FALSE(SniffFormat(dir.File("gap.log")).valid);

  // A byte-order mark in front of the header is skipped.
  WriteFile(dir.File("bom.log"), "\xEF\xBB\xBF#Fields: date time sc-status\r\n");
  EXPECT_TRUE(SniffFormat(dir.File("bom.log")).valid);
}

TEST(SniffFormat, UnreadableOrUnknownGivesTheInvalidW3cFormat) {
  TempDir dir;
  WriteFile(dir.File("empty.log"), "");
  WriteFile(dir.File("header.log"), "#Software: x\n#Version: 1.0\n");
  WriteFile(dir.File("text.log"), "hello world\n");
  // Lines that end in CR alone hold no directive that could be used.
  WriteFile(dir.File("cr.log"), "#Fields: date time sc-status\r2024-01-15 10:00:00 200\r");
  // The list also covers a file that does not exist and a directory. These give the same result as
  // an unknown layout, so a caller has just the valid flag to check.
  for (const std::string& path : {dir.File("empty.log"), dir.File("header.log"), dir.File("text.log"),
                                  dir.File("cr.log"), dir.File("missing.log"), dir.path()}) {
    LineFormat format = SniffFormat(path);
    EXPECT_FALSE(format.valid) << path;
    EXPECT_STREQ(format.name, "w3c") << path;
    EXPECT_TRUE(format.columnNames.empty()) << path;
  }
}

TEST(SniffFormat, ReadsOnlyTheFirst64KiB) {
  TempDir dir;
  // The trailing "-" stands where a request time would be, but gives no number to judge it by.
  std::string line = R"(192.0.2.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1 "-" "agent" -)"
                     "\n";
  std::string text;
  while (text.size() + line.size() <= kSniffBytes) text += line;
  // Dash lines fill the head; the line that would decide lies past it.
  text += R"(192.0.2.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1 "-" "agent" 1520)"
          "\n";
  // The loop stopped when one more dash line would not fit into kSniffBytes. The last line is
  // three characters longer, so it cannot lie complete within the head either.
  WriteFile(dir.File("dashes.log"), text);
  LineFormat format = SniffFormat(dir.File("dashes.log"));
  EXPECT_STREQ(format.name, "combined");
  // Dashes alone are enough for the extra column to exist, and it then gets the name request_time.
  EXPECT_EQ(format.columnNames.back(), "request_time");
}

TEST(HasTimeLocalColumn, OnlyAnExactColumnName) {
  // The name must match as a whole and in case: "Time_local" and "time_local2" both fail.
  // Access-log formats have the column built in, while a JSON format has it if one of its keys is
  // so named.
  EXPECT_TRUE(HasTimeLocalColumn(BuildNcsaFormat(false, false, 0)));
  EXPECT_TRUE(HasTimeLocalColumn(BuildJsonFormat({"time_local", "status"})));
  EXPECT_FALSE(HasTimeLocalColumn(BuildJsonFormat({"time_iso8601", "status"})));
  EXPECT_FALSE(HasTimeLocalColumn(BuildJsonFormat({"Time_local", "time_local2"})));
  EXPECT_FALSE(HasTimeLocalColumn(ParseFieldsDirective("#Fields: date time sc-status")));
}

// Logs written by real servers (see scripts/make-server-log-fixtures).
struct AccessFixture {
  const char* file;
  const char* name;
  // True for the vhost_combined files as well, as they have the same referer and agent columns
  // behind the host.
  bool combined;
  // 0 where the lines end without a time, 1 in the request_time files and 2 in the request_time_us
  // file.
  uint8_t trailingTime;
};

TEST(ServerFixtures, AccessLogsAreDetected) {
  const AccessFixture fixtures[] = {
      {"logs/nginx/common.log", "common", false, 0},
      {"logs/nginx/common_request_time.log", "common", false, 1},
      {"logs/nginx/combined.log", "combined", true, 0},
      {"logs/nginx/combined_request_time.log", "combined", true, 1},
      {"logs/nginx/vhost_combined.log", "vhost_combined", true, 0},
      {"logs/apache/common.log", "common", false, 0},
      {"logs/apache/combined.log", "combined", true, 0},
      {"logs/apache/combined_request_time_us.log", "combined", true, 2},
      {"logs/apache/vhost_combined.log", "vhost_combined", true, 0},
  };
  for (const AccessFixture& fixture : fixtures) {
    std::string path = TestData(fixture.file);
    LineFormat format = SniffFormat(path);
    EXPECT_STREQ(format.name, fixture.name) << fixture.file;
    EXPECT_TRUE(format.valid && format.ncsa) << fixture.file;
    EXPECT_EQ(format.combined, fixture.combined) << fixture.file;
    EXPECT_EQ(format.trailingTime, fixture.trailingTime) << fixture.file;
    EXPECT_TRUE(HasTimeLocalColumn(format)) << fixture.file;
    // Every line the servers wrote has the shape of the file's kind: escaped
    // quotes, raw and escaped non-ASCII bytes, bad requests and long URIs.
    std::vector<std::string> lines = Lines(test::ReadFile(path));
    // Guards against a cut or empty fixture, with which the loop below would prove little or
    // nothing.
    ASSERT_GE(lines.size(), 30u) << fixture.file;
    for (const std::string& line : lines) {
      // Declared inside the loop, so that a result left from the line before cannot satisfy the
      // checks for this one.
      bool vhostFirst = false, combined = false;
      uint8_t trailingTime = 0;
      ASSERT_TRUE(ProbeAccessLine(line, vhostFirst, combined, trailingTime)) << fixture.file << ": " << line;
      // The table has no entry for this flag, so each line is held against what was sniffed from
      // the whole file.
      EXPECT_EQ(vhostFirst, format.vhostFirst) << line;
      EXPECT_EQ(combined, fixture.combined) << line;
      EXPECT_EQ(trailingTime, fixture.trailingTime) << line;
    }
  }
}

TEST(ServerFixtures, NginxJsonLinesAreDetected) {
  LineFormat format = SniffFormat(TestData("logs/nginx/json.log"));
  EXPECT_STREQ(format.name, "json");
  EXPECT_TRUE(format.valid && format.json);
  // One key holds date and clock together, so both fields share column 0.
  EXPECT_EQ(format.fieldColumn[kFieldDate], 0);
  EXPECT_EQ(format.fieldColumn[kFieldTime], 0);
  EXPECT_EQ(format.fieldColumn[kFieldClientIp], 1);
  // Method and path share column 3 too, because the request line is a single key here. The second
  // file has separate keys, and there the two columns differ.
  EXPECT_EQ(format.fieldColumn[kFieldMethod], 3);
  EXPECT_EQ(format.fieldColumn[kFieldUriStem], 3);
  EXPECT_EQ(format.fieldColumn[kFieldStatus], 4);
  EXPECT_EQ(format.fieldColumn[kFieldTimeTaken], 6);
  EXPECT_EQ(format.fieldColumn[kFieldForwardedFor], 9);
  EXPECT_EQ(format.fieldColumn[kFieldHost], 10);
  EXPECT_TRUE(HasTimeLocalColumn(format));

  format = SniffFormat(TestData("logs/nginx/json_iso8601.log"));
  EXPECT_STREQ(format.name, "json");
  EXPECT_EQ(format.fieldColumn[kFieldDate], 0);
  EXPECT_EQ(format.fieldColumn[kFieldMethod], 2);
  EXPECT_EQ(format.fieldColumn[kFieldUriStem], 4);  // request_uri over uri
  EXPECT_EQ(format.fieldColumn[kFieldUriQuery], 5);
  EXPECT_EQ(format.fieldColumn[kFieldStatus], 6);
  EXPECT_EQ(format.fieldColumn[kFieldBytesReceived], 8);
  EXPECT_EQ(format.fieldColumn[kFieldSiteName], 10);
  EXPECT_FALSE(HasTimeLocalColumn(format));

  // Every line, escapes and raw bytes included, keeps the same keys.
  for (const char* file : {"logs/nginx/json.log", "logs/nginx/json_iso8601.log"}) {
    std::vector<std::string> lines = Lines(test::ReadFile(TestData(file)));
    // The first line sets the keys for the others. at(0) throws if the file is empty, where an
    // index would be undefined. The comparison below covers the order as well as the names, as the
    // columns are numbered by position.
    std::vector<std::string> first;
    ASSERT_TRUE(ExtractJsonKeys(lines.at(0), first));
    for (const std::string& line : lines) {
      std::vector<std::string> keys;
      ASSERT_TRUE(ExtractJsonKeys(line, keys)) << line;
      EXPECT_EQ(keys, first) << line;
    }
  }
}

TEST(ServerFixtures, W3cHeadersAreFollowed) {
  LineFormat iis = SniffFormat(TestData("logs/w3c/u_ex240115.log"));
  EXPECT_TRUE(iis.valid);
  EXPECT_EQ(iis.columnNames.size(), 15u);
  EXPECT_EQ(iis.fieldColumn[kFieldUserAgent], 9);
  EXPECT_EQ(iis.fieldColumn[kFieldTimeTaken], 14);
  // -1 means that the layout has no such column. The restarted log further down does have one.
  EXPECT_EQ(iis.fieldColumn[kFieldForwardedFor], -1);

  // The header walk stops at the first request: the opening directive holds.
  LineFormat changing = SniffFormat(TestData("logs/w3c/u_ex240116_fields_change.log"));
  // Equal schema ids stand for equal layouts, so this one check covers the columns.
  EXPECT_EQ(changing.schemaId, iis.schemaId);

  LineFormat restarted = SniffFormat(TestData("logs/w3c/u_ex240117_restart.log"));
  EXPECT_TRUE(restarted.valid);
  EXPECT_EQ(restarted.columnNames.size(), 22u);
  EXPECT_EQ(restarted.fieldColumn[kFieldForwardedFor], 21);
  EXPECT_EQ(restarted.fieldColumn[kFieldHost], 14);

  // Each directive in the middle of the file declares its own layout.
  std::vector<LineFormat> sections;
  // Searching backwards from position 0 can match just at the start of the line, which makes this
  // a test for the prefix.
  for (const std::string& line : Lines(test::ReadFile(TestData("logs/w3c/u_ex240116_fields_change.log")))) {
    if (line.rfind("#Fields:", 0) == 0) sections.push_back(ParseFieldsDirective(line));
  }
  // Fatal, because the checks below index the three sections.
  ASSERT_EQ(sections.size(), 3u);
  // The file goes from one layout to a second and back again. The middle one is the same as in the
  // restarted log, so ids also match across files.
  EXPECT_EQ(sections[0].schemaId, sections[2].schemaId);
  EXPECT_NE(sections[1].schemaId, sections[0].schemaId);
  EXPECT_EQ(sections[1].schemaId, restarted.schemaId);
  EXPECT_EQ(sections[1].fieldColumn[kFieldBytesReceived], 19);

  LineFormat aspnet = SniffFormat(TestData("logs/w3c/aspnetcore_w3c.log"));
  EXPECT_TRUE(aspnet.valid);
  EXPECT_EQ(aspnet.fieldColumn[kFieldComputerName], 3);
  EXPECT_EQ(aspnet.fieldColumn[kFieldReferer], 14);
  // The referer in column 14 is the last column of this layout.
  EXPECT_EQ(aspnet.lastColumn, 14);
}

}  // namespace
}  // namespace tarv
