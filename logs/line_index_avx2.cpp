// The AVX2 kernel: the only file besides the AVX-512 one that uses vector
// intrinsics, compiled for AVX2 through the function's target attribute alone.
#include <immintrin.h>

#include "logs/line_index.h"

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

}  // namespace tarv
