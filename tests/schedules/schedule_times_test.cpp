#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "core/civil.h"
#include "core/text.h"
#include "schedules/schedules.h"

namespace tarv::net {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// "2026-09-17 06:00:00" in UTC.
int64_t At(const char* text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  EXPECT_EQ(std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second), 6) << text;
  return DaysFromCivil(year, static_cast<uint32_t>(month), static_cast<uint32_t>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

ReportSchedule Schedule(std::string every, std::string at = "06:00", std::string on = "") {
  ReportSchedule s;
  s.every = std::move(every);
  s.at = std::move(at);
  s.on = std::move(on);
  return s;
}

TEST(ScheduleTimes, LengthsOfTimeTimesOfDayAndWeekdays) {
  struct Case {
    const char* text;
    int64_t seconds;
  };
  const Case durations[] = {
      {"15m", 900},
      {"2H", 7200},
      {"7d", 604800},
      {"30s", 30},
      {"24h", 86400},
      {"+5m", 300},
      {" 5m", 300},
      {"15min", 0},
      {"1.5h", 0},
      {"0m", 0},
      {"-5m", 0},
      {"m", 0},
      {"", 0},
      {"5", 0},
      {"5x", 0},
      {"5mm", 0},
      {"d5", 0},
      // Too large to count in seconds is no length of time, not a wrapped one.
      {"9223372036854775807d", 0},
      {"99999999999999999999m", 0},
  };
  for (const Case& c : durations) EXPECT_EQ(ParseScheduleDuration(c.text), c.seconds) << c.text;

  const Case times[] = {{"06:00", 21600}, {"23:59", 86340}, {"00:00", 0},     {"6:00", -1},
                        {"24:00", -1},    {"06:60", -1},    {"06:00:00", -1}, {"0a:00", -1}};
  for (const Case& c : times) EXPECT_EQ(ParseScheduleTime(c.text), c.seconds) << c.text;

  EXPECT_EQ(WeekdayIndex("sunday"), 0);
  EXPECT_EQ(WeekdayIndex("Monday"), 1);
  EXPECT_EQ(WeekdayIndex("SATURDAY"), 6);
  EXPECT_EQ(WeekdayIndex("mon"), -1);
  EXPECT_EQ(WeekdayIndex(""), -1);
}

TEST(ScheduleTimes, NextRunTimeForEveryKind) {
  struct Case {
    ReportSchedule schedule;
    const char* lastRun;
    const char* next;
  };
  const Case cases[] = {
      // Daily: the boundary is strict.
      {Schedule("day"), "2026-09-17 05:59:59", "2026-09-17 06:00:00"},
      {Schedule("day"), "2026-09-17 06:00:00", "2026-09-18 06:00:00"},
      {Schedule("day"), "2026-09-16 06:00:30", "2026-09-17 06:00:00"},
      {Schedule("day", "23:59"), "2026-12-31 23:59:00", "2027-01-01 23:59:00"},
      // Hourly: the next full hour.
      {Schedule("hour"), "2026-09-17 10:00:00", "2026-09-17 11:00:00"},
      {Schedule("hour"), "2026-09-17 10:59:59", "2026-09-17 11:00:00"},
      {Schedule("hour", "25:00"), "2026-09-17 23:30:00", "2026-09-18 00:00:00"},
      // Weekly (2026-09-14 is a Monday).
      {Schedule("week", "06:00", "monday"), "2026-09-14 06:00:00", "2026-09-21 06:00:00"},
      {Schedule("week", "06:00", "Monday"), "2026-09-13 23:00:00", "2026-09-14 06:00:00"},
      {Schedule("week", "06:00", "monday"), "2026-09-14 05:00:00", "2026-09-14 06:00:00"},
      {Schedule("week", "06:00", "sunday"), "2026-09-17 10:00:00", "2026-09-20 06:00:00"},
      // A length of time runs from the last run, whatever at and on say.
      {Schedule("15m", "23:00", "friday"), "2026-09-17 10:00:00", "2026-09-17 10:15:00"},
      {Schedule("7d"), "2026-09-17 10:00:00", "2026-09-24 10:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatUtcIso(NextRunTime(c.schedule, At(c.lastRun))), FormatUtcIso(At(c.next)))
        << c.schedule.every << " " << c.schedule.on << " after " << c.lastRun;
  }
  // A weekday that is none runs a week later; times at the end of the clock
  // do not wrap around.
  EXPECT_EQ(NextRunTime(Schedule("week", "06:00", "mon"), 1000), 1000 + 604800);
  EXPECT_EQ(NextRunTime(Schedule("1d"), kMax - 10), kMax);
  EXPECT_EQ(NextRunTime(Schedule("hour"), kMax - 10), kMax);
}

TEST(ScheduleTimes, PeriodWindows) {
  struct Case {
    const char* period;
    const char* now;
    int64_t from;
    int64_t to;
  };
  const Case cases[] = {
      // Both ends are inclusive: midnight opens the next day's window only.
      {"yesterday", "2026-09-17 10:00:00", At("2026-09-16 00:00:00"), At("2026-09-16 23:59:59")},
      // Periods up to now end now: lines stamped later are left out.
      {"today", "2026-09-17 10:00:00", At("2026-09-17 00:00:00"), At("2026-09-17 10:00:00")},
      // Thursday: the last whole week from Sunday to Sunday.
      {"lastWeek", "2026-09-17 10:00:00", At("2026-09-06 00:00:00"), At("2026-09-12 23:59:59")},
      // On a Sunday the week ends just before that Sunday's start.
      {"lastWeek", "2026-09-13 08:00:00", At("2026-09-06 00:00:00"), At("2026-09-12 23:59:59")},
      {"24h", "2026-09-17 10:00:00", At("2026-09-16 10:00:00"), At("2026-09-17 10:00:00")},
      {"7d", "2026-09-17 10:00:00", At("2026-09-10 10:00:00"), At("2026-09-17 10:00:00")},
      {"", "2026-09-17 10:00:00", kMin, kMax},
      {"Yesterday", "2026-09-17 10:00:00", kMin, kMax},
  };
  for (const Case& c : cases) {
    ReportSchedule s;
    s.period = c.period;
    int64_t from = 0, to = 0;
    ReportPeriodWindow(s, At(c.now), from, to);
    EXPECT_EQ(from, c.from) << c.period << " at " << c.now;
    EXPECT_EQ(to, c.to) << c.period << " at " << c.now;
  }
}

}  // namespace
}  // namespace tarv::net
