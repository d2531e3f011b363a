// The AVX-512BW kernel, compiled for AVX-512BW through the function's target
// attribute alone.
#include <immintrin.h>

#include "logs/lines/line_index.h"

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

TARV_TARGET_AVX512BW uint64_t CountLineEndsAvx512(const char* text, uint64_t n) {
  // Each byte lane counts its matches; the lanes are summed into 64-bit ones
  // before any can pass 255. The last piece is loaded under a mask, which
  // touches no byte past the end.
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i one = _mm512_set1_epi8(1);
  __m512i sums = _mm512_setzero_si512();
  uint64_t i = 0;
  while (i < n) {
    __m512i lanes = _mm512_setzero_si512();
    for (int round = 0; round < 254 && i + 64 <= n; ++round, i += 64) {
      const __mmask64 ends = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(text + i), lf);
      lanes = _mm512_mask_add_epi8(lanes, ends, lanes, one);
    }
    if (i + 64 > n && i < n) {
      const __mmask64 rest = (uint64_t{1} << (n - i)) - 1;
      const __mmask64 ends = _mm512_cmpeq_epi8_mask(_mm512_maskz_loadu_epi8(rest, text + i), lf);
      lanes = _mm512_mask_add_epi8(lanes, ends, lanes, one);
      i = n;
    }
    sums = _mm512_add_epi64(sums, _mm512_sad_epu8(lanes, _mm512_setzero_si512()));
  }
  uint64_t lanes[8];
  _mm512_storeu_si512(lanes, sums);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
}

}  // namespace tarv
