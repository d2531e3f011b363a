/*
 * Checks the two rules that turn milliseconds into bucket indexes and the percentile read back
 * from 64 counts. Each bucket rule gets a table of edge values, then a sweep over bucket starts
 * and the value just below each. The percentile expectations rest on the minute layout.
 */
#include "analysis/histograms.h"

#include <gtest/gtest.h>

#include <array>

namespace tarv {
namespace {

TEST(Histograms, ResponseTimeBucketRule) {
  struct Case {
    uint64_t ms;
    uint32_t bucket;
  };
  const Case cases[] = {
      {0, 0},
      {63, 63},
      {64, 64},
      {65, 64},
      {66, 65},
      {127, 95},
      {128, 96},
      {132, 97},
      {1000, 190},
      {0xFFFFFFFFULL, 895},
      {1ULL << 32, 895},
      {~0ULL, 895},
  };
  for (const Case& c : cases) EXPECT_EQ(ResponseTimeBucket(c.ms), c.bucket) << c.ms;
  // Every bucket 64 + 32g + s starts at (32 + s) << (g + 1).
  for (uint32_t g = 0; g < 26; ++g) {
    for (uint32_t s = 0; s < 32; ++s) {
      // For g = 3 and s = 30 this is 62 << 4 = 992, so 1000 lands in bucket 190.
      uint64_t low = uint64_t{32 + s} << (g + 1);
      EXPECT_EQ(ResponseTimeBucket(low), 64 + 32 * g + s);
      EXPECT_EQ(ResponseTimeBucket(low - 1), 64 + 32 * g + s - 1);
    }
  }
}

TEST(Histograms, MinuteBucketRule) {
  struct Case {
    uint64_t ms;
    uint32_t bucket;
  };
  const Case cases[] = {
      {0, 0},       {3, 3},       {4, 4},       {5, 5},       {8, 8},       {9, 8},      {10, 9},
      {114687, 62}, {114688, 63}, {131071, 63}, {131072, 63}, {200000, 63}, {~0ULL, 63},
  };
  for (const Case& c : cases) EXPECT_EQ(MinuteBucket(c.ms), c.bucket) << c.ms;
  for (uint32_t g = 0; g < 15; ++g) {
    for (uint32_t s = 0; s < 4; ++s) {
      uint64_t low = uint64_t{4 + s} << g;
      EXPECT_EQ(MinuteBucket(low), 4 + 4 * g + s);
      EXPECT_EQ(MinuteBucket(low - 1), 4 + 4 * g + s - 1);
    }
  }
}

TEST(Histograms, PercentileFromHistogram) {
  std::array<uint64_t, 64> h{};
  EXPECT_EQ(PercentileFromHistogram(h, 0.5), 0u);  // empty

  h[2] = 7;
  for (double q : {0.0, 0.5, 0.95, 1.0}) EXPECT_EQ(PercentileFromHistogram(h, q), 2u) << q;

  h = {};
  h[10] = 1;  // r = 6, g = 1, s = 2: [12, 14)
  EXPECT_EQ(PercentileFromHistogram(h, 0.5), 13u);

  h = {};
  h[5] = 10;   // [5, 6)
  h[20] = 10;  // r = 16, g = 4, s = 0: [64, 80)
  h[63] = 1;
  EXPECT_EQ(PercentileFromHistogram(h, 0.0), 5u);  // the first non-empty bucket
  // Of 21 counts, 0.47 asks for 9.87, which the ten in bucket 5 cover; 0.5 asks for 10.5 and moves
  // on to bucket 20, midpoint (64 + 80) / 2.
  EXPECT_EQ(PercentileFromHistogram(h, 0.47), 5u);
  EXPECT_EQ(PercentileFromHistogram(h, 0.5), 72u);
  EXPECT_EQ(PercentileFromHistogram(h, 1.0), ((uint64_t{7} << 14) + (uint64_t{8} << 14)) / 2);
  // A rank past the total falls back to the last bucket's start, not its midpoint 122880.
  EXPECT_EQ(PercentileFromHistogram(h, 1.5), 114688u);  // never reached
}

}  // namespace
}  // namespace tarv
