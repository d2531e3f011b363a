#include "analysis/row_day_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/flat_table.h"
#include "tests/analysis/row_day_counts.h"

namespace tarv {
namespace {

using Request = test::DayRequest;
using Expected = test::DayCounts;
using test::CountDays;
using test::SealedDays;

// Logs in time order, against it, out of order at the turns of the days and
// in no order at all: every row's days come out as counted, whether the
// table kept them or moved them into runs on the way.
// Rows are small numbers, or spread over every hash as rows of a log are.
TEST(RowDayTable, EveryOrderOfLinesGivesTheRowsDays) {
  const auto timeOrder = [](std::mt19937_64& random, uint64_t spread) {
    std::vector<Request> requests;
    for (int32_t day = 20000; day < 20007; ++day) {
      for (int i = 0; i < 40000; ++i) {
        requests.push_back({random() % 9000 * spread, day, static_cast<uint32_t>(random() % 6)});
      }
    }
    return requests;
  };
  const struct {
    const char* name;
    void (*order)(std::vector<Request>&, std::mt19937_64&);
  } cases[] = {
      {"time order", [](std::vector<Request>&, std::mt19937_64&) {}},
      {"backwards", [](std::vector<Request>& r, std::mt19937_64&) { std::reverse(r.begin(), r.end()); }},
      {"late lines at each turn of a day",
       [](std::vector<Request>& r, std::mt19937_64&) {
         for (size_t i = 40000; i < r.size(); i += 40000) {
           for (size_t j = 0; j < 500; ++j) std::swap(r[i - 500 + j], r[i + 2 * j]);
         }
       }},
      {"no order", [](std::vector<Request>& r, std::mt19937_64& random) { std::shuffle(r.begin(), r.end(), random); }},
  };
  for (uint64_t spread : {uint64_t{1}, uint64_t{0x9e3779b97f4a7c15}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(spread);
      std::mt19937_64 random(7);
      std::vector<Request> requests = timeOrder(random, spread);
      c.order(requests, random);
      RowDayTable table;
      for (const Request& q : requests) table.Add(q.row, q.day, q.statusClass);
      EXPECT_EQ(SealedDays(table), CountDays(requests));
    }
  }
}

// Parts of one scan merged, kept or dropped after, give what one table of
// all their requests gives; an empty part changes nothing.
TEST(RowDayTable, MergedPartsGiveOneTable) {
  std::vector<Request> requests;
  for (int i = 0; i < 30000; ++i) requests.push_back({static_cast<uint64_t>(i % 700), 20000 + i / 5000, 5});
  for (bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "parts dropped" : "parts kept");
    RowDayTable target;
    RowDayTable parts[3];
    for (size_t i = 0; i < requests.size(); ++i) parts[i % 3].Add(requests[i].row, requests[i].day, 5);
    parts[1].Seal();
    for (RowDayTable& part : parts) {
      if (dropped) {
        target.Merge(std::move(part));
      } else {
        target.Merge(std::as_const(part));
      }
    }
    target.Merge(RowDayTable());
    EXPECT_EQ(SealedDays(target), CountDays(requests));
  }
}

// Sealed parts whose rows lie apart, as the owners of a split scan hold
// them, stay the merged table's runs; parts that share rows become one run.
// Either way each row reads its own days.
TEST(RowDayTable, SealedPartsOfApartRowsStayTheirRuns) {
  struct Case {
    const char* name;
    uint64_t (*partOf)(uint64_t row, int32_t day);
    size_t runs;
  } cases[] = {
      {"rows apart", [](uint64_t row, int32_t) { return row % 3; }, 3},
      {"rows shared", [](uint64_t row, int32_t day) { return (row + static_cast<uint64_t>(day)) % 3; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Request> requests;
    std::mt19937_64 random(5);
    for (int i = 0; i < 60000; ++i) requests.push_back({random() % 5000, 20000 + i / 9000, static_cast<uint32_t>(4 + i % 2)});
    RowDayTable parts[3];
    std::vector<RowDayTable*> sealing;
    for (const Request& q : requests) parts[c.partOf(q.row, q.day)].Add(q.row, q.day, q.statusClass);
    for (RowDayTable& part : parts) sealing.push_back(&part);
    RowDayTable::SealEach(sealing);
    RowDayTable target;
    for (RowDayTable& part : parts) target.Merge(std::move(part));
    FlatTable<uint64_t> rows;
    for (const Request& q : requests) ++rows.FindOrAdd(q.row, std::to_string(q.row));
    EXPECT_EQ(SealedDays(target), CountDays(requests));
    EXPECT_EQ(target.SealedRuns().size(), c.runs);
    const RowDayLists lists(rows, target);
    size_t n = 0;
    for (const auto& entry : rows) {
      uint64_t requestsOfRow = 0;
      for (const RowDay& d : lists.At(n)) requestsOfRow += d.row == entry.hash ? d.requests : 0;
      EXPECT_EQ(requestsOfRow, entry.payload);
      EXPECT_EQ(lists.Of(entry.hash).data(), lists.At(n++).data());
    }
  }
}

// A count stops at the largest u32 rather than wrap.
TEST(RowDayTable, CountsStopAtTheLargestU32) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  RowDayTable table;
  table.Add(1, DayCount{20000, kMax - 1, kMax - 1, 0});
  table.Add(1, 20000, 4);
  table.Add(1, 20000, 4);
  table.Add(1, DayCount{20000, uint64_t{1} << 40, 0, uint64_t{1} << 40});
  EXPECT_EQ(SealedDays(table), (Expected{{{1, 20000}, {kMax, kMax, kMax}}}));
}

// Two rows of one table under one hash share their days' entries: neither
// has days to read, while a row of its own hash keeps its days.
TEST(RowDayLists, RowsSharingAHashHaveNoDays) {
  FlatTable<uint64_t> rows;
  rows.FindOrAdd(5, "a") = 2;
  rows.FindOrAdd(5, "b") = 1;
  rows.FindOrAdd(9, "c") = 3;
  RowDayTable days;
  days.Add(5, 20000, 2);
  days.Add(5, 20001, 2);
  days.Add(5, 20001, 2);
  for (int i = 0; i < 3; ++i) days.Add(9, 20000 + i, 2);
  for (bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "sealed" : "not sealed");
    if (sealed) days.Seal();
    const RowDayLists lists(rows, days);
    EXPECT_TRUE(lists.Of(5).empty());
    ASSERT_EQ(lists.Of(9).size(), 3u);
    EXPECT_EQ(lists.Of(9)[2].day, 20002);
    EXPECT_TRUE(lists.Of(7).empty());
    // The walk reads the same.
    size_t n = 0;
    for (const auto& entry : rows) {
      const std::span<const RowDay> list = lists.At(n++);
      EXPECT_EQ(list.data(), lists.Of(entry.hash).data());
      EXPECT_EQ(list.size(), lists.Of(entry.hash).size());
    }
    EXPECT_EQ(lists.FirstDay(), 20000);
  }
}

// Rows spread over every hash, some with days of no other row near them and
// some with none, enough for the sort to share its buckets among threads:
// each row the walk comes to reads its own days.
TEST(RowDayLists, EveryRowOfALargeTableReadsItsOwnDays) {
  FlatTable<uint64_t> rows;
  RowDayTable days;
  std::map<uint64_t, size_t> expected;
  std::mt19937_64 random(3);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t hash = random();
    rows.FindOrAdd(hash, "") = 1;
    const size_t count = i % 4;
    for (size_t d = 0; d < count; ++d) days.Add(hash, 20000 + static_cast<int32_t>(d), 2);
    expected[hash] = count;
  }
  for (int i = 0; i < 5000; ++i) days.Add(random(), 19990, 2);  // of rows no longer in the table
  const RowDayLists lists(rows, days);
  size_t n = 0;
  for (const auto& entry : rows) {
    const std::span<const RowDay> list = lists.At(n++);
    ASSERT_EQ(list.size(), expected[entry.hash]);
    for (const RowDay& c : list) EXPECT_EQ(c.row, entry.hash);
  }
  EXPECT_EQ(lists.FirstDay(), 20000);
}

}  // namespace
}  // namespace tarv
