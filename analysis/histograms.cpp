#include "analysis/histograms.h"

#include <cmath>

namespace tarv {

uint64_t PercentileFromHistogram(std::span<const uint64_t, kMinuteBuckets> buckets, double q) {
  uint64_t total = 0;
  for (uint64_t count : buckets) total += count;
  if (total == 0) return 0;
  double wanted = std::ceil(static_cast<double>(total) * q);
  // At least one request; a quantile above 1 can never be reached.
  uint64_t target =
      wanted >= 1 ? (wanted > static_cast<double>(total) ? total + 1 : static_cast<uint64_t>(wanted)) : 1;
  uint64_t running = 0;
  for (uint32_t b = 0; b < kMinuteBuckets; ++b) {
    running += buckets[b];
    if (running < target) continue;
    if (b < 4) return b;
    uint32_t r = b - 4, g = r / 4, s = r % 4;
    return ((uint64_t{4 + s} << g) + (uint64_t{5 + s} << g)) / 2;
  }
  // The lower bound of the last bucket.
  return 114688;
}

}  // namespace tarv
