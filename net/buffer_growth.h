#pragma once

// Growing a receive buffer without the library's doubling: a buffer near its
// limit would otherwise hold up to twice the bytes it keeps.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarv::net {

// Appends `bytes`, growing the capacity by a quarter at a time and never past
// `most` unless the bytes themselves need it. The library's own reserve would
// still double a string that has a capacity, so a larger one is made fresh.
inline void AppendGrowing(std::string& to, std::string_view bytes, size_t most) {
  const size_t needed = to.size() + bytes.size();
  if (needed <= to.capacity()) {
    to.append(bytes);
    return;
  }
  const size_t grown = std::max(needed, to.capacity() + to.capacity() / 4);
  std::string larger;
  larger.reserve(std::max(needed, std::min(grown, most)));
  larger.append(to).append(bytes);
  to.swap(larger);
}

}  // namespace tarv::net
