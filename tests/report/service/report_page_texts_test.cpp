/*
 * Reads the keys of the English table out of the page in two ways and demands the same set from
 * both: once by a plain scan of its lines, once through LoadEnglishTexts. A key that the loader
 * drops or invents therefore shows up as a difference.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "core/json.h"
#include "report/service/report_page.h"
#include "report/texts/english_texts.h"

namespace tarv {
namespace {

// The keys written on the English table's lines, read without the JSON parser.
std::set<std::string> KeysOnLines(std::string_view page) {
  std::set<std::string> keys;
  // Without the table's first line this is npos, the loop never runs and the set stays empty,
  // which the size check in the test catches.
  size_t at = page.find("\nT.en = {\n");
  const size_t end = page.find("\n};", at);
  while (at != std::string_view::npos && at < end) {
    at += 1;
    // Only a line that begins with a quote counts, and only its first key is taken, so the table
    // must keep one entry to a line without indentation.
    if (page.substr(at, 1) == "\"") {
      const size_t close = page.find("\": ", at + 1);
      if (close != std::string_view::npos && close < end) keys.emplace(page.substr(at + 1, close - at - 1));
    }
    // Moves to the next line break; the one before "};" equals end and stops the loop.
    at = page.find('\n', at);
  }
  return keys;
}

TEST(ReportPageTexts, TheBuiltInPageGivesEveryEnglishKey) {
  std::string_view page = BuiltInReportPage();
  const std::set<std::string> written = KeysOnLines(page);
  ASSERT_GT(written.size(), 50u);
  JsonValue table;
  LoadEnglishTexts(table, page);
  ASSERT_TRUE(table.IsObject());
  std::set<std::string> loaded;
  for (const JsonMember& member : table.members) {
    EXPECT_EQ(member.value.kind, JsonKind::String) << member.key;
    EXPECT_FALSE(member.value.text.empty()) << member.key;
    loaded.insert(member.key);
  }
  EXPECT_EQ(loaded, written);
  EXPECT_EQ(JsonValue::StringOr(table.Find("ui.noData")), "This page contains no report data.");
  // Each chapter needs a heading and a lead text.
  for (std::string_view chapter : {"inventory", "overview", "traffic", "performance", "errors", "clients",
                                   "applications", "origin", "bandwidth", "security", "logging"}) {
    EXPECT_NE(table.Find("ch." + std::string(chapter)), nullptr) << chapter;
    EXPECT_NE(table.Find("lead." + std::string(chapter)), nullptr) << chapter;
  }
}

}  // namespace
}  // namespace tarv
