#pragma once

#include <cstdint>
#include <limits>

namespace tarv {

// A time window of Unix seconds, both ends inclusive; the limits of int64_t
// mean no bound.
struct TimeWindow {
  int64_t since = std::numeric_limits<int64_t>::min();
  int64_t until = std::numeric_limits<int64_t>::max();
  // The end is the report's moment: no line can rightly be stamped later.
  bool endsNow = false;
  bool Holds(int64_t time) const { return time >= since && time <= until; }
  bool IsSet() const {
    return since != std::numeric_limits<int64_t>::min() || until != std::numeric_limits<int64_t>::max();
  }
};

}  // namespace tarv
