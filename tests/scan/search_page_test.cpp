#include "scan/search_page.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "logs/query/query.h"
#include "scan/plain_scanner.h"
#include "scan/scan_driver.h"
#include "scan/search_result.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

Query StatusQuery() {
  Query query;
  std::string error;
  EXPECT_TRUE(ParseQuery("status:200", query, error)) << error;
  return query;
}

// Matches are counted whatever the page; only the page's are kept, and never
// more than the bound while the page may lie past the last match.
TEST(SearchPage, KeepsOnlyThePage) {
  constexpr uint64_t kLines = 25000;
  test::TempDir dir;
  std::string log = "#Fields: date time cs-method cs-uri-stem sc-status\r\n";
  for (uint64_t i = 0; i < kLines; ++i) log += "2026-01-01 00:00:00 GET /a 200\r\n";
  test::WriteFile(dir.File("u_ex260101.log"), log);
  const Query query = StatusQuery();
  std::string error;
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  const struct {
    uint64_t skip;
    uint64_t limit;
    size_t page;
    uint64_t firstLine;  // of the page; 0 when it is empty
  } cases[] = {
      {0, 5, 5, 2},
      {kLines - 2, 5, 2, kLines},
      {100000000000000, 5, 0, 0},
      {most - 1, 5, 0, 0},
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
    EXPECT_EQ(analysis.searchHits.size(), c.page) << c.skip;
    const std::vector<SearchHit> page = SearchLines(analysis, &set, 0, c.limit, false);
    ASSERT_EQ(page.size(), c.page) << c.skip;
    if (!page.empty()) {
      EXPECT_EQ(page.front().lineNumber, c.firstLine) << c.skip;
    }
  }
}

// A page deep in the matches of a file read in chunks, and of a set of files,
// is the page that keeping every match gives: wherever it lies among the
// chunks and the files.
TEST(SearchPage, DeepPageIsThePageOfAllMatches) {
  constexpr uint64_t kLines = 400000;  // about 13 MB: three chunks on four threads
  test::TempDir dir;
  const std::string head = "#Fields: date time cs-method cs-uri-stem sc-status\r\n";
  std::string big = head;
  for (uint64_t i = 0; i < kLines; ++i) {
    big += "2026-01-01 00:00:00 GET /a" + std::to_string(i % 10) + (i % 3 == 0 ? " 404\r\n" : " 200\r\n");
  }
  std::string small = head;
  for (uint64_t i = 0; i < 3000; ++i) {
    small += "2026-01-02 00:00:00 GET /b " + std::string(i % 2 ? "200" : "500") + "\r\n";
  }
  test::WriteFile(dir.File("u_ex260101.log"), big);
  test::WriteFile(dir.File("u_ex260102.log"), small);
  const std::vector<std::string> paths = {dir.File("u_ex260101.log"), dir.File("u_ex260102.log")};
  const Query query = StatusQuery();
  std::string error;
  ScanOptions options;
  options.search = &query;
  options.threads = 4;

  SourceSet all;
  ASSERT_TRUE(BuildSourceSet(paths, all, error)) << error;
  ScanOptions keepAll = options;
  keepAll.searchLimit = std::numeric_limits<uint64_t>::max();
  Analysis every;
  ScanStats stats;
  ASSERT_TRUE(AnalyzeSources(all, keepAll, every, stats, error)) << error;
  const uint64_t total = every.searchMatches;
  ASSERT_EQ(every.searchHits.size(), total);
  // The first match of the big file's second chunk, and the first of the
  // small file.
  const std::vector<uint64_t> borders = ChunkBorders(0, big.size(), options.threads);
  ASSERT_GE(borders.size(), 3U);
  uint64_t chunkStart = 0;
  while (every.searchHits[chunkStart].offset < borders[1]) ++chunkStart;
  uint64_t fileStart = 0;
  while (every.searchHits[fileStart].sourceIndex == every.searchHits[0].sourceIndex) ++fileStart;

  const struct {
    const char* name;
    uint64_t skip;
    uint64_t limit;
  } cases[] = {
      {"start", 0, 10},
      {"past the kept matches", 12000, 500},
      {"middle", total / 2, 50},
      {"across chunks", chunkStart - 3, 7},
      {"across files", fileStart - 4, 9},
      {"end", total - 4, 10},
      {"past the end", total, 5},
      {"far past the end", total + 100, 5},
  };
  for (const auto& c : cases) {
    const std::vector<SearchHit> expected = SearchLines(every, &all, c.skip, c.limit, false);
    SourceSet set;
    ASSERT_TRUE(BuildSourceSet(paths, set, error)) << error;
    Analysis analysis;
    ASSERT_TRUE(AnalyzeSearchPage(set, options, c.skip, c.limit, analysis, stats, error)) << error;
    EXPECT_EQ(analysis.searchMatches, total) << c.name;
    EXPECT_EQ(analysis.searchHits.size(), expected.size()) << c.name;
    const std::vector<SearchHit> page = SearchLines(analysis, &set, 0, c.limit, false);
    ASSERT_EQ(page.size(), expected.size()) << c.name;
    for (size_t i = 0; i < page.size(); ++i) {
      EXPECT_EQ(page[i].file, expected[i].file) << c.name << " " << i;
      EXPECT_EQ(page[i].lineNumber, expected[i].lineNumber) << c.name << " " << i;
      EXPECT_EQ(page[i].text, expected[i].text) << c.name << " " << i;
    }
  }
}

}  // namespace
}  // namespace tarv
