/*
 * Checks the arithmetic behind the report's numbers: quantiles and counts read from bucketed
 * histograms, time texts, ratios, rounded division and the choice of a client's worst login
 * failure count. Histograms store counts per bucket, not times, so results beyond the exact small
 * buckets are midpoints or proportional shares. Expected values therefore depend on the bucket
 * edges, and changing those edges changes them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "report/histograms.h"

namespace tarv {
namespace {

// The braces zero the counts before they are incremented; equal times add up in the same bucket.
MinuteHistogram MinuteOf(std::initializer_list<uint64_t> times) {
  MinuteHistogram h{};
  for (uint64_t t : times) ++h[MinuteBucket(t)];
  return h;
}

TEST(Quantiles, EmptyAndExactBuckets) {
  MinuteHistogram empty{};
  ResponseTimeHistogram emptyResponse(kResponseTimeBuckets);
  for (double q : {0.0, 0.5, 0.95, 1.0}) {
    EXPECT_EQ(SmallHistogramQuantile(empty, q), 0u);
    EXPECT_EQ(HistogramQuantile(emptyResponse, q), 0u);
    EXPECT_EQ(SmallHistogramQuantile(MinuteOf({0, 0, 0}), q), 0u);
  }
  EXPECT_EQ(SmallHistogramQuantile(MinuteOf({4}), 0.95), 4u);
  EXPECT_EQ(SmallHistogramQuantile(MinuteOf({9}), 0.95), 9u);  // [8, 10): midpoint 9
}

TEST(Quantiles, MidpointsAndCap) {
  // The last minute bucket reports its midpoint, which is at the cap.
  MinuteHistogram slow = MinuteOf({200000});
  EXPECT_EQ(SmallHistogramQuantile(slow, 0.95), 122880u);
  EXPECT_GE(SmallHistogramQuantile(slow, 0.95), kMinuteHistogramCap);
  // Beyond q = 1 the count is never reached: the last bucket's lower bound.
  EXPECT_EQ(SmallHistogramQuantile(MinuteOf({1}), 2.0), kMinuteHistogramCap);

  // The 100 entries place q = 0 in the exact bucket of 63, q = 0.5 in the middle of [496, 504),
  // which is 500, and q = 1 at (4992 + 5120) / 2 = 5056.
  ResponseTimeHistogram h(kResponseTimeBuckets);
  h[ResponseTimeBucket(63)] = 1;    // exact
  h[ResponseTimeBucket(500)] = 98;  // [496, 504)
  h[ResponseTimeBucket(5000)] = 1;  // [4992, 5120)... midpoint of its bucket
  EXPECT_EQ(HistogramQuantile(h, 0.0), 63u);
  EXPECT_EQ(HistogramQuantile(h, 0.5), 500u);
  EXPECT_EQ(HistogramQuantile(h, 1.0), 5056u);
  EXPECT_EQ(HistogramQuantile(h, 1.5), kResponseTimeCap);
}

// Counts the entries at or below the threshold. A bucket that straddles it counts in proportion:
// 496 to 500 are 5 of the 8 values in [496, 504), so 16 x 5 / 8 = 10.
TEST(Apdex, WholeAndSplitBuckets) {
  ResponseTimeHistogram h(kResponseTimeBuckets);
  h[ResponseTimeBucket(496)] = 16;  // [496, 504) straddles 500
  EXPECT_DOUBLE_EQ(ApdexCount(h, 500), 10.0);
  ResponseTimeHistogram below(kResponseTimeBuckets);
  below[ResponseTimeBucket(488)] = 7;  // [488, 496) lies under 500
  below[10] = 3;
  below[ResponseTimeBucket(9000)] = 5;  // far above
  EXPECT_DOUBLE_EQ(ApdexCount(below, 500), 10.0);
  // The threshold itself is included: the three entries at 10 ms count at 10 and no longer at 9.
  EXPECT_DOUBLE_EQ(ApdexCount(below, 10), 3.0);
  EXPECT_DOUBLE_EQ(ApdexCount(below, 9), 0.0);
}

TEST(TimeTexts, CalendarArithmetic) {
  EXPECT_EQ(FormatIsoTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatIsoTime(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(FormatIsoTime(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(FormatIsoTime(1790000000), "2026-09-21T14:13:20Z");
  // Takes minutes since 1970, here 1790000000 / 60 rounded down, so the 20 seconds are gone. The
  // day number below is only split into digits, without a calendar check.
  EXPECT_EQ(FormatMinute(29833333), "2026-09-21T14:13:00Z");
  EXPECT_EQ(FormatDayNumber(20240229), "2024-02-29");
  EXPECT_EQ(FormatDayNumber(20241399), "2024-13-99");
  // Extreme times still give a text.
  EXPECT_FALSE(FormatIsoTime(std::numeric_limits<int64_t>::min()).empty());
  EXPECT_FALSE(FormatMinute(std::numeric_limits<int64_t>::max()).empty());
}

TEST(Arithmetic, RatioAndRoundedDivision) {
  EXPECT_EQ(Ratio(7, 0), 0.0);
  EXPECT_DOUBLE_EQ(Ratio(1, 4), 0.25);
  EXPECT_EQ(RoundedDiv(7, 0), 0u);
  EXPECT_EQ(RoundedDiv(5, 2), 3u);
  EXPECT_EQ(RoundedDiv(4, 3), 1u);
  EXPECT_EQ(RoundedDiv(5, 3), 2u);
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  // Adding half the divisor before dividing would wrap around at these values, so they guard
  // against that form of rounding up.
  EXPECT_EQ(RoundedDiv(max, 2), max / 2 + 1);
  EXPECT_EQ(RoundedDiv(max, max), 1u);
}

TEST(LoginFailures, OpenWindowOrStoredPeak) {
  struct Case {
    uint32_t windowFailures, windowSuccesses, peakFailures, peakSuccesses;
    uint32_t expected, expectedSuccesses;
  };
  const Case cases[] = {
      {12, 1, 11, 0, 12, 1},  // the open window is the worst
      {12, 2, 11, 0, 11, 0},  // 12 is not above 10 x 2 successes
      {9, 0, 0, 0, 0, 0},     // below 10
      {12, 0, 12, 3, 12, 3},  // not above the stored peak
  };
  for (const Case& c : cases) {
    ClientRisk risk;
    risk.windowFailures = c.windowFailures;
    risk.windowSuccesses = c.windowSuccesses;
    risk.peakFailures = c.peakFailures;
    risk.peakSuccesses = c.peakSuccesses;
    // Starts at a value no case expects, so the check fails if the function leaves the successes
    // unwritten, also when it returns 0.
    uint32_t successes = 99;
    EXPECT_EQ(LoginFailureCount(risk, successes), c.expected);
    EXPECT_EQ(successes, c.expectedSuccesses);
  }
}

}  // namespace
}  // namespace tarv
