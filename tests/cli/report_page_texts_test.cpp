/*
 * Cuts the English text table out of the built-in page and checks that it parses, holds only
 * non-empty strings and has the keys listed here. A change to the page's script that moves the
 * markers or breaks the table's syntax shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cli/report_page.h"
#include "core/json.h"

namespace tarv {
namespace {

// The English table as the program cuts it from the page: from "T.en = {"
// to the first following line "};", read with the lenient parser.
TEST(ReportPageTexts, TheEnglishTableOfTheBuiltInPageParses) {
  std::string_view page = BuiltInReportPage();
  size_t start = page.find("T.en = {");
  ASSERT_NE(start, std::string_view::npos);
  size_t end = page.find("\n};", start);
  ASSERT_NE(end, std::string_view::npos);
  // "T.en = " is 7 characters, so the block starts at the opening brace. `end` is the newline
  // before the closing brace; adding 2 takes in both and leaves out the semicolon.
  std::string_view block = page.substr(start + 7, end + 2 - (start + 7));
  JsonValue table;
  std::string error;
  ASSERT_TRUE(ParseJson(block, table, error, true)) << error;
  ASSERT_TRUE(table.IsObject());
  for (const JsonMember& member : table.members) {
    EXPECT_EQ(member.value.kind, JsonKind::String) << member.key;
    EXPECT_FALSE(member.value.text.empty()) << member.key;
  }
  EXPECT_EQ(JsonValue::StringOr(table.Find("ui.noData")), "This page contains no report data.");
  for (std::string_view chapter : {"inventory", "overview", "traffic", "performance", "errors", "clients",
                                   "applications", "origin", "bandwidth", "security", "logging"}) {
    // Each chapter needs both a title and a lead text.
    EXPECT_NE(table.Find("ch." + std::string(chapter)), nullptr) << chapter;
    EXPECT_NE(table.Find("lead." + std::string(chapter)), nullptr) << chapter;
  }
  EXPECT_NE(table.Find("reason.needsDays"), nullptr);
}

}  // namespace
}  // namespace tarv
