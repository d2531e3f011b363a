/*
 * Checks how kept search matches become a page of raw lines, and how such a page becomes JSON.
 * Records built in memory are collected into an analysis, SearchLines cuts a page out of it by
 * skip and limit, and WriteSearchResult prints that page or one made by hand. Masking belongs to
 * the first step, so the JSON writer splits its fields from text that is already masked. One test
 * stores a hit without text, which makes SearchLines depend on the source file.
 */
#include "scan/search_result.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/samples.h"
#include "tests/analysis/record_builder.h"

namespace tarv {
namespace {

using test::RecordFields;
using test::RecordStore;

// An analysis in search mode that kept the copied text of every match.
struct Hits {
  Hits() {
    analysis.keepLineText = 1;
    // The largest test here adds 500 hits, so this limit drops none of them.
    analysis.searchLimit = 1000;
  }
  // The source index has to be set before the hit is collected, since it ties the hit to a file of
  // the SourceSet. A test may therefore store a later file first.
  void Add(RecordFields wanted, uint32_t source = 0) {
    analysis.sourceIndex = source;
    CollectSearchHit(analysis, store.Make(std::move(wanted)));
  }
  Analysis analysis;
  RecordStore store;
};

// Both paths end in the same file name, so only the folder before it can tell their hits apart in
// a result.
SourceSet TwoFiles() {
  SourceSet set;
  set.files.emplace_back().path = "/logs/W3SVC1/u_ex260131.log";
  set.files.emplace_back().path = "/logs/W3SVC2/u_ex260131.log";
  return set;
}

TEST(SearchLines, PagesInFileAndLineOrder) {
  Hits hits;
  // File 1 is collected before file 0, so a page in order of collection would start in the wrong
  // file.
  for (uint64_t n = 1; n <= 60; ++n) hits.Add({.stem = "/b", .lineNumber = n}, 1);
  for (uint64_t n = 1; n <= 60; ++n) hits.Add({.stem = "/a", .lineNumber = n}, 0);
  SourceSet set = TwoFiles();
  std::vector<SearchHit> page = SearchLines(hits.analysis, &set, 100, 50, false);
  ASSERT_EQ(page.size(), 20u);
  EXPECT_EQ(page.front().file, "W3SVC2/u_ex260131.log");
  EXPECT_EQ(page.front().lineNumber, 41u);
  EXPECT_EQ(page.back().lineNumber, 60u);
  EXPECT_EQ(page.front().Columns(), test::TestColumns());

  std::vector<SearchHit> first = SearchLines(hits.analysis, &set, 0, 2, false);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].file, "W3SVC1/u_ex260131.log");
  EXPECT_EQ(first[1].lineNumber, 2u);
  EXPECT_TRUE(SearchLines(hits.analysis, &set, 120, 10, false).empty());
  EXPECT_TRUE(SearchLines(hits.analysis, &set, 0, 0, false).empty());
}

// A format may have very many columns: a page holds its list once, whatever
// the number of hits.
TEST(SearchLines, HitsOfOneFormatShareItsColumnList) {
  Hits hits;
  for (uint64_t n = 1; n <= 500; ++n) hits.Add({.stem = "/a", .lineNumber = n}, n % 2);
  SourceSet set = TwoFiles();
  std::vector<SearchHit> page = SearchLines(hits.analysis, &set, 0, 500, false);
  ASSERT_EQ(page.size(), 500u);
  ASSERT_NE(page[0].columns, nullptr);
  for (const SearchHit& hit : page) EXPECT_EQ(hit.columns.get(), page[0].columns.get());
  // One reference for each hit and none besides: the list lives exactly as long as the page's hits
  // do.
  EXPECT_EQ(page[0].columns.use_count(), 500);
}

TEST(WriteSearchResult, NextSkipOnlyWhileMoreMatchesFollow) {
  std::vector<SearchHit> twenty(20);
  // The next skip is 100 + 20 = 120. With 121 matches one more follows; with 120 the page reaches
  // the end and the member is left out.
  EXPECT_NE(WriteSearchResult("q", 121, 100, twenty).find("\"nextSkip\": 120,"), std::string::npos);
  EXPECT_EQ(WriteSearchResult("q", 120, 100, twenty).find("nextSkip"), std::string::npos);
}

