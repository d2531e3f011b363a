/*
 * Checks the clock by fixing it at chosen milliseconds, and the shortened minute by setting
 * environment variables. NowUnix has to agree with NowUnixMillis rounded down, also before 1970,
 * and RoundWaitSeconds scales a wait by the length that RoundMinuteSeconds reads from the
 * environment.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace tarv {
namespace {

// The smallest value means "not fixed", so the range starts one above it.
TEST(Clock, SecondsRoundTowardsTheEarlierSecondOverTheWholeRange) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Integer division in C++ rounds towards zero, which would turn -1 into 0 and -1001 into -1;
  // rounding down gives -1 and -2. Near kMin the same rule must hold without overflow: kMin ends
  // in 808, so kMin + 808 is a whole second and kMin + 1 belongs to the second before it.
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

// A shorter minute is for checks only: never without a platform root, never
// longer than a minute, and only from a plain positive number.
TEST(Clock, ARoundMinuteIsShorterOnlyForAProgramUnderTest) {
  // An empty root counts like none, and a value with a trailing letter is refused whole, not read
  // as 3.
  const struct {
    std::optional<std::string> root;
    std::optional<std::string> given;
    int64_t seconds;
  } cases[] = {
      {"/tmp/tarv-root", std::nullopt, 60}, {"/tmp/tarv-root", "3", 3},    {std::nullopt, "3", 60},
      {"", "3", 60},                        {"/tmp/tarv-root", "0", 60},   {"/tmp/tarv-root", "-3", 60},
      {"/tmp/tarv-root", "3s", 60},         {"/tmp/tarv-root", "61", 60},  {"/tmp/tarv-root", "60", 60},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env;
    env.Set("TARV_PLATFORM_ROOT", c.root);
    env.Set("TARV_TEST_MINUTE_SECONDS", c.given);
    EXPECT_EQ(platform::RoundMinuteSeconds(), c.seconds) << c.root.value_or("(none)") << " " << c.given.value_or("(none)");
  }
}

TEST(Clock, TheWaitBetweenRoundsShrinksWithTheRoundMinuteToASecondAtTheLeast) {
  // The wait is multiplied by the minute over 60: with 12, 60 seconds become 12 and 5 become 1.
  // With 6, 5 seconds would be 0.5 and are raised to 1.
  const struct {
    std::optional<std::string> given;
    int64_t seconds;
    double waited;
  } cases[] = {
      {std::nullopt, 5, 5.0}, {std::nullopt, 3600, 3600.0}, {"12", 5, 1.0},
      {"12", 60, 12.0},       {"6", 5, 1.0},                {"30", 3600, 1800.0},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env;
    env.Set("TARV_PLATFORM_ROOT", "/tmp/tarv-root");
    env.Set("TARV_TEST_MINUTE_SECONDS", c.given);
    EXPECT_DOUBLE_EQ(platform::RoundWaitSeconds(c.seconds), c.waited) << c.given.value_or("(none)") << " " << c.seconds;
  }
}

}  // namespace
}  // namespace tarv
