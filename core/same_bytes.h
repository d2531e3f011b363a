#pragma once

// Whether n bytes at a and b are the same. Keys of the scan's tables and
// caches (addresses, endpoints, hosts, referrer links) are short, and
// comparing them inline, sixteen bytes or two overlapping words at a time,
// costs less than a library call. SSE2, which every x86-64 processor runs.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarv {

inline bool SameBytes(const char* a, const char* b, size_t n) {
  auto same16 = [](const char* x, const char* y) {
    const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(vx, vy)) == 0xFFFF;
  };
  auto same = [](const char* x, const char* y, auto word) {
    decltype(word) u, v;
    std::memcpy(&u, x, sizeof u);
    std::memcpy(&v, y, sizeof v);
    return u == v;
  };
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) {
      if (!same16(a + i, b + i)) return false;
    }
    return same16(a + n - 16, b + n - 16);
  }
  if (n >= 8) return same(a, b, uint64_t{}) && same(a + n - 8, b + n - 8, uint64_t{});
  if (n >= 4) return same(a, b, uint32_t{}) && same(a + n - 4, b + n - 4, uint32_t{});
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace tarv
