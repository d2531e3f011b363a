/*
 * Finds line starts, line ends and comment lines by scanning raw bytes, so that candidate lines
 * can be cut out whole.
 */
#include "logs/lines/block_parser.h"

#include <cstring>

namespace tarv::block_parts {

uint64_t LineStartOf(const char* bytes, uint64_t from, uint64_t at) {
  while (at > from && bytes[at - 1] != '\n') --at;
  return at;
}

uint64_t LineEndOf(const char* bytes, uint64_t n, uint64_t at) {
  const void* lf = std::memchr(bytes + at, '\n', n - at);
  return lf != nullptr ? static_cast<uint64_t>(static_cast<const char*>(lf) - bytes) + 1 : n;
}

uint64_t NextComment(const char* bytes, uint64_t n, uint64_t from) {
  for (uint64_t at = from; at < n; ++at) {
    const void* hash = std::memchr(bytes + at, '#', n - at);
    if (hash == nullptr) return n;
    at = static_cast<uint64_t>(static_cast<const char*>(hash) - bytes);
    // A '#' inside a line is passed over: in "a#b\n#c" the hit at 1 fails and 4 is returned.
    if (at == 0 || bytes[at - 1] == '\n') return at;
  }
  return n;
}

}  // namespace tarv::block_parts
