// The AVX-512BW kernel, compiled for AVX-512BW through the function's target
// attribute alone.
#include <immintrin.h>

#include "logs/line_index.h"

namespace tarv {

TARV_TARGET_AVX512BW void IndexBlocksAvx512(const char* text, uint64_t blockCount, uint64_t* separatorMasks,
                                            uint64_t* newlineMasks) {
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i blank = _mm512_set1_epi8(' ');
  for (uint64_t b = 0; b < blockCount; ++b) {
    __m512i bytes = _mm512_loadu_si512(text + 64 * b);
    uint64_t newlines = _mm512_cmpeq_epi8_mask(bytes, lf);
    newlineMasks[b] = newlines;
    separatorMasks[b] = newlines | _mm512_cmpeq_epi8_mask(bytes, blank);
  }
}

}  // namespace tarv
