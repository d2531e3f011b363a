// The AVX2 kernel of the search pre-filter, compiled for AVX2 through the
// function's target attribute alone.
#include <immintrin.h>

#include <bit>

#include "logs/query/query_prefilter.h"
#include "logs/query/query_readers.h"

namespace tarv {

TARV_TARGET_AVX2 uint64_t FindFoldedPairAvx2(const char* bytes, uint64_t n, uint64_t from,
                                             std::string_view needle, uint64_t first, uint64_t second) {
  const uint64_t length = needle.size();
  if (length == 0) return from < n ? from : n;
  if (n < length || from > n - length) return n;
  const uint64_t starts = n - length + 1;  // the text may start before this
  // A lower-case letter also matches its upper case: OR-ing 0x20 into the
  // text byte folds exactly A-Z onto a-z and nothing else onto a letter.
  auto fold = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? 0x20 : 0); };
  const __m256i want1 = _mm256_set1_epi8(needle[first]);
  const __m256i fold1 = _mm256_set1_epi8(fold(needle[first]));
  const __m256i want2 = _mm256_set1_epi8(needle[second]);
  const __m256i fold2 = _mm256_set1_epi8(fold(needle[second]));
  uint64_t at = from;
  for (; at + 32 <= starts; at += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + first));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + second));
    const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, fold1), want1),
                                          _mm256_cmpeq_epi8(_mm256_or_si256(b, fold2), want2));
    for (uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(both)); mask != 0; mask &= mask - 1) {
      const uint64_t start = at + static_cast<uint64_t>(std::countr_zero(mask));
      if (EqualsFolded(bytes + start, needle)) return start;
    }
  }
  for (; at < starts; ++at) {
    if (EqualsFolded(bytes + at, needle)) return at;
  }
  return n;
}

}  // namespace tarv
