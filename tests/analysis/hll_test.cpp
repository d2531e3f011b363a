/*
 * Checks the distinct-count sketch and its smaller hourly page: which register a hash picks, what
 * value it stores, and how estimates and merges follow. Registers only grow to a maximum, so
 * repeats and repeated merges must change nothing.
 */
#include "analysis/hll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/hash.h"

namespace tarv {
namespace {

TEST(Hll, EmptySketchEstimatesZero) {
  HllSketch s;
  EXPECT_EQ(HllEstimate(s), 0.0);
}

TEST(Hll, RegisterAndValueOfAHash) {
  HllSketch s;
  HllAdd(s, 0);
  // The top 14 bits pick the register; the other 50 are all zero, so the value is 50 + 1.
  EXPECT_EQ(s.registers[0], 51);
  HllAdd(s, ~0ULL);
  EXPECT_EQ(s.registers[16383], 1);
  // A register keeps its largest value.
  HllAdd(s, 0x0000000000000001ULL << 35);  // register 0, zeros after the index: 14
  EXPECT_EQ(s.registers[0], 51);
  HllSketch t;
  HllAdd(t, 0x0000000000000001ULL << 35);
  EXPECT_EQ(t.registers[0], 15);
}

TEST(Hll, SmallCounts) {
  HllSketch s;
  HllAdd(s, Fmix64(1));
  EXPECT_NEAR(HllEstimate(s), 1.0, 0.01);
  // Starts again at Fmix64(1), already added, so 1000 distinct hashes remain.
  for (uint64_t i = 0; i < 1000; ++i) HllAdd(s, Fmix64(i + 1));
  HllAdd(s, Fmix64(5));  // a repeat changes nothing
  EXPECT_NEAR(HllEstimate(s), 1000.0, 30.0);
}

TEST(Hll, MergeIsTheUnion) {
  HllSketch a, b, both;
  for (uint64_t i = 0; i < 5000; ++i) {
    uint64_t h = Fmix64(i * 7 + 3);
    HllAdd(i % 3 ? a : b, h);
    HllAdd(both, h);
  }
  HllSketch merged = a;
  HllMerge(merged, b);
  EXPECT_EQ(merged.registers, both.registers);
  HllMerge(merged, a);  // idempotent
  EXPECT_EQ(merged.registers, both.registers);
}

TEST(Hll, MaxRegistersOfAnyLength) {
  // 21 is no multiple of 8 or 16, so a loop over wider blocks must also handle the tail.
  std::vector<uint8_t> target(21), source(21);
  for (size_t i = 0; i < 21; ++i) {
    target[i] = static_cast<uint8_t>(i % 2 ? 9 : 1);
    source[i] = static_cast<uint8_t>(i % 3 ? 5 : 0);
  }
  MaxRegisters(target.data(), source.data(), 21);
  for (size_t i = 0; i < 21; ++i) EXPECT_EQ(target[i], std::max<uint8_t>(i % 2 ? 9 : 1, i % 3 ? 5 : 0)) << i;
}

TEST(Hll, HourlyPage) {
  std::vector<uint8_t> page(kHourRegisters);
  HourRegisterAdd(page.data(), 0);
  // Here 12 bits pick the register, leaving 52 zeros and a value of 53.
  EXPECT_EQ(page[0], 53);
  HourRegisterAdd(page.data(), ~0ULL);
  EXPECT_EQ(page[4095], 1);
  HourRegisterAdd(page.data(), uint64_t{1} << 39);  // register 0, 12 zeros after the index
  EXPECT_EQ(page[0], 53);
}

}  // namespace
}  // namespace tarv
