/*
 * Does the calendar arithmetic of schedules in Unix seconds and UTC. The parsers report bad text
 * by value, -1 for a weekday or time of day and 0 for a duration, and the calculations expect a
 * schedule that passed validation. RecordedRunTime and NextRunTime work as a pair: what the first
 * returns for a run is later the second's lastRun.
 */
#include <cctype>
#include <charconv>
#include <limits>

#include "core/text.h"
#include "logs/query/query.h"
#include "schedules/schedules.h"

namespace tarv::net {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 7 * kDay;
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

constexpr std::string_view kWeekdays[] = {"sunday",   "monday", "tuesday", "wednesday",
                                          "thursday", "friday", "saturday"};

// Times far beyond any clock must not wrap around.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  if (b > 0 && a > kMax - b) return kMax;
  if (b < 0 && a < kMin - b) return kMin;
  return a + b;
}

int64_t DayNumber(int64_t t) { return t / kDay; }

// 0 Sunday; 1970-01-01 was a Thursday.
int64_t WeekdayOfDay(int64_t day) { return ((day + 4) % 7 + 7) % 7; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t WeekdayIndex(std::string_view on) {
  for (int32_t i = 0; i < 7; ++i) {
    if (EqualsIgnoringAsciiCase(on, kWeekdays[i])) return i;
  }
  return -1;
}

int32_t ParseScheduleTime(std::string_view at) {
  if (at.size() != 5 || at[2] != ':' || !IsDigit(at[0]) || !IsDigit(at[1]) || !IsDigit(at[3]) ||
      !IsDigit(at[4])) {
    return -1;
  }
  int32_t hours = (at[0] - '0') * 10 + (at[1] - '0');
  int32_t minutes = (at[3] - '0') * 10 + (at[4] - '0');
  if (hours >= 24 || minutes >= 60) return -1;
  // Seconds after midnight: "06:30" gives 390 minutes, so 23400.
  return (hours * 60 + minutes) * 60;
}

int64_t ParseScheduleDuration(std::string_view text) {
  if (text.size() < 2) return 0;
  // A decimal conversion: leading blanks and one sign are taken.
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  // std::from_chars takes a minus but no plus, so the plus is skipped here; negative values fail
  // the test below.
  if (start < text.size() && text[start] == '+') ++start;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (ec != std::errc() || value < 1) return 0;
  size_t used = static_cast<size_t>(end - text.data());
  // Exactly one character, the unit, must follow the digits: "15 m" leaves two and is refused.
  if (used + 1 != text.size()) return 0;
  int64_t unit = DurationUnitSeconds(LowerAscii(text.back()));
  if (unit == 0) return 0;
  // Tested by division, since the product itself could overflow.
  if (value > kMax / unit) return 0;
  return value * unit;
}

int64_t NextRunTime(const ReportSchedule& schedule, int64_t lastRun) {
  if (int64_t every = ParseScheduleDuration(schedule.every); every > 0) return SaturatingAdd(lastRun, every);
  // Aligned to the full hour: a last run at 10:20 gives 11:00, whereas a duration counts from the
  // last run itself.
  if (schedule.every == "hour") return SaturatingAdd(lastRun / 3600 * 3600, 3600);
  int64_t at = ParseScheduleTime(schedule.at);
  int64_t dayStart = DayNumber(lastRun) * kDay;
  if (schedule.every == "day") {
    int64_t candidate = dayStart + at;
    // Strictly later, so a run recorded at exactly 06:00 leads to 06:00 tomorrow, not to itself.
    return candidate > lastRun ? candidate : SaturatingAdd(candidate, kDay);
  }
  int32_t weekday = WeekdayIndex(schedule.on);
  // Eight days are tried: after a run on Monday at 09:00, a Monday 06:00 schedule finds its match
  // only at i = 7.
  for (int64_t i = 0; i <= 7; ++i) {
    int64_t day = DayNumber(lastRun) + i;
    if (day > kMax / kDay - 1) break;
    int64_t candidate = day * kDay + at;
    if (WeekdayOfDay(day) == weekday && candidate > lastRun) return candidate;
  }
  return SaturatingAdd(lastRun, kWeek);
}

int64_t RecordedRunTime(const ReportSchedule& schedule, int64_t now) {
  if (schedule.every != "day" && schedule.every != "week") return now;
  const int64_t at = ParseScheduleTime(schedule.at);
  const int64_t day = DayNumber(now);
  // A late run made before today's time is recorded as today's. With a daily 06:00, yesterday's
  // missed run made at 02:00 is stored as 06:00, so the next falls tomorrow and not four hours
  // later.
  if (at < 0 || day * kDay + at <= now) return now;
  if (schedule.every == "week" && WeekdayOfDay(day) != WeekdayIndex(schedule.on)) return now;
  return day * kDay + at;
}

void ReportPeriodWindow(const ReportSchedule& schedule, int64_t now, int64_t& from, int64_t& to) {
  from = kMin;
  to = kMax;
  const int64_t dayStart = DayNumber(now) * kDay;
  const std::string& period = schedule.period;
  // Periods that reach up to now end now: lines stamped later belong to no
  // report yet.
  if (period == "today") {
    from = dayStart;
    to = now;
  } else if (period == "yesterday") {
    // The window's end is inclusive: a record stamped at midnight belongs to
    // the day it opens, not to the report of the day before.
    from = dayStart - kDay;
    to = dayStart - 1;
  } else if (period == "lastWeek") {
    // Weeks start on Sunday: on a Wednesday this goes back three days, then seven more, and the
    // window ends on Saturday at 23:59:59.
    from = dayStart - WeekdayOfDay(DayNumber(now)) * kDay - kWeek;
    to = from + kWeek - 1;
  } else if (int64_t length = ParseScheduleDuration(period); length > 0) {
    from = SaturatingAdd(now, -length);
    to = now;
  }
}

}  // namespace tarv::net
