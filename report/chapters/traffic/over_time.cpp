/*
 * Writes the requests of each day by minute and hour, and their average by weekday and hour. Both
 * analyses walk the days in the context and read the same per-minute status counts through
 * ForEachStatusMinute, adding minutes up to hours as they go. The date helpers turn a day's date
 * into a day number, from which the weekday follows.
 */
#include <array>

#include "core/civil.h"
#include "report/analysis_records.h"
#include "report/chapters/traffic/traffic_parts.h"
#include "report/day_minutes.h"
#include "report/histograms.h"

namespace tarv {
namespace {

// A week pattern needs every weekday once.
constexpr uint64_t kWeekPatternDays = 7;
constexpr int kWeekdays = 7;

constexpr const char* kWeekdayNames[kWeekdays] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

using MinuteCounts = std::array<uint64_t, kMinutesPerDay>;

// Position is the time: a value's index is its minute of the day, so zero counts must be written
// too.
void WriteMinutes(JsonWriter& w, const MinuteCounts& counts) {
  w.BeginArray(true);
  for (uint64_t count : counts) w.UInt64(count);
  w.EndArray();
}

void WriteDay(JsonWriter& w, const DayStats& day) {
  // All arrays start at zero, so a minute the walk below does not visit is written as 0.
  std::array<uint64_t, kHoursPerDay> hours{};
  MinuteCounts requests{}, errors4xx{}, errors5xx{};
  ForEachStatusMinute(day.statusMinutes, [&](size_t m, const uint32_t* classes) {
    requests[m] = MinuteTotal(classes);
    // Minute 135 counts towards hour 2, as 135 / 60 rounds down.
    hours[m / 60] += requests[m];
    errors4xx[m] = classes[4];
    errors5xx[m] = classes[5];
  });
  w.BeginObject(false).KeyString("date", FormatDayNumber(static_cast<int32_t>(day.date)));
  w.Key("requests");
  WriteMinutes(w, requests);
  w.Key("errors4xx");
  WriteMinutes(w, errors4xx);
  w.Key("errors5xx");
  WriteMinutes(w, errors5xx);
  w.Key("requestsPerHour").BeginArray(true);
  for (uint64_t hour : hours) w.UInt64(hour);
  w.EndArray().EndObject();
}

}  // namespace

int64_t DayNumber(uint32_t date) {
  return DaysFromDate(date);
}

int64_t DayStartSeconds(uint32_t date) { return DayNumber(date) * 86400; }

// The remainder of a negative number is negative in C++, from -6 up, so 10 is added before the
// second modulo. The 10 is 7 plus 3, the index of Thursday: day 0 gives 10 % 7 = 3, and day -1
// gives 9 % 7 = 2, a Wednesday.
uint32_t WeekdayOf(int64_t dayNumber) { return static_cast<uint32_t>((dayNumber % 7 + 10) % 7); }

void WriteTrafficOverTime(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "overTime", {}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.KeyCString("resolution", "minute").Key("days").BeginArray(false);
  for (const DayStats* day : ctx.days) WriteDay(w, *day);
  w.EndArray().EndObject();
}

void WriteTrafficWeekPattern(ReportContext& ctx) {
  if (ctx.days.size() < kWeekPatternDays) {
    SkipOrCompareAnalysis(ctx, "weekPattern", "needsDays",
                          {{"minDays", kWeekPatternDays}, {"haveDays", ctx.days.size()}});
    return;
  }
  if (!BeginAnalysis(ctx, "weekPattern", {}, "ok")) return;
  std::array<uint64_t, kWeekdays> dayCounts{};
  std::array<std::array<uint64_t, kHoursPerDay>, kWeekdays> hourSums{};
  for (const DayStats* day : ctx.days) {
    const uint32_t weekday = WeekdayOf(DayNumber(day->date));
    ++dayCounts[weekday];
    // The row of this weekday is captured by reference, so days that share a weekday add up in the
    // same 24 sums.
    ForEachStatusMinute(day->statusMinutes, [&hours = hourSums[weekday]](size_t m, const uint32_t* classes) {
      hours[m / 60] += MinuteTotal(classes);
    });
  }
  JsonWriter& w = ctx.writer;
  w.Key("weekdays").BeginArray(true);
  for (const char* name : kWeekdayNames) w.String(name);
  w.EndArray().Key("daysPerWeekday").BeginArray(true);
  for (uint64_t count : dayCounts) w.UInt64(count);
  w.EndArray().Key("avgRequestsPerHour").BeginArray(false);
  for (int d = 0; d < kWeekdays; ++d) {
    w.BeginArray(true);
    // Days with gaps between them can leave a weekday without any day, hence the test for zero.
    // The average rounds down: 5 requests over 2 Mondays give 2.
    for (uint64_t sum : hourSums[d]) w.UInt64(dayCounts[d] == 0 ? 0 : sum / dayCounts[d]);
    w.EndArray();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
