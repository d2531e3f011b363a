#pragma once

// Readers shared by the query compiler, its matcher and the time-bound reader.

#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace tarv {

// Whether the bytes at field equal a pattern that is lower-case already; only
// the field's side is folded, A-Z only.
inline bool EqualsFolded(const char* field, std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (LowerAscii(field[i]) != pattern[i]) return false;
  }
  return true;
}

// A duration of a time term, already lower-cased: a number (fraction and
// exponent allowed, never negative) with an optional unit "ms", "s" or "m",
// rounded half up to whole milliseconds. Saturates at the largest u64.
bool ReadMilliseconds(std::string_view text, uint64_t& milliseconds);

// YYYY-MM-DD, YYYY-MM-DD followed by T, t or _ and a time, or a time alone
// (HH:MM or HH:MM:SS). date is yyyymmdd or 0, seconds the time of day or -1.
// An end given without seconds reaches to the end of its minute.
bool ReadDateTime(std::string_view text, bool isEnd, int32_t& date, int32_t& seconds);

// Exactly four parts of one to three digits, each at most 255, joined by dots.
bool ReadIpv4(std::string_view text, uint32_t& address);

}  // namespace tarv
