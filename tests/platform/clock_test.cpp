#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tarv {
namespace {

// The smallest value means "not fixed", so the range starts one above it.
TEST(Clock, SecondsRoundTowardsTheEarlierSecondOverTheWholeRange) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    int64_t millis;
    int64_t seconds;
  } cases[] = {
      {0, 0},
      {999, 0},
      {1000, 1},
      {-1, -1},
      {-1000, -1},
      {-1001, -2},
      {kMax, kMax / 1000},
      {kMin + 1, kMin / 1000 - 1},
      {kMin + 808, kMin / 1000},
  };
  for (const auto& c : cases) {
    platform::SetClockForTesting(c.millis);
    EXPECT_EQ(platform::NowUnix(), c.seconds) << c.millis;
    EXPECT_EQ(platform::NowUnixMillis(), c.millis);
  }
}

}  // namespace
}  // namespace tarv
