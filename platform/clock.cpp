#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <string>

#include "platform/env.h"

namespace tarv::platform {
namespace {

constexpr int64_t kNotFixed = INT64_MIN;
std::atomic<int64_t> fixedMillis{kNotFixed};

int64_t SystemMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// TARV_TEST_CLOCK: the Unix second at which this process's clock starts; it
// then runs at real speed. Honoured only below a platform root, which tests
// always set and a real machine never does. Read once, at the first reading
// of the clock.
int64_t TestClockOffsetMillis() {
  static const int64_t offset = [] {
    const std::optional<std::string> text = GetEnv("TARV_TEST_CLOCK");
    if (!text || PlatformRoot().empty()) return int64_t{0};
    int64_t start = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, start);
    if (error != std::errc() || stop != end || start < 0 || start > INT64_MAX / 1000) return int64_t{0};
    return start * 1000 - SystemMillis();
  }();
  return offset;
}

}  // namespace

int64_t NowUnixMillis() {
  int64_t fixed = fixedMillis.load(std::memory_order_relaxed);
  if (fixed != kNotFixed) return fixed;
  return SystemMillis() + TestClockOffsetMillis();
}

int64_t NowUnix() {
  int64_t ms = NowUnixMillis();
  // Floor division that cannot overflow at the lower end of the range.
  int64_t seconds = ms / 1000;
  return ms % 1000 < 0 ? seconds - 1 : seconds;
}

int64_t RoundMinuteSeconds() {
  constexpr int64_t kMinute = 60;
  const std::optional<std::string> text = GetEnv("TARV_TEST_MINUTE_SECONDS");
  if (!text || PlatformRoot().empty()) return kMinute;
  int64_t seconds = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, seconds);
  return error == std::errc() && stop == end && seconds > 0 && seconds <= kMinute ? seconds : kMinute;
}

double RoundWaitSeconds(int64_t seconds) {
  const int64_t minute = RoundMinuteSeconds();
  if (minute == 60) return static_cast<double>(seconds);
  return std::max(1.0, static_cast<double>(seconds) * static_cast<double>(minute) / 60.0);
}

void SetClockForTesting(int64_t unixMillis) { fixedMillis.store(unixMillis, std::memory_order_relaxed); }

void ResetClock() { fixedMillis.store(kNotFixed, std::memory_order_relaxed); }

double MonotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tarv::platform
