/*
 * Hand-made CPUID register values go into CpuFlagsFrom, and the tests compare the flags it derives
 * and the level BestSimdLevel picks from them, so the result doesn't depend on the machine.
 * CpuFeatures, which asks the real processor, is held only to being one shared object with flags
 * of 0 or 1.
 */
#include "platform/cpu.h"

#include <gtest/gtest.h>

namespace tarv::platform {
namespace {

constexpr uint32_t kLeaf1 = (1u << 27) | (1u << 28);                 // OSXSAVE, AVX
constexpr uint32_t kLeaf7All = (1u << 5) | (1u << 16) | (1u << 30);  // AVX2, AVX-512F, AVX-512BW

struct Case {
  const char* name;
  CpuidValues values;
  uint8_t avx2;
  uint8_t avx512bw;
  uint32_t level;
};

TEST(CpuFlagsFrom, ReadsTheBitsThatMatter) {
  // Values in order: highest leaf, leaf 1 bits, leaf 7 bits, enabled register state. 0xE7 sets
  // bits 0 to 2 and 5 to 7; 0x67 lacks bit 7, so avx512bw becomes 0 and the level 1. 0x03 lacks
  // the YMM bit 2, which AVX-512 needs too.
  const Case cases[] = {
      {"everything", {7, kLeaf1, kLeaf7All, 0xE7}, 1, 1, 2},
      {"avx2 only", {7, kLeaf1, 1u << 5, 0x07}, 1, 0, 1},
      {"avx-512F without BW", {7, kLeaf1, (1u << 5) | (1u << 16), 0xE7}, 1, 0, 1},
      {"avx-512BW without F", {7, kLeaf1, (1u << 5) | (1u << 30), 0xE7}, 1, 0, 1},
      {"ZMM state not enabled", {7, kLeaf1, kLeaf7All, 0x07}, 1, 0, 1},
      {"upper ZMM half not enabled", {7, kLeaf1, kLeaf7All, 0x67}, 1, 0, 1},
      {"opmask state not enabled", {7, kLeaf1, kLeaf7All, 0xC7}, 1, 0, 1},
      {"YMM state not enabled", {7, kLeaf1, kLeaf7All, 0x03}, 0, 0, 0},
      {"no OSXSAVE", {7, 1u << 28, kLeaf7All, 0xE7}, 0, 0, 0},
      {"no AVX", {7, 1u << 27, kLeaf7All, 0xE7}, 0, 0, 0},
      {"no leaf 7", {6, kLeaf1, kLeaf7All, 0xE7}, 0, 0, 0},
      {"AVX-512BW but no AVX2", {7, kLeaf1, (1u << 16) | (1u << 30), 0xE7}, 0, 1, 2},
      {"nothing", {0, 0, 0, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CpuFlags flags = CpuFlagsFrom(c.values);
    EXPECT_EQ(flags.avx2, c.avx2) << c.name;
    EXPECT_EQ(flags.avx512bw, c.avx512bw) << c.name;
    EXPECT_EQ(BestSimdLevel(flags), c.level) << c.name;
  }
}

TEST(CpuFeatures, IsStableAndConsistent) {
  const CpuFlags& first = CpuFeatures();
  EXPECT_EQ(&first, &CpuFeatures());
  EXPECT_LE(first.avx2, 1);
  EXPECT_LE(first.avx512bw, 1);
}

}  // namespace
}  // namespace tarv::platform
