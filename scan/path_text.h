#pragma once

// Small comparisons of paths and names used to choose and order log sources.
// Case is folded for ASCII letters only.

#include <string_view>

#include "core/text.h"

namespace tarv {

constexpr bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

inline bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  std::string_view tail = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (LowerAscii(tail[i]) != LowerAscii(suffix[i])) return false;
  }
  return true;
}

// Ascending with ASCII case folded; paths that differ in case alone are
// ordered bytewise, so the order never depends on the input order.
inline bool PathLess(std::string_view a, std::string_view b) {
  size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
    unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The part after the last "/" or "\"; the whole text when it has neither.
inline std::string_view LastComponent(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace tarv
