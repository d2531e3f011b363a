#pragma once

// Byte helpers shared by the recognition functions: ASCII lower-casing into a
// fixed buffer and searches over fixed word lists.

#include <cstddef>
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

}  // namespace tarv::recognition
