#pragma once

// The console's tables from a code to the English sentence that stands for it.

#include <span>
#include <string_view>
#include <utility>

namespace tarv {

using CodeSentence = std::pair<std::string_view, const char*>;

// The sentence of `code`; null when the table has none.
inline const char* FindSentence(std::span<const CodeSentence> table, std::string_view code) {
  for (const auto& [key, sentence] : table) {
    if (key == code) return sentence;
  }
  return nullptr;
}

}  // namespace tarv
