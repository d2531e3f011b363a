#include "logs/search_page.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "logs/query.h"
#include "logs/search_result.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

// Matches are counted whatever the page; only those the page needs are kept,
// and never more than the bound while the page may lie past the last match.
TEST(SearchPage, KeepsMatchesOnlyAsFarAsThePageNeeds) {
  constexpr uint64_t kLines = 25000;
  test::TempDir dir;
  std::string log = "#Fields: date time cs-method cs-uri-stem sc-status\r\n";
  for (uint64_t i = 0; i < kLines; ++i) log += "2026-01-01 00:00:00 GET /a 200\r\n";
  test::WriteFile(dir.File("u_ex260101.log"), log);
  Query query;
  std::string error;
  ASSERT_TRUE(ParseQuery("status:200", query, error)) << error;
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  const struct {
    uint64_t skip;
    uint64_t limit;
    uint64_t kept;
    size_t page;
    uint64_t firstLine;  // of the page; 0 when it is empty
  } cases[] = {
      {0, 5, 5, 5, 2},
      {kLines - 2, 5, kLines, 2, kLines},
      {100000000000000, 5, kKeptSearchMatches, 0, 0},
      {most - 1, 5, kKeptSearchMatches, 0, 0},
  };
  for (const auto& c : cases) {
    SourceSet set;
    ASSERT_TRUE(BuildSourceSet({dir.File("u_ex260101.log")}, set, error)) << error;
    ScanOptions options;
    options.search = &query;
    Analysis analysis;
    ScanStats stats;
    ASSERT_TRUE(AnalyzeSearchPage(set, options, c.skip, c.limit, analysis, stats, error)) << error;
    EXPECT_EQ(analysis.searchMatches, kLines) << c.skip;
    EXPECT_EQ(analysis.searchHits.size(), c.kept) << c.skip;
    const std::vector<SearchHit> page = SearchLines(analysis, &set, c.skip, c.limit, false);
    ASSERT_EQ(page.size(), c.page) << c.skip;
    if (!page.empty()) {
      EXPECT_EQ(page.front().lineNumber, c.firstLine) << c.skip;
    }
  }
}

}  // namespace
}  // namespace tarv
