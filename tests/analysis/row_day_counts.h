#pragma once

// A counter of rows' days written without the table under test, for the
// tests of the rows' days and the clients' open days.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "analysis/row_day_table.h"

namespace tarv::test {

// A request: its row, day and status class.
struct DayRequest {
  uint64_t row;
  int32_t day;
  uint32_t statusClass;
};

// Per row and day: requests, client errors, server errors.
using DayCounts = std::map<std::pair<uint64_t, int32_t>, std::vector<uint64_t>>;

inline DayCounts CountDays(const std::vector<DayRequest>& requests) {
  DayCounts counts;
  for (const DayRequest& q : requests) {
    std::vector<uint64_t>& c = counts[{q.row, q.day}];
    c.resize(3);
    ++c[0];
    c[1] += q.statusClass == 4;
    c[2] += q.statusClass == 5;
  }
  return counts;
}

// The table sealed, as the same map, with a check that each sealed run is
// sorted, names each row and day once and holds rows no other run holds.
inline DayCounts SealedDays(RowDayTable& table) {
  table.Seal();
  EXPECT_TRUE(table.sealed());
  DayCounts sealed;
  std::map<uint64_t, size_t> runOf;
  const std::span<const std::vector<RowDay>> runs = table.SealedRuns();
  for (size_t r = 0; r < runs.size(); ++r) {
    const std::vector<RowDay>& run = runs[r];
    for (size_t i = 0; i < run.size(); ++i) {
      if (i > 0) {
        EXPECT_TRUE(run[i - 1].row < run[i].row || (run[i - 1].row == run[i].row && run[i - 1].day < run[i].day));
      }
      EXPECT_EQ(runOf.emplace(run[i].row, r).first->second, r) << "a row in two runs";
      sealed[{run[i].row, run[i].day}] = {run[i].requests, run[i].clientErrors, run[i].serverErrors};
    }
  }
  return sealed;
}

}  // namespace tarv::test
