/*
 * Turns absolute time bounds and durations such as "15m" (900) into seconds, writing the result
 * only on success.
 */
#include "core/civil.h"
#include "logs/query/query.h"
#include "logs/query/query_readers.h"
#include "platform/clock.h"

namespace tarv {

bool ParseTimeBound(std::string_view text, bool isEnd, int64_t& unixSeconds) {
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  int32_t date = 0, seconds = -1;
  if (!ReadDateTime(text, isEnd, date, seconds)) return false;
  int64_t day = 0;
  if (date != 0) {
    day = DaysFromCivil(date / 10000, static_cast<uint32_t>(date / 100 % 100),
                        static_cast<uint32_t>(date % 100));
  } else {
    int64_t now = platform::NowUnix();
    // Division truncates toward zero, so a negative remainder takes one more day off: -1 gives day
    // -1, not 0.
    day = now / 86400 - (now % 86400 < 0 ? 1 : 0);
  }
  // Without a time of day, a start takes the day's first second and an end its last.
  unixSeconds = day * 86400 + (seconds >= 0 ? seconds : (isEnd ? 86399 : 0));
  return true;
}

bool ParseDuration(std::string_view text, int64_t& seconds) {
  constexpr int64_t kLargest = 315360000;
  if (text.size() < 2) return false;
  int64_t unit = DurationUnitSeconds(text.back());
  if (unit == 0) return false;
  int64_t number = 0;
  for (char c : text.substr(0, text.size() - 1)) {
    if (c < '0' || c > '9') return false;
    // Once past kLargest the number stops growing, so a long run of digits cannot overflow and
    // still fails the range check.
    if (number <= kLargest) number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kLargest) return false;
  seconds = number * unit;
  return true;
}

int64_t DurationUnitSeconds(char unit) {
  switch (unit) {
    case 'd':
      return 86400;
    case 'h':
      return 3600;
    case 'm':
      return 60;
    case 's':
      return 1;
    default:
      return 0;
  }
}

}  // namespace tarv
