/*
 * Breaks Unix seconds into calendar fields, falling back from local time to UTC, then to the
 * default date.
 */
#include "platform/local_time.h"

#include <time.h>

namespace tarv::platform {

LocalTime LocalTimeOf(int64_t unixSeconds) {
  time_t seconds = static_cast<time_t>(unixSeconds);
  struct tm parts {};
  if (::localtime_r(&seconds, &parts) == nullptr && ::gmtime_r(&seconds, &parts) == nullptr) return {};
  // tm_year counts from 1900 and tm_mon from 0.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

}  // namespace tarv::platform
