/*
 * Turns text into bit masks, one pair for each block of 64 bytes, and picks the kernel for a SIMD
 * level. Levels other than 1 and 2 fall back to the scalar kernel.
 */
#include "logs/line_index.h"

namespace tarv {

// Bit i stands for byte i of the block, and newlines count as separators too: a block starting "a
// b\n" sets bit 3 in the newline mask and bits 1 and 3 in the separator mask.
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

IndexKernel IndexKernelForLevel(uint32_t level) {
  switch (level) {
    case 2:
      return IndexBlocksAvx512;
    case 1:
      return IndexBlocksAvx2;
    default:
      return IndexBlocksScalar;
  }
}

const char* SimdLevelName(uint32_t level) {
  switch (level) {
    case 2:
      return "avx512";
    case 1:
      return "avx2";
    default:
      return "scalar";
  }
}

}  // namespace tarv
