#pragma once

// The arguments of the plain benchmark programs, checked before any work: a
// word such as "--help" never becomes a log or a folder that a run fills.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace tarv::bench {

inline bool ReadNumber(const char* text, uint64_t& value) {
  const char* end = text + std::strlen(text);
  auto [rest, error] = std::from_chars(text, end, value);
  return error == std::errc() && rest == end;
}

inline bool ReadDecimal(const char* text, double& value) {
  const char* end = text + std::strlen(text);
  auto [rest, error] = std::from_chars(text, end, value);
  return error == std::errc() && rest == end && value > 0;
}

inline bool LooksLikeOption(const char* text) { return text[0] == '-' && text[1] != '\0'; }

// True when argv holds `least` to `most` arguments, none of which looks like
// an option, and those at the 1-based places in `numbers` read as numbers;
// otherwise prints `usage` and returns false.
inline bool CheckPositional(int argc, char** argv, int least, int most, std::initializer_list<int> numbers,
                            const char* usage) {
  bool usable = argc - 1 >= least && argc - 1 <= most;
  for (int i = 1; usable && i < argc; ++i) usable = !LooksLikeOption(argv[i]);
  for (int place : numbers) {
    double value = 0;
    if (usable && place < argc) usable = ReadDecimal(argv[place], value);
  }
  if (!usable) std::fprintf(stderr, "usage: %s\n", usage);
  return usable;
}

}  // namespace tarv::bench
