#pragma once

// Percentiles and Apdex counts read from the latency histograms of an
// analysis, the UTC time texts of the report, and the one rounding every share
// and average of the report uses.

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/histograms.h"
#include "analysis/payloads.h"

namespace tarv {

// The lower bound of the last minute-histogram bucket: a percentile at or
// above it only says "at least that much".
inline constexpr uint64_t kMinuteHistogramCap = 114688;
// The lower bound of the last response-time bucket.
inline constexpr uint64_t kResponseTimeCap = 4227858432;

// The q-quantile in ms: the middle of the bucket where the running count
// reaches ceil(total x q); 0 for an empty histogram; the last bucket's lower
// bound when the count is never reached (q above 1).
uint64_t SmallHistogramQuantile(const MinuteHistogram& h, double q);
uint64_t HistogramQuantile(const ResponseTimeHistogram& h, double q);

// The range [low, high) in ms of response-time bucket i (0..895).
uint64_t ResponseTimeBucketLow(size_t i);
uint64_t ResponseTimeBucketHigh(size_t i);

// The requests that took at most thresholdMs; a bucket that straddles the
// threshold counts in proportion to the part of its range at or below it.
double ApdexCount(const ResponseTimeHistogram& h, uint64_t thresholdMs);

// "1970-01-01T00:00:00Z" of Unix seconds, by calendar arithmetic alone (no
// runtime time functions, any int64 time).
std::string FormatIsoTime(int64_t unixSeconds);
std::string FormatMinute(int64_t unixMinute);
// "2024-02-29" of a yyyymmdd number, whether it names a real date or not.
std::string FormatDayNumber(int32_t yyyymmdd);

// a / b; 0 when b is 0.
double Ratio(uint64_t a, uint64_t b);
// part x factor >= whole, without overflow.
inline bool AtLeastFraction(uint64_t part, uint64_t factor, uint64_t whole) {
  return static_cast<unsigned __int128>(part) * factor >= whole;
}
// (a + b / 2) / b in integers, without overflow; 0 when b is 0.
uint64_t RoundedDiv(uint64_t a, uint64_t b);

// The failed logins of a client's worst 10-minute window, with the successful
// logins of that window in `successes`. The window still open counts when it
// is worse than the stored peak.
uint32_t LoginFailureCount(const ClientRisk& risk, uint32_t& successes);

}  // namespace tarv
