#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace tarv::platform {
namespace {

constexpr int64_t kNotFixed = INT64_MIN;
std::atomic<int64_t> fixedMillis{kNotFixed};

}  // namespace

int64_t NowUnixMillis() {
  int64_t fixed = fixedMillis.load(std::memory_order_relaxed);
  if (fixed != kNotFixed) return fixed;
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t NowUnix() {
  int64_t ms = NowUnixMillis();
  // Floor division that cannot overflow at the lower end of the range.
  int64_t seconds = ms / 1000;
  return ms % 1000 < 0 ? seconds - 1 : seconds;
}

void SetClockForTesting(int64_t unixMillis) { fixedMillis.store(unixMillis, std::memory_order_relaxed); }

void ResetClock() { fixedMillis.store(kNotFixed, std::memory_order_relaxed); }

double MonotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tarv::platform
