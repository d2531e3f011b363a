#pragma once

// Reading fuzz input piece by piece: numbers from the front, texts up to the
// next newline. Both take what is there when the input runs short.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "logs/scan.h"

namespace tarv::fuzz {

inline uint32_t TakeU32(std::string_view& in) {
  uint32_t v = 0;
  size_t n = in.size() < 4 ? in.size() : 4;
  if (n > 0) std::memcpy(&v, in.data(), n);
  in.remove_prefix(n);
  return v;
}

inline Slice TakeText(std::string_view& in) {
  size_t end = in.find('\n');
  if (end == std::string_view::npos) end = in.size();
  Slice s{in.data(), end};
  in.remove_prefix(end < in.size() ? end + 1 : end);
  return s;
}

}  // namespace tarv::fuzz
