#include "analysis/summary_runs.h"

#include <bit>

namespace tarv::summary_runs {

namespace {

// A varint of up to 8 bytes from the 8 bytes at `at`, without a branch per
// byte: the end is the first byte whose high bit is clear, and the 7-bit
// groups are folded together in three steps. 0 when the 8 bytes hold no end.
size_t FoldVarint(const uint8_t* at, uint64_t& value) {
  const uint64_t word = LoadLittleEndian<uint64_t>(reinterpret_cast<const char*>(at));
  const uint64_t ends = ~word & 0x8080808080808080ULL;
  if (ends == 0) return 0;
  const size_t length = static_cast<size_t>(std::countr_zero(ends)) / 8 + 1;
  uint64_t x = length == 8 ? word : word & ((uint64_t{1} << (8 * length)) - 1);
  x = ((x & 0x7F007F007F007F00ULL) >> 1) | (x & 0x007F007F007F007FULL);
  x = ((x & 0x3FFF00003FFF0000ULL) >> 2) | (x & 0x00003FFF00003FFFULL);
  x = ((x & 0x0FFFFFFF00000000ULL) >> 4) | (x & 0x000000000FFFFFFFULL);
  value = x;
  return length;
}

}  // namespace

uint64_t VarintCursor::NextLong() {
  constexpr size_t kMaxBytes = 10;
  uint64_t value = 0;
  if (Remaining() >= 8) {
    if (const size_t length = FoldVarint(at_, value); length != 0) {
      at_ += length;
      return value;
    }
  }
  for (size_t i = 0; i < kMaxBytes && i < Remaining(); ++i) {
    const uint8_t byte = at_[i];
    if (i + 1 == kMaxBytes && byte > 1) break;
    value |= uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) {
      at_ += i + 1;
      return value;
    }
  }
  Fail();
  return 0;
}

}  // namespace tarv::summary_runs
