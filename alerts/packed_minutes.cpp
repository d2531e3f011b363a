/*
 * Packs a day of minute counts into a byte stream and reads ranges back. Pack notes the stream
 * offset at each hour and the last active minute; Walk starts at the hour's mark and hands
 * non-zero counts to a visitor. AddRange and Unpack limit the range before calling Walk, which
 * checks nothing itself.
 */
#include "alerts/packed_minutes.h"

#include <algorithm>
#include <bit>

namespace tarv::net {
namespace {

// Seven bits per byte, lowest first, the top bit set while more follow: 300 becomes 0xAC 0x02, and
// 0 takes one byte.
void PutNumber(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// Only bytes this class wrote are read, so no bound is checked.
uint64_t TakeNumber(const uint8_t*& at) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *at++;
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (byte < 0x80) return value;
  }
}

}  // namespace

PackedMinutes PackedMinutes::Pack(const uint32_t* counts, size_t group) {
  PackedMinutes packed;
  packed.group_ = static_cast<uint8_t>(std::clamp<size_t>(group, 1, kMaxGroup));
  group = packed.group_;
  std::vector<uint8_t> bytes;
  for (size_t m = 0; m < kMinutes; ++m) {
    if (m % kMinutesPerMark == 0) packed.marks_[m / kMinutesPerMark] = static_cast<uint32_t>(bytes.size());
    const uint32_t* minute = counts + m * group;
    uint64_t mask = 0;
    // Counts {0, 5, 0, 7} give mask 10, so the minute is written as 10, 5, 7.
    for (size_t b = 0; b < group; ++b) mask |= minute[b] != 0 ? uint64_t{1} << b : 0;
    if (mask != 0) packed.lastActive_ = static_cast<int32_t>(m);
    if (group == 1) {
      PutNumber(bytes, minute[0]);
      continue;
    }
    PutNumber(bytes, mask);
    for (; mask != 0; mask &= mask - 1) PutNumber(bytes, minute[std::countr_zero(mask)]);
  }
  // An all-zero day keeps no bytes, so readers must check lastActive_ before walking.
  if (packed.lastActive_ >= 0) packed.bytes_.assign(bytes.begin(), bytes.end());
  return packed;
}

// Needs first <= last < kMinutes and a non-empty stream. For first = 125 it decodes from minute
// 120 and skips five minutes.
template <typename Visit>
void PackedMinutes::Walk(size_t first, size_t last, Visit visit) const {
  const uint8_t* at = bytes_.data() + marks_[first / kMinutesPerMark];
  for (size_t m = first - first % kMinutesPerMark; m <= last; ++m) {
    const bool wanted = m >= first;
    if (group_ == 1) {
      const uint64_t value = TakeNumber(at);
      if (wanted && value != 0) visit(m, size_t{0}, value);
      continue;
    }
    for (uint64_t mask = TakeNumber(at); mask != 0; mask &= mask - 1) {
      // Taken even for an unwanted minute, since reading is what moves `at` forward.
      const uint64_t value = TakeNumber(at);
      if (wanted) visit(m, static_cast<size_t>(std::countr_zero(mask)), value);
    }
  }
}

void PackedMinutes::AddRange(int64_t first, int64_t last, uint64_t* out) const {
  first = std::max<int64_t>(first, 0);
  // With no active minute lastActive_ is -1, which leaves the range empty.
  last = std::min<int64_t>(last, std::min<int64_t>(lastActive_, kMinutes - 1));
  if (first > last) return;
  Walk(static_cast<size_t>(first), static_cast<size_t>(last),
       [out](size_t, size_t bucket, uint64_t value) { out[bucket] += value; });
}

uint64_t PackedMinutes::Sum(int64_t first, int64_t last) const {
  std::array<uint64_t, kMaxGroup> sums{};
  AddRange(first, last, sums.data());
  uint64_t total = 0;
  for (size_t b = 0; b < group_; ++b) total += sums[b];
  return total;
}

void PackedMinutes::Unpack(uint32_t* out) const {
  // Walk visits only non-zero counts, so the zeros are written here.
  std::fill(out, out + kMinutes * group_, 0u);
  if (lastActive_ < 0) return;
  const size_t group = group_;
  Walk(0, static_cast<size_t>(lastActive_), [out, group](size_t m, size_t bucket, uint64_t value) {
    out[m * group + bucket] = static_cast<uint32_t>(value);
  });
}

}  // namespace tarv::net
