#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/hll.h"
#include "core/hash.h"

namespace tarv {
namespace {

// Random client-like keys hashed as the accumulation hashes them; the estimate
// must stay within 2% of the exact count across the whole range, including the
// switch from linear counting to the raw estimate near 40,960.
TEST(HllSlow, EstimateWithinTwoPercent) {
  std::mt19937_64 random(20260131);
  for (uint64_t n : {10000ULL, 30000ULL, 41000ULL, 60000ULL, 100000ULL, 300000ULL, 1000000ULL}) {
    HllSketch s;
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t v = random();
      std::string key = std::to_string(v >> 32) + "." + std::to_string(v & 0xFFFFFFFF);
      HllAdd(s, HashBytes(key));
    }
    double estimate = HllEstimate(s);
    EXPECT_LT(std::fabs(estimate - static_cast<double>(n)) / static_cast<double>(n), 0.02)
        << n << " estimated " << estimate;
  }
}

// Near the switch from linear counting to the raw estimate (2.5 m = 40,960)
// the raw estimate runs high; over many seeds the estimates there must be
// unbiased to within 1% and within 2% for all but a few seeds, as they are
// away from the switch.
TEST(HllSlow, NoBiasAtTheSwitchOverManySeeds) {
  constexpr int kSeeds = 40;
  for (uint64_t n : {38000ULL, 41000ULL, 43000ULL, 46000ULL, 50000ULL, 60000ULL, 80000ULL}) {
    double errorSum = 0;
    int beyond = 0;
    for (int seed = 0; seed < kSeeds; ++seed) {
      std::mt19937_64 random(1000 + seed);
      HllSketch s;
      for (uint64_t i = 0; i < n; ++i) {
        uint64_t v = random();
        HllAdd(s, HashBytes(std::to_string(v >> 32) + "." + std::to_string(v & 0xFFFFFFFF)));
      }
      double error = (HllEstimate(s) - static_cast<double>(n)) / static_cast<double>(n);
      errorSum += error;
      beyond += std::fabs(error) > 0.02;
    }
    EXPECT_LT(std::fabs(errorSum / kSeeds), 0.01) << n;
    EXPECT_LE(beyond, kSeeds / 10) << n;
  }
}

// An hourly page of 4,096 registers hands over at 10,240 as the whole sketch
// does at 40,960: averaged over many seeds its estimates there carry no bias.
TEST(HllSlow, HourPageHasNoBiasAtTheSwitch) {
  constexpr int kSeeds = 200;
  for (uint64_t n : {9000ULL, 10240ULL, 11500ULL, 14000ULL, 20000ULL}) {
    double errorSum = 0;
    for (int seed = 0; seed < kSeeds; ++seed) {
      std::mt19937_64 random(5000 + seed);
      std::vector<uint8_t> page(kHourRegisters, 0);
      for (uint64_t i = 0; i < n; ++i) {
        uint64_t v = random();
        HourRegisterAdd(page.data(), HashBytes(std::to_string(v >> 32) + "." + std::to_string(v & 0xFFFFFFFF)));
      }
      errorSum += (HllEstimate(page.data(), kHourRegisters) - static_cast<double>(n)) / static_cast<double>(n);
    }
    EXPECT_LT(std::fabs(errorSum / kSeeds), 0.01) << n;
  }
}

}  // namespace
}  // namespace tarv
