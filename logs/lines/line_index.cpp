#include "logs/lines/line_index.h"

#include <cstring>

namespace tarv {

void IndexBlocksScalar(const char* text, uint64_t blockCount, uint64_t* separatorMasks,
                       uint64_t* newlineMasks) {
  for (uint64_t b = 0; b < blockCount; ++b) {
    const char* block = text + 64 * b;
    uint64_t newlines = 0;
    uint64_t blanks = 0;
    for (unsigned i = 0; i < 64; ++i) {
      newlines |= static_cast<uint64_t>(block[i] == '\n') << i;
      blanks |= static_cast<uint64_t>(block[i] == ' ') << i;
    }
    newlineMasks[b] = newlines;
    separatorMasks[b] = newlines | blanks;
  }
}

uint64_t CountLineEndsScalar(const char* text, uint64_t n) {
  // Eight bytes at a time: a byte of x is zero where the text has a LF, and
  // adding 0x7F to its low seven bits sets the top bit of every other byte
  // without a carry into the next. The ones are summed by one multiply: the
  // build targets processors without a population count instruction.
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0AULL;
  uint64_t count = 0;
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, 8);
    const uint64_t x = word ^ kLineFeeds;
    const uint64_t ends = ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;  // 1 in each byte that was a LF
    count += (ends * 0x0101010101010101ULL) >> 56;
  }
  for (; i < n; ++i) count += text[i] == '\n' ? 1 : 0;
  return count;
}

namespace {

// What serves a kernel level: 2 AVX-512, 1 AVX2, anything else scalar.
template <typename T>
T ForLevel(uint32_t level, T avx512, T avx2, T scalar) {
  return level == 2 ? avx512 : level == 1 ? avx2 : scalar;
}

}  // namespace

IndexKernel IndexKernelForLevel(uint32_t level) {
  return ForLevel<IndexKernel>(level, IndexBlocksAvx512, IndexBlocksAvx2, IndexBlocksScalar);
}

LineEndCounter LineEndCounterForLevel(uint32_t level) {
  return ForLevel<LineEndCounter>(level, CountLineEndsAvx512, CountLineEndsAvx2, CountLineEndsScalar);
}

const char* SimdLevelName(uint32_t level) { return ForLevel(level, "avx512", "avx2", "scalar"); }

}  // namespace tarv
