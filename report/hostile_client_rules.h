#pragma once

// The thresholds by which a client counts as a scanner, a login attacker or a
// high-rate sender. The context picks the clients by them and the security
// chapter states them beside its lists, so both read them from here.

#include <cstdint>

namespace tarv {

inline constexpr int64_t kMinSensitivePaths = 3;
inline constexpr int64_t kMinNotFound = 50;
inline constexpr double kMinNotFoundShare = 0.5;  // of the client's requests
inline constexpr uint64_t kMinFailedIn10Minutes = 10;
inline constexpr uint64_t kFailuresPerSuccess = 10;
inline constexpr int64_t kHighRatePerMinute = 300;

}  // namespace tarv
