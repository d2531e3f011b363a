#pragma once

// Byte helpers shared by the recognition functions: ASCII lower-casing into a
// fixed buffer, searches over fixed word lists and bit masks of byte kinds
// computed eight bytes at a time.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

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
// most 64 bytes. The kinds are found for eight bytes at once in a 64-bit word
// (the first byte in the low bits), without a branch per byte.
static_assert(std::endian::native == std::endian::little);

inline constexpr uint64_t kEveryByte = 0x0101010101010101u;
inline constexpr uint64_t kHighBits = 0x8080808080808080u;
inline constexpr size_t kMaskBytes = 64;

inline uint64_t LoadWord(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The high bit of every byte of the word that equals c.
inline uint64_t BytesEqual(uint64_t word, char c) {
  const uint64_t x = word ^ (kEveryByte * static_cast<uint8_t>(c));
  return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}

// The high bit of every byte of the word that is an ASCII digit: the low
// seven bits are at least '0' and below '9' + 1, the high bit is clear.
inline uint64_t DigitBytes(uint64_t word) {
  const uint64_t low = word & ~kHighBits;
  return (low + kEveryByte * (0x80 - '0')) & ~(low + kEveryByte * (0x80 - '9' - 1)) & ~word & kHighBits;
}

// The high bits of a word's bytes gathered into its low eight bits.
inline uint64_t GatherHighBits(uint64_t highBits) { return ((highBits >> 7) * 0x0102040810204080u) >> 56; }

// The mask of the first 64 bytes of a text: one bit per byte that `kinds`
// marks in a word. Texts of 8 bytes or more end with a word that overlaps
// the one before; shorter ones are gathered byte by byte.
template <typename Kinds>
uint64_t KindMask(std::string_view text, Kinds kinds) {
  const size_t n = text.size() < kMaskBytes ? text.size() : kMaskBytes;
  const char* bytes = text.data();
  if (n < 8) {
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i) word |= uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
    return GatherHighBits(kinds(word)) & ((uint64_t{1} << n) - 1);
  }
  uint64_t mask = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) mask |= GatherHighBits(kinds(LoadWord(bytes + i))) << i;
  if (i < n) mask |= (GatherHighBits(kinds(LoadWord(bytes + n - 8))) >> (8 - (n - i))) << i;
  return mask;
}

inline uint64_t DigitMask(std::string_view text) { return KindMask(text, DigitBytes); }

}  // namespace tarv::recognition
