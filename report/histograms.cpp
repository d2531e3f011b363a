/*
 * Reads quantiles and Apdex counts out of bucketed latency histograms and formats the report's
 * times, days and ratios. Both quantile functions share one walk that finds a bucket index, and
 * each then turns the index back into milliseconds by its own bucket layout. The shifts and
 * offsets here therefore have to agree with the layout by which the histograms were filled.
 */
#include "report/histograms.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tarv {
namespace {

// ceil(total x q), at least 1; above total when q is above 1.
uint64_t QuantileTarget(uint64_t total, double q) {
  double wanted = std::ceil(static_cast<double>(total) * q);
  // Written as a negation so that a NaN quantile also ends here and never reaches the integer
  // cast.
  if (!(wanted >= 1)) return 1;
  // The running count can never reach total + 1, so the walk returns `size` and the caller answers
  // with its cap.
  if (wanted > static_cast<double>(total)) return total + 1;
  return static_cast<uint64_t>(wanted);
}

// The walk shared by both histograms: the index of the bucket where the
// running count reaches the target, or `size` when it never does.
template <typename Counts>
size_t QuantileBucket(const Counts& counts, size_t size, double q, bool& empty) {
  uint64_t total = 0;
  for (size_t i = 0; i < size; ++i) total += counts[i];
  empty = total == 0;
  if (empty) return size;
  uint64_t target = QuantileTarget(total, q);
  uint64_t running = 0;
  for (size_t i = 0; i < size; ++i) {
    running += counts[i];
    if (running >= target) return i;
  }
  return size;
}

}  // namespace

uint64_t SmallHistogramQuantile(const MinuteHistogram& h, double q) {
  bool empty = false;
  size_t i = QuantileBucket(h, h.size(), q, empty);
  if (empty) return 0;
  if (i == h.size()) return kMinuteHistogramCap;
  if (i < 4) return i;
  // From 4 ms on, each doubling is split into 4 buckets. Bucket 10 has j = 6, g = 1, s = 2 and
  // covers [12, 14), so the result is ((9 + 4) << 1) / 2 = 13.
  uint64_t j = i - 4, g = j / 4, s = j % 4;
  return ((9 + 2 * s) << g) / 2;
}

uint64_t HistogramQuantile(const ResponseTimeHistogram& h, double q) {
  bool empty = false;
  size_t i = QuantileBucket(h, h.size(), q, empty);
  if (empty) return 0;
  if (i == h.size()) return kResponseTimeCap;
  if (i < 64) return i;
  // From 64 ms on, each doubling is split into 32 buckets. Bucket 100 has j = 36, g = 1, s = 4 and
  // covers [144, 148), so the result is (73 << 2) / 2 = 146.
  uint64_t j = i - 64, g = j / 32, s = j % 32;
  return ((65 + 2 * s) << (g + 1)) / 2;
}

uint64_t ResponseTimeBucketLow(size_t i) {
  if (i < 64) return i;
  uint64_t j = i - 64;
  return (32 + j % 32) << (j / 32 + 1);
}

uint64_t ResponseTimeBucketHigh(size_t i) {
  if (i < 64) return i + 1;
  uint64_t j = i - 64;
  // The same formula as the low bound but one step further, so neighbours meet without a gap:
  // bucket 95 ends at 64 << 1 = 128, where bucket 96 starts.
  return (33 + j % 32) << (j / 32 + 1);
}

double ApdexCount(const ResponseTimeHistogram& h, uint64_t thresholdMs) {
  double sum = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    uint64_t c = h[i];
    if (c == 0) continue;
    const uint64_t lo = ResponseTimeBucketLow(i), hi = ResponseTimeBucketHigh(i);
    // Times are whole milliseconds, so a bucket lies wholly within the threshold when hi <=
    // thresholdMs + 1. The test against the maximum keeps that sum from wrapping to 0.
    if (thresholdMs != std::numeric_limits<uint64_t>::max() && hi > thresholdMs + 1) {
      if (lo <= thresholdMs) {
        // With 8 requests in [144, 148) and a threshold of 145, two of the four milliseconds
        // count, which adds 8 x 2 / 4 = 4.
        sum +=
            static_cast<double>(c) * static_cast<double>(thresholdMs - lo + 1) / static_cast<double>(hi - lo);
      }
    } else {
      sum += static_cast<double>(c);
    }
  }
  return sum;
}

std::string FormatIsoTime(int64_t unixSeconds) {
  int64_t days = unixSeconds / 86400;
  int64_t secondOfDay = unixSeconds % 86400;
  // Division truncates towards zero, so times before 1970 need a correction: -1 gives day 0 and
  // second -1, which becomes day -1 and second 86399.
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  // Civil date by eras of 400 years, counted from 1 March 0000.
  int64_t z = days + 719468;
  // An era has 146097 days. Subtracting 146096 first makes the division round down for negative
  // days, which keeps the day of the era within 0..146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  // Months are counted from March as 0, which puts the leap day at the end of the year. January
  // and February come out as 10 and 11 and belong to the next civil year, hence the 1 added below.
  unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  long long year = static_cast<long long>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", year, month, day,
                        static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                        static_cast<int>(secondOfDay % 60));
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string FormatMinute(int64_t unixMinute) {
  // A minute beyond the range of seconds is written as the nearest second
  // that exists.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 60;
  // Checked before the multiplication by 60, which would otherwise overflow.
  if (unixMinute > kLimit) return FormatIsoTime(std::numeric_limits<int64_t>::max());
  if (unixMinute < -kLimit) return FormatIsoTime(std::numeric_limits<int64_t>::min());
  return FormatIsoTime(unixMinute * 60);
}

std::string FormatDayNumber(int32_t yyyymmdd) {
  char text[48];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100,
                        yyyymmdd % 100);
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

double Ratio(uint64_t a, uint64_t b) {
  return b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b);
}

uint64_t RoundedDiv(uint64_t a, uint64_t b) {
  if (b == 0) return 0;
  // (a + b / 2) / b: the remainder rounds up from ceil(b / 2) on.
  return a / b + (a % b >= b - b / 2 ? 1 : 0);
}

uint32_t LoginFailureCount(const ClientRisk& risk, uint32_t& successes) {
  // The open window replaces the stored peak only if it has at least 10 failures, more than 10 for
  // each success, and more failures than the peak. The product is taken in 64 bits so that it
  // cannot wrap.
  if (risk.windowFailures >= 10 && risk.windowFailures > uint64_t{10} * risk.windowSuccesses &&
      risk.windowFailures > risk.peakFailures) {
    successes = risk.windowSuccesses;
    return risk.windowFailures;
  }
  successes = risk.peakSuccesses;
  return risk.peakFailures;
}

}  // namespace tarv