TEST(WriteSearchResult, MembersInOrderWithNamedFields) {
  SearchHit hit;
  hit.file = "u_ex250912.log";
  hit.lineNumber = 17;
  // Three columns meet four values in the text, so the last value has no name and gets its
  // position, counted from one, as its key: "#4". The second hit has no column list, so both its
  // values are named that way.
  hit.columns = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"date", "time", "sc-status"});
  hit.text = "2026-09-12 07:00:01 500 extra";
  SearchHit unknown;
  unknown.file = "u_ex250912.log";
  unknown.lineNumber = 42;
  unknown.text = "a b";
  EXPECT_EQ(WriteSearchResult("status:500", 3, 0, {hit, unknown}),
            "{\n"
            "  \"query\": \"status:500\",\n"
            "  \"total\": 3,\n"
            "  \"skipped\": 0,\n"
            "  \"returned\": 2,\n"
            "  \"nextSkip\": 2,\n"
            "  \"timezone\": \"UTC\",\n"
            "  \"lines\": [\n"
            "    {\n"
            "      \"file\": \"u_ex250912.log\",\n"
            "      \"line\": 17,\n"
            "      \"fields\": "
            "{\"date\":\"2026-09-12\",\"time\":\"07:00:01\",\"sc-status\":\"500\",\"#4\":\"extra\"},\n"
            "      \"text\": \"2026-09-12 07:00:01 500 extra\"\n"
            "    },\n"
            "    {\n"
            "      \"file\": \"u_ex250912.log\",\n"
            "      \"line\": 42,\n"
            "      \"fields\": {\"#1\":\"a\",\"#2\":\"b\"},\n"
            "      \"text\": \"a b\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(WriteSearchResult("x", 0, 0, {}),
            "{\n  \"query\": \"x\",\n  \"total\": 0,\n  \"skipped\": 0,\n  \"returned\": 0,\n"
            "  \"timezone\": \"UTC\",\n  \"lines\": []\n}");
}

// Raw lines leave the program with secret query values and card numbers
// masked whatever the masking option says; the option adds client addresses
// and user names.
TEST(SearchLines, SecretsAlwaysMaskedPersonalDataOnRequest) {
  Hits hits;
  hits.Add({.stem = "/pay/4111111111111111",
            .query = "password=hunter2&page=4",
            .clientIp = "10.1.2.3",
            .userName = "alice"});
  for (bool mask : {false, true}) {
    // Without a source set the text can still be given, because Hits kept a copy of each line.
    std::vector<SearchHit> page = SearchLines(hits.analysis, nullptr, 0, 10, mask);
    ASSERT_EQ(page.size(), 1u);
    const std::string& text = page[0].text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_NE(text.find("password=********&page=4"), std::string::npos);
    // The first six and last four digits of the card number stay; the six between them become
    // stars.
    EXPECT_NE(text.find("/pay/411111******1111"), std::string::npos);
    // Comparing with mask checks both directions: the address must be there without the option and
    // gone with it.
    EXPECT_EQ(text.find("10.1.2.3") == std::string::npos, mask);
    EXPECT_EQ(text.find("alice") == std::string::npos, mask);
    // The fields are split from the masked text.
    std::string json = WriteSearchResult("q", 1, 0, page);
    EXPECT_EQ(json.find("hunter2"), std::string::npos);
    EXPECT_EQ(json.find("4111111111111111"), std::string::npos);
    EXPECT_EQ(json.find("\"c-ip\":\"10.1.2.x\"") != std::string::npos, mask) << json;
  }
}

TEST(SearchLines, UnreadableLinesComeBackEmpty) {
  Analysis a;
  // The hit has a line number and a length but no copied text, and its file cannot be read. It
  // still takes its place in the page, with the file name and an empty text.
  a.searchHits.push_back(StoredLine{.lineNumber = 5, .length = 10});
  SourceSet set;
  set.files.emplace_back().path = "/nonexistent/u_ex1.log";
  std::vector<SearchHit> page = SearchLines(a, &set, 0, 10, true);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].text, "");
  EXPECT_EQ(page[0].file, "u_ex1.log");
  EXPECT_TRUE(page[0].Columns().empty());
}

}  // namespace
}  // namespace tarv
