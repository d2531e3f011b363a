/*
 * Runs the tarv_report tool through an McpServer on a small log in a temporary folder, and tests
 * StripSeries, which shortens long series in its answers, on its own. The fixture keeps the log
 * path and the options, and each Call builds a new server from them, so a test can change either
 * between two calls. The checks cover the JSON, CSV and text forms, the rules for writing an HTML
 * file, and names with control characters.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "mcp/mcp_server.h"
#include "mcp/tool_sources.h"
#include "platform/files/files.h"
#include "report/service/report_page.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::CallTool;
using test::Quoted;
using test::TempDir;
using test::W3cLine;
using test::WriteFile;

// GoogleTest makes a new fixture for each test, so a changed log path or allowWrite does not reach
// the next one.
class McpReportTool : public ::testing::Test {
 protected:
  McpReportTool() {
    std::string text = test::kW3cHead;
    // Minutes 480 to 599 are 08:00 to 09:59, one request each, 120 in all. Those divisible by 9,
    // from 486 to 594, are 404s: 13 of them, which gives the error tables something to show.
    for (int minute = 480; minute < 600; ++minute) text += W3cLine(minute, minute % 9 == 0 ? 404 : 200, 500, 20);
    log = dir.File("logs/u_ex261201.log");
    WriteFile(log, text);
    options.reportPage = std::string(BuiltInReportPage());
  }
  // The extra text is appended as it stands after the path, so it must be empty or start with a
  // comma.
  test::ToolAnswer Call(const std::string& extra) {
    McpServer server(&options);
    return CallTool(server, "tarv_report", "{\"path\":" + Quoted(log) + extra + "}");
  }

  TempDir dir;
  std::string log;
  McpOptions options;
};

TEST_F(McpReportTool, GivesTheContentsAChapterTheAdviceOrEverything) {
  const auto contents = Call("");
  ASSERT_FALSE(contents.isError) << contents.text;
  EXPECT_EQ(contents.structured.members.at(0).key, "source");
  EXPECT_EQ(contents.structured.members.at(1).key, "summary");
  const JsonValue& chapters = *contents.structured.Find("chapters");
  ASSERT_FALSE(chapters.items.empty());
  const JsonValue& firstAnalysis = chapters.items[0].Find("analyses")->items.at(0);
  EXPECT_NE(firstAnalysis.Find("status"), nullptr);
  // An analysis in the contents has two members, or three when it gives a reason; anything more
  // would mean that its data came along.
  EXPECT_EQ(firstAnalysis.members.size(), firstAnalysis.Find("reason") != nullptr ? 3u : 2u) << "no bodies";

  const auto performance = Call(",\"chapter\":\"performance\"");
  ASSERT_FALSE(performance.isError) << performance.text;
  EXPECT_NE(performance.text.find("values, use tarv_timeseries or includeSeries"), std::string::npos);
  // The string "true" does not count as the boolean, so the series stay omitted; the next call
  // passes a real true.
  EXPECT_NE(Call(",\"chapter\":\"performance\",\"includeSeries\":\"true\"").text.find("omitted: "), std::string::npos);
  EXPECT_EQ(Call(",\"chapter\":\"performance\",\"includeSeries\":true").text.find("omitted: "), std::string::npos);
  EXPECT_EQ(Call(",\"chapter\":\"Performance\"").text, "unknown chapter: Performance");
  const auto advice = Call(",\"chapter\":\"advice\"");
  ASSERT_NE(advice.structured.Find("advice"), nullptr);
  for (const JsonValue& item : advice.structured.Find("advice")->items) EXPECT_NE(item.Find("title"), nullptr);
  EXPECT_NE(Call(",\"chapter\":\"all\"").structured.Find("report")->Find("chapters"), nullptr);
  // An unknown format is not an error here: the answer holds the chapter.
  EXPECT_NE(Call(",\"format\":\"xml\",\"chapter\":\"errors\"").structured.Find("chapter"), nullptr);
}

TEST_F(McpReportTool, GivesOneTableAsCsvOrThePlainEnglishText) {
  const auto advice = Call(",\"format\":\"csv\"");
  ASSERT_FALSE(advice.isError) << advice.text;
  // Without a table name, CSV gives the advice.
  EXPECT_EQ(JsonValue::StringOr(advice.structured.Find("table")), "advice");
  const auto tab = Call(",\"format\":\"csv\",\"table\":\"errors.statusCodes\",\"separator\":\"tab\"");
  ASSERT_FALSE(tab.isError) << tab.text;
  const std::string csv = JsonValue::StringOr(tab.structured.Find("csv"));
  EXPECT_NE(csv.find('\t'), std::string::npos);
  // The doubled backslash leaves the JSON escape \t, which the server reads as a tab character. It
  // must give the same CSV as the word tab.
  EXPECT_EQ(Call(",\"format\":\"csv\",\"table\":\"errors.statusCodes\",\"separator\":\"\\t\"").structured.Find("csv")->text,
            csv);
  EXPECT_EQ(Call(",\"format\":\"csv\",\"separator\":\"|\"").text, "separator takes a comma, a semicolon or tab");
  EXPECT_TRUE(Call(",\"format\":\"csv\",\"table\":\"nope.none\"").isError);
  const auto text = Call(",\"format\":\"text\"");
  ASSERT_FALSE(text.isError);
  EXPECT_FALSE(JsonValue::StringOr(text.structured.Find("text")).empty());
}

TEST_F(McpReportTool, WritesANewHtmlFileOnlyWhenAllowedAndNeverOverAnything) {
  // The extension is in capitals on purpose: the write further down must accept it.
  const std::string target = dir.File("out/Report.HTML");
  const std::string html = ",\"format\":\"html\",\"out\":" + Quoted(target);
  EXPECT_EQ(Call(html).text,
            "writing files is off: start the server with tarv --mcp --allow-write to let tarv_report write an HTML "
            "report");
  // Takes effect with the next Call, which builds its server from these options.
  options.allowWrite = true;
  EXPECT_EQ(Call(",\"format\":\"html\"").text, "out is required for format html: the full path of a new .html file");
  // The path is given through Quoted, so the refusal is about the ending alone.
  EXPECT_EQ(Call(",\"format\":\"html\",\"out\":" + Quoted(dir.File("r.txt"))).text, "out must end in .html");
  EXPECT_EQ(Call(",\"format\":\"html\",\"out\":\"" + dir.File("r") + "\\u0000.html\"").text,
            "out holds a control character");
  platform::FileInfo info;
  // A name cut off at the NUL would have created the file "r", so its absence is checked as well.
  EXPECT_FALSE(platform::GetFileInfo(dir.File("r"), info));
  EXPECT_EQ(Call(",\"format\":\"html\",\"out\":" + Quoted(dir.File("missing/r.html"))).text,
            "cannot create " + dir.File("missing/r.html"));

  // Brings the folder "out" into being, since the case above shows that the tool does not create a
  // missing one.
  WriteFile(dir.File("out/keep.txt"), "");
  const auto written = Call(html);
  ASSERT_FALSE(written.isError) << written.text;
  EXPECT_EQ(JsonValue::StringOr(written.structured.Find("written")), target);
  const std::string page = test::ReadFile(target);
  EXPECT_EQ(JsonNumberValue(*written.structured.Find("bytes"), 0), static_cast<double>(page.size()));
  const std::string element = "<script id=\"tarv-report\" type=\"application/json\">";
  const size_t at = page.find(element);
  ASSERT_NE(at, std::string::npos);
  // Searching on from one past the first match proves that the page holds just one report element.
  EXPECT_EQ(page.find(element, at + 1), std::string::npos);
  EXPECT_EQ(page.find(kReportMarker), std::string::npos);

  // Checked before any log is read: the path names no log at all.
  log = dir.File("nowhere");
  EXPECT_EQ(Call(html).text, "out already exists; choose a new file name");
  EXPECT_EQ(test::ReadFile(target), page);
  const std::string link = dir.File("out/link.html");
  // The link points to a file that does not exist. A check that followed it would find nothing
  // there and go on to write through it, so the link itself has to count as existing.
  ASSERT_EQ(::symlink(dir.File("out/elsewhere.html").c_str(), link.c_str()), 0);
  EXPECT_EQ(Call(",\"format\":\"html\",\"out\":" + Quoted(link)).text, "out already exists; choose a new file name");
}

// A NUL ends the name the file system opens before the name the answer
// tells; a control character hides what a name is.
TEST_F(McpReportTool, RefusesAnOutNameWithAControlCharacterAndAPathWithANul) {
  options.allowWrite = true;
  // These are JSON escapes for NUL, line feed, escape and delete. Delete is 0x7f, outside the
  // range below 0x20, so a test for low codes alone would miss it.
  for (const char* name : {"a\\u0000b.html", "a\\nb.html", "a\\u001bb.html", "a\\u007fb.html"}) {
    const auto refused = Call(",\"format\":\"html\",\"out\":\"" + dir.File(name) + "\"");
    EXPECT_EQ(refused.text, "out holds a control character") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("a")));

  // The part before the NUL is the real log. A path cut short there would open it and succeed, so
  // the error shows that the whole name was looked at.
  const std::string nul = "\"" + log + "\\u0000.txt\"";
  McpServer server(&options);
  // The bad path comes in as a single path, inside a list and as the compare argument, and each
  // way must give the same message.
  const std::pair<const char*, std::string> calls[] = {
      {"tarv_report", "{\"path\":" + nul + "}"},
      {"tarv_overview", "{\"paths\":[" + nul + "]}"},
      {"tarv_search", "{\"path\":" + nul + ",\"query\":\"status:404\"}"},
      {"tarv_what_changed", "{\"path\":" + Quoted(log) + ",\"compare\":" + nul + "}"},
  };
  for (const auto& [tool, arguments] : calls) {
    const auto answer = CallTool(server, tool, arguments);
    EXPECT_TRUE(answer.isError) << tool;
    EXPECT_EQ(answer.text, "a path holds a control character") << tool;
  }
}

TEST(McpStripSeries, ReplacesOnlyLongSeriesOfNumbersOrArrays) {
  // Builds a JSON array of n copies of one item, so each case is told by its length and the kind
  // of its items.
  auto series = [](size_t n, const std::string& item) {
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) text += (i ? "," : "") + item;
    return text + "]";
  };
  struct Case {
    std::string input;
    std::string output;
  };
  // The limit lies between 48 and 49 items: 48 numbers stay, 49 become one string that tells the
  // count. The rule applies at any depth shown here, so in the fourth case the outer array of two
  // items stays and its inner 60 are replaced. Strings are kept whatever their number in the last
  // case.
  const Case cases[] = {
      {series(48, "1"), series(48, "1")},
      {"{\"a\":" + series(49, "1") + "}", R"({"a":"omitted: 49 values, use tarv_timeseries or includeSeries"})"},
      {series(49, "[1,2]"), R"("omitted: 49 values, use tarv_timeseries or includeSeries")"},
      {"[" + series(60, "2") + ",3]", R"(["omitted: 60 values, use tarv_timeseries or includeSeries",3])"},
      {series(49, "\"s\""), series(49, "\"s\"")},
  };
  for (const Case& c : cases) {
    JsonValue value;
    std::string error;
    ASSERT_TRUE(ParseJson(c.input, value, error, false)) << error;
    EXPECT_EQ(JsonToText(StripSeries(value)), c.output) << c.input.substr(0, 60);
  }
  JsonValue objects;
  std::string error;
  // Both levels have 49 items, but the outer ones are objects: that array must stay whole while
  // the numbers under each "x" are replaced.
  ASSERT_TRUE(ParseJson(series(49, "{\"x\":" + series(49, "0") + "}"), objects, error, false));
  const JsonValue stripped = StripSeries(objects);
  ASSERT_EQ(stripped.items.size(), 49u) << "an array of objects stays";
  EXPECT_EQ(stripped.items[0].Find("x")->kind, JsonKind::String);
}

}  // namespace
}  // namespace tarv
