#pragma once

// A day of per-minute counts kept small for the alert rules: each minute is a
// group of counts (one for a series, the latency buckets for a histogram)
// written as variable-length numbers, a group of more than one count led by
// the mask of its non-zero counts, so that quiet minutes and empty buckets
// take a byte or nothing. The rules read short windows, so the start of every
// hour is noted and a read decodes from there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarv::net {

class PackedMinutes {
 public:
  static constexpr size_t kMinutes = 1440;
  static constexpr size_t kMinutesPerMark = 60;
  static constexpr size_t kMaxGroup = 64;

  PackedMinutes() = default;
  // `counts` holds kMinutes groups of `group` counts, minute after minute.
  static PackedMinutes Pack(const uint32_t* counts, size_t group);

  // Adds the groups of minutes [first, last] (clamped to the day) into
  // out[0..group).
  void AddRange(int64_t first, int64_t last, uint64_t* out) const;
  uint64_t Sum(int64_t first, int64_t last) const;
  // The count of one minute of a single-count series.
  uint32_t At(size_t minute) const {
    return static_cast<uint32_t>(Sum(static_cast<int64_t>(minute), static_cast<int64_t>(minute)));
  }
  // The last minute with a non-zero count; -1 when none.
  int64_t LastActive() const { return lastActive_; }
  // Writes every group, kMinutes × group counts, into out.
  void Unpack(uint32_t* out) const;
  size_t group() const { return group_; }
  size_t HeapBytes() const { return bytes_.capacity(); }

 private:
  template <typename Visit>
  void Walk(size_t first, size_t last, Visit visit) const;

  std::vector<uint8_t> bytes_;  // empty: every count is 0
  std::array<uint32_t, kMinutes / kMinutesPerMark> marks_{};
  int32_t lastActive_ = -1;
  uint8_t group_ = 1;
};

}  // namespace tarv::net
