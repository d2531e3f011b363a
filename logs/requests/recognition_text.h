#pragma once

// Byte helpers shared by the recognition functions: ASCII lower-casing into a
// fixed buffer, searches over fixed word lists and bit masks of byte kinds
// computed sixteen bytes at a time with SSE2, which every x86-64 processor
// runs.

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "core/same_bytes.h"
#include "core/text.h"

namespace tarv::recognition {

// Copies at most `capacity` bytes of `text` into `out`, lower-cased; returns
// the bytes copied.
inline size_t LowerCopy(std::string_view text, char* out, size_t capacity) {
  size_t n = text.size() < capacity ? text.size() : capacity;
  for (size_t i = 0; i < n; ++i) out[i] = LowerAscii(text[i]);
  return n;
}

inline bool EqualsIgnoringCase(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (LowerAscii(text[i]) != lowerWord[i]) return false;
  }
  return true;
}

// `text` is already lower-case; the words are lower-case.
inline bool ContainsAny(std::string_view text, std::span<const std::string_view> words) {
  for (std::string_view word : words) {
    if (word.size() <= text.size() && text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

inline bool EqualsAny(std::string_view text, std::span<const std::string_view> words) {
  for (std::string_view word : words) {
    if (text == word) return true;
  }
  return false;
}

// Byte kinds as bit masks: bit i of a mask stands for byte i of a text of at
// most 64 bytes. The kinds are found for sixteen bytes at once with SSE2: a
// classifier takes sixteen bytes and answers 0xFF for each byte of its kind
// and 0 for the others.
inline constexpr size_t kMaskBytes = 64;

inline uint64_t LoadWord(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline __m128i Load16(const char* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

inline uint32_t MoveMask(__m128i marks) { return static_cast<uint32_t>(_mm_movemask_epi8(marks)); }

inline __m128i Equal16(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }

inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

// ASCII digits: moved by 0x80 - '0', they are the ten lowest signed bytes.
inline __m128i Digits16(__m128i bytes) {
  const __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
  return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(0x80 + 10)));
}

// What a classifier of several kinds answers for sixteen bytes: one vector per
// kind.
template <size_t K>
struct Marks {
  __m128i kinds[K];
};

// The masks of n bytes, n at most 64, one for each of the K kinds the
// classifier marks. Only the n bytes are read, each sixteen once: the last
// sixteen overlap those before, and a text shorter than sixteen bytes is read
// as two overlapping halves. Overlapping reads mark the same bits twice.
template <size_t K, typename Classify>
[[gnu::always_inline]] inline std::array<uint64_t, K> WindowMasks(const char* bytes, size_t n,
                                                                  Classify classify) {
  std::array<uint64_t, K> masks{};
  auto add = [&](__m128i v, auto place) {
    const Marks<K> marks = classify(v);
    [&]<size_t... k>(std::index_sequence<k...>) { ((masks[k] |= place(MoveMask(marks.kinds[k]))), ...); }
    (std::make_index_sequence<K>());
  };
  if (n >= 16) {
    auto at = [&](size_t i) { add(Load16(bytes + i), [i](uint32_t m) { return uint64_t{m} << i; }); };
    at(0);
    at(n - 16);
    if (n > 32) {
      at(16);
      at(n > 48 ? 32 : n - 16);
    }
  } else if (n >= 8) {
    add(_mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<int64_t>(LoadWord(bytes))),
                           _mm_cvtsi64_si128(static_cast<int64_t>(LoadWord(bytes + n - 8)))),
        [n](uint32_t m) { return (m & 0xFF) | uint64_t{m >> 8} << (n - 8); });
  } else if (n >= 4) {
    uint32_t low, high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + n - 4, 4);
    add(_mm_cvtsi64_si128(static_cast<int64_t>(uint64_t{high} << 32 | low)),
        [n](uint32_t m) { return (m & 0xF) | uint64_t{(m >> 4) & 0xF} << (n - 4); });
  } else {
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i) word |= uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
    add(_mm_cvtsi64_si128(static_cast<int64_t>(word)),
        [n](uint32_t m) { return m & ((uint64_t{1} << n) - 1); });
  }
  return masks;
}

// The mask of n bytes, n at most 64, for one classifier.
template <typename Classify>
[[gnu::always_inline]] inline uint64_t WindowMask(const char* bytes, size_t n, Classify classify) {
  return WindowMasks<1>(bytes, n, [classify](__m128i v) { return Marks<1>{{classify(v)}}; })[0];
}

// The mask of the first 64 bytes of a text.
template <typename Classify>
uint64_t KindMask(std::string_view text, Classify classify) {
  return WindowMask(text.data(), text.size() < kMaskBytes ? text.size() : kMaskBytes, classify);
}

inline uint64_t DigitMask(std::string_view text) {
  return KindMask(text, [](__m128i v) { return Digits16(v); });
}

// Whether the mask holds 13 set bits in a row: no card number is shorter.
inline bool HasCardLengthRun(uint64_t mask) {
  uint64_t runs = mask & (mask >> 1);  // a bit where a run of 2 starts
  runs &= runs >> 2;                   // of 4
  runs &= runs >> 4;                   // of 8
  return (runs & (runs >> 5)) != 0;    // two of 8 that overlap in 3
}

// Whether test(bytes, n) holds for some window of the text: windows of at
// most 64 bytes that overlap by `overlap` bytes, so that a pattern of
// overlap + 1 bytes lies whole in one of them.
template <typename Test>
[[gnu::always_inline]] inline bool AnyWindow(std::string_view text, size_t overlap, Test test) {
  const size_t step = kMaskBytes - overlap;
  size_t start = 0;
  for (; start + kMaskBytes < text.size(); start += step) {
    if (test(text.data() + start, kMaskBytes)) return true;
  }
  return test(text.data() + start, text.size() - start);
}

// The first position at or after `from` whose byte the classifier marks, or
// npos.
template <typename Classify>
size_t FindFirst(std::string_view text, size_t from, Classify classify) {
  const char* bytes = text.data();
  const size_t n = text.size();
  size_t i = from;
  for (; i + 16 <= n; i += 16) {
    const uint32_t m = MoveMask(classify(Load16(bytes + i)));
    if (m != 0) return i + static_cast<size_t>(std::countr_zero(m));
  }
  if (i >= n) return std::string_view::npos;
  const uint64_t m = WindowMask(bytes + i, n - i, classify);
  return m != 0 ? i + static_cast<size_t>(std::countr_zero(m)) : std::string_view::npos;
}

}  // namespace tarv::recognition
