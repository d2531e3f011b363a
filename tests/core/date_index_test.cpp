#include "core/date_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tarv {
namespace {

struct Day {
  uint32_t date = 0;
  int value = 0;
};

// The index follows the vector it is asked about: appended days are found,
// a repeated date finds its last day, and a vector replaced, moved from or
// shortened is indexed again rather than read through stale positions.
TEST(DateIndex, FindsDaysAsTheVectorChanges) {
  DateIndex index;
  std::vector<Day> days;
  EXPECT_EQ(index.Find(days, 20260101), 0u);

  for (uint32_t d = 1; d <= 28; ++d) days.push_back({20260100 + d, static_cast<int>(d)});
  EXPECT_EQ(index.Find(days, 20260105), 4u);
  EXPECT_EQ(index.Find(days, 20260201), days.size());

  days.push_back({20260105, 99});  // the same date again: the last one wins
  EXPECT_EQ(index.Find(days, 20260105), 28u);

  std::vector<Day> other = {{20250101, 1}, {20250102, 2}};
  days = std::move(other);
  EXPECT_EQ(index.Find(days, 20260105), days.size());
  EXPECT_EQ(index.Find(days, 20250102), 1u);

  std::vector<Day> taken = std::move(days);
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_EQ(index.Find(days, 20250102), days.size());
  days = {{20240229, 1}};
  EXPECT_EQ(index.Find(days, 20240229), 0u);
  EXPECT_EQ(index.Find(days, 20250101), 1u);
}

}  // namespace
}  // namespace tarv
