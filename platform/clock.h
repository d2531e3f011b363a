#pragma once

#include <cstdint>

namespace tarv::platform {

// The one wall clock of the program. Tests set it; everything that reads "now"
// reads it here. A built program under test starts it at TARV_TEST_CLOCK (Unix
// seconds) when TARV_PLATFORM_ROOT is set too.
int64_t NowUnixMillis();
int64_t NowUnix();

// Fixes the clock at the given instant until ResetClock; the clock does not run
// while fixed.
void SetClockForTesting(int64_t unixMillis);
void ResetClock();

// The seconds one minute of a round counted in minutes lasts: 60, or for a
// built program under test TARV_TEST_MINUTE_SECONDS when TARV_PLATFORM_ROOT is
// set too, so that a check sees such a round come in seconds.
int64_t RoundMinuteSeconds();

// The seconds a wait of `seconds` between two rounds lasts: as many, or under
// a shorter round minute as much shorter, though never below a second.
double RoundWaitSeconds(int64_t seconds);

// Seconds of a monotonic clock, for durations only.
double MonotonicSeconds();

}  // namespace tarv::platform
