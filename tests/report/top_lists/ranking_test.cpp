/*
 * Checks the order used by ranked lists and the selection of the first n rows from it. Higher
 * values come first and equal values go by name, byte by byte. SelectRanked is held against a
 * plain sort and cut, and the heap functions are also run step by step. Rows builds the input over
 * strings that the caller keeps, so those strings have to outlive the rows.
 */
#include "report/top_lists/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/flat_table.h"
#include "core/hash.h"

namespace tarv {
namespace {

std::vector<std::string> Names(const std::vector<RankPair>& pairs) {
  std::vector<std::string> names;
  for (const RankPair& pair : pairs) names.emplace_back(pair.name);
  return names;
}

std::vector<RankRow> Rows(const std::vector<std::pair<double, std::string>>& scored,
                          std::vector<std::string>& keep) {
  keep.clear();
  // Each payload is a pointer into keep. Reserving first stops the vector from moving its strings
  // while the rows are built. A second call with the same keep clears it, after which the earlier
  // rows must not be used.
  keep.reserve(scored.size());
  std::vector<RankRow> rows;
  for (const auto& [value, name] : scored) {
    keep.push_back(name);
    rows.push_back({value, keep.back(), &keep.back()});
  }
  return rows;
}

TEST(RankPairLess, ValueThenNameBytewiseShorterFirst) {
  auto less = [](double va, std::string_view a, double vb, std::string_view b) {
    // "Less" means "ranks before", so the greater value is the lesser row.
    return RankPairLess({va, a, nullptr}, {vb, b, nullptr});
  };
  EXPECT_TRUE(less(2, "/z", 1, "/a"));
  EXPECT_FALSE(less(1, "/a", 2, "/z"));
  EXPECT_TRUE(less(1, "/A", 1, "/a"));
  EXPECT_TRUE(less(1, "/a", 1, "/a/b"));
  EXPECT_FALSE(less(1, "/a/b", 1, "/a"));
  // z is 122 and the other byte 128; as a signed char the latter would be -128 and come first.
  EXPECT_TRUE(less(1, "/z", 1, "/\x80"));  // bytes compare unsigned
  EXPECT_TRUE(less(1, "", 1, "a"));
  EXPECT_FALSE(less(1, "/a", 1, "/a"));
  // The length is given because a plain literal would end at its zero byte.
  std::string withNul("a\0b", 3);
  EXPECT_TRUE(less(1, withNul, 1, "a\x01"));
}

TEST(SelectRanked, FewerCandidatesThanTheLimitComeBackSorted) {
  std::vector<std::string> keep;
  auto rows = Rows({{3, "/b"}, {5, "/a"}, {3, "/a"}}, keep);
  auto pairs = SelectRanked(rows, 10);
  EXPECT_EQ(Names(pairs), (std::vector<std::string>{"/a", "/a", "/b"}));
  EXPECT_EQ(pairs[0].payload, &keep[1]);  // the payload of each row travels with it
  EXPECT_TRUE(SelectRanked({}, 10).empty());
  std::vector<std::string> none;
  EXPECT_TRUE(SelectRanked(Rows({{1, "/a"}}, none), 0).empty());
}

TEST(SelectRanked, TheRowAfterTheLimitNeverComesBackEvenOnAnEqualScore) {
  std::vector<std::string> keep;
  // Three rows tie on 5; only two places.
  auto rows = Rows({{5, "/c"}, {1, "/z"}, {5, "/b"}, {9, "/top"}, {5, "/a"}}, keep);
  // After /top the three rows with 5 go by name, so /c is the one left out.
  EXPECT_EQ(Names(SelectRanked(rows, 3)), (std::vector<std::string>{"/top", "/a", "/b"}));
  auto again = Rows({{5, "/a"}, {5, "/b"}, {5, "/a/b"}, {5, "/A"}}, keep);
  EXPECT_EQ(Names(SelectRanked(again, 3)), (std::vector<std::string>{"/A", "/a", "/a/b"}));
}

TEST(SelectRanked, EqualsSortingEverythingAndCuttingOnRandomTables) {
  // The fixed seed gives the same tables on each run. Both count and n can be 0, so empty input
  // and an empty limit can come up too.
  std::mt19937_64 random(42);
  for (int round = 0; round < 200; ++round) {
    size_t count = random() % 300;
    size_t n = random() % 40;
    std::vector<std::pair<double, std::string>> scored;
    for (size_t i = 0; i < count; ++i) {
      // Few distinct scores, so names decide often.
      scored.push_back({static_cast<double>(random() % 6), "/p" + std::to_string(random() % 1000) +
                                                               std::string(i % 3, 'x') + std::to_string(i)});
    }
    std::vector<std::string> keepSorted;
    std::vector<RankRow> expected = Rows(scored, keepSorted);
    std::sort(expected.begin(), expected.end(), RankPairLess);
    if (expected.size() > n) expected.resize(n);
    // The second copy needs strings of its own, since filling keepSorted again would leave the
    // payloads of expected dangling.
    std::vector<std::string> keepChosen;
    std::vector<RankPair> chosen = SelectRanked(Rows(scored, keepChosen), n);
    ASSERT_EQ(chosen.size(), expected.size());
    for (size_t i = 0; i < chosen.size(); ++i) EXPECT_EQ(chosen[i].name, expected[i].name);
  }
}

TEST(SelectRanked, RowsTakenFromAFlatTable) {
  FlatTable<uint64_t> table;
  const std::pair<std::string, uint64_t> counts[] = {
      {"/index.html", 40}, {"/api/orders", 95}, {"/api/users", 95}, {"/health", 7}, {"/login", 40}};
  for (const auto& [key, count] : counts) table.FindOrAdd(HashBytes(key), key) = count;
  std::vector<RankRow> rows;
  for (const auto& entry : table) {
    // The payload points into the table, so the table must outlive the rows and the result.
    rows.push_back({static_cast<double>(entry.payload), entry.key, &entry.payload});
  }
  std::vector<RankPair> top = SelectRanked(rows, 3);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(Names(top), (std::vector<std::string>{"/api/orders", "/api/users", "/index.html"}));
  EXPECT_EQ(*static_cast<const uint64_t*>(top[2].payload), 40u);
}

TEST(RankHeap, TopIsTheRowThatRanksLast) {
  std::vector<std::string> keep;
  auto rows = Rows({{4, "/d"}, {8, "/b"}, {1, "/x"}, {8, "/a"}}, keep);
  // The heap has the last-ranked row in front, the one to give up when a better row arrives. Here
  // /new with 9 takes the place of /x with 1, which brings /d with 4 to the front. RankSortHeap
  // then needs that heap order to put the best row first.
  RankMakeHeap(rows.data(), rows.size());
  EXPECT_EQ(rows[0].name, "/x");
  RankAdjustHeap(rows.data(), rows.size(), {9, "/new", nullptr});
  EXPECT_EQ(rows[0].name, "/d");
  RankSortHeap(rows.data(), rows.size());
  std::vector<std::string> order;
  for (const RankRow& row : rows) order.emplace_back(row.name);
  EXPECT_EQ(order, (std::vector<std::string>{"/new", "/a", "/b", "/d"}));
}

struct ComparisonRow {
  std::string_view name;
  double delta;
  double value;
};

TEST(PeriodComparisonOrders, RowsByValueThenNameAndCountsByCountThenKey) {
  // delta is 0 in each row, so value and name alone decide.
  std::vector<ComparisonRow> rows = {{"/b", 0, 2}, {"/a", 0, 2}, {"/c", 0, 7}, {"/a/b", 0, 2}};
  std::sort(rows.begin(), rows.end(), RankRowLess<ComparisonRow>);
  std::vector<std::string> names;
  for (const ComparisonRow& row : rows) names.emplace_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"/c", "/a", "/a/b", "/b"}));

  std::vector<CountPair> pairs = {{7, 4}, {3, 9}, {2, 4}};
  // Keys 7 and 2 tie on a count of 4, and the smaller key goes first.
  std::sort(pairs.begin(), pairs.end(), CountPairLess);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].key, 3u);
  EXPECT_EQ(pairs[1].key, 2u);
  EXPECT_EQ(pairs[2].key, 7u);
  // As doubles both counts would round to the same number and key 0 would win, so this holds only
  // if counts are compared as integers.
  EXPECT_TRUE(CountPairLess({1, UINT64_MAX}, {0, UINT64_MAX - 1}));
}

}  // namespace
}  // namespace tarv
