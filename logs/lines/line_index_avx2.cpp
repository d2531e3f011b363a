// The AVX2 kernel: the only file besides the AVX-512 one that uses vector
// intrinsics, compiled for AVX2 through the function's target attribute alone.
#include <immintrin.h>

#include "logs/lines/line_index.h"

namespace tarv {

TARV_TARGET_AVX2 void IndexBlocksAvx2(const char* text, uint64_t blockCount, uint64_t* separatorMasks,
                                      uint64_t* newlineMasks) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i blank = _mm256_set1_epi8(' ');
  for (uint64_t b = 0; b < blockCount; ++b) {
    const char* block = text + 64 * b;
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    uint64_t newlines =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf))) |
        static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)))) << 32;
    uint64_t blanks =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, blank))) |
        static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, blank))))
            << 32;
    newlineMasks[b] = newlines;
    separatorMasks[b] = newlines | blanks;
  }
}

TARV_TARGET_AVX2 uint64_t CountLineEndsAvx2(const char* text, uint64_t n) {
  // A match compares to -1, so subtracting it counts in every byte lane; the
  // lanes are summed into 64-bit ones before any can pass 255.
  const __m256i lf = _mm256_set1_epi8('\n');
  __m256i sums = _mm256_setzero_si256();
  uint64_t i = 0;
  while (i + 32 <= n) {
    __m256i lanes = _mm256_setzero_si256();
    for (int round = 0; round < 255 && i + 32 <= n; ++round, i += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
      lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(bytes, lf));
    }
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(lanes, _mm256_setzero_si256()));
  }
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  const uint64_t count = static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
                         static_cast<uint64_t>(_mm_extract_epi64(half, 1));
  return count + CountLineEndsScalar(text + i, n - i);
}

}  // namespace tarv
