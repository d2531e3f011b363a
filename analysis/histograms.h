#pragma once

// The two latency histograms of an analysis and their bucket rules.

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace tarv {

// 64 buckets of 32-bit counts: 0 to 3 ms exactly, then four buckets per power
// of two; bucket 63 takes everything from 114,688 ms up.
inline constexpr int kMinuteBuckets = 64;
using MinuteHistogram = std::array<uint32_t, kMinuteBuckets>;

// 896 buckets of 64-bit counts: 0 to 63 ms exactly, then 32 buckets per power
// of two; bucket 895 takes everything from 2^32 ms up.
inline constexpr int kResponseTimeBuckets = 896;
using ResponseTimeHistogram = std::vector<uint64_t>;

constexpr uint32_t MinuteBucket(uint64_t ms) {
  if (ms < 4) return static_cast<uint32_t>(ms);
  int m = 63 - std::countl_zero(ms);
  uint64_t bucket = 4 * static_cast<uint64_t>(m - 1) + ((ms >> (m - 2)) & 3);
  return bucket > 63 ? 63 : static_cast<uint32_t>(bucket);
}

constexpr uint32_t ResponseTimeBucket(uint64_t ms) {
  if (ms < 64) return static_cast<uint32_t>(ms);
  if (ms >> 32) return kResponseTimeBuckets - 1;
  int m = 63 - std::countl_zero(ms);
  return static_cast<uint32_t>(32 * (m - 4) + ((ms >> (m - 5)) & 31));
}

// A request is slow from this time on: the lower edge of the first
// response-time bucket at or above 1000 ms, so that slow requests counted
// from the histogram and from single records agree.
inline constexpr uint64_t kSlowRequestMs = 1008;
static_assert(ResponseTimeBucket(kSlowRequestMs - 1) < ResponseTimeBucket(kSlowRequestMs) &&
              ResponseTimeBucket(kSlowRequestMs - 1) == ResponseTimeBucket(1000));

// The q-quantile (0 to 1) in ms of a minute histogram with 64-bit counts: the
// middle of the bucket where the running count reaches ceil(total * q).
uint64_t PercentileFromHistogram(std::span<const uint64_t, kMinuteBuckets> buckets, double q);

}  // namespace tarv
