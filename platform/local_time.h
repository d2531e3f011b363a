#pragma once

#include <cstdint>

namespace tarv::platform {

// A moment in this machine's time zone.
struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The local calendar time of the Unix seconds (UTC when the zone is unknown).
LocalTime LocalTimeOf(int64_t unixSeconds);

}  // namespace tarv::platform
