#include <algorithm>
#include <array>

#include "analysis/hll.h"
#include "core/civil.h"
#include "report/analysis_records.h"
#include "report/chapters/clients/clients_analyses.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"

namespace tarv {

double HourPageEstimate(const uint8_t* registers) { return HllEstimate(registers, kHourRegisters); }

namespace {

// An hour without clients holds no page and estimates 0.
double HourEstimate(const HourRegisters& registers, uint32_t hour) {
  constexpr size_t kPagesPerHour = kHourRegisters / HourRegisters::kPageElements;
  std::array<uint8_t, kHourRegisters> hourRegisters{};
  bool held = false;
  for (size_t p = 0; p < kPagesPerHour; ++p) {
    const uint8_t* page = registers.Page(hour * kPagesPerHour + p);
    if (page == nullptr) continue;
    std::copy_n(page, HourRegisters::kPageElements, hourRegisters.begin() + p * HourRegisters::kPageElements);
    held = true;
  }
  return held ? HourPageEstimate(hourRegisters.data()) : 0;
}

}  // namespace

void WriteUniqueOverTime(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "uniqueOverTime", {kFieldClientIp}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.KeyBool("estimate", true).Key("total").UInt64(RoundToCount(HllEstimate(ctx.analysis->clientSketch)));
  // The total's sketch covers the files read; a day's its whole day and an
  // hour's its whole hour: where a window cut a summary inside a day or an
  // hour, that day's count or its hours are neither the window's nor the
  // file's and are left out.
  WriteWholeFileMembers(ctx, ReadFrom::kTables, {"total"});
  const int64_t from = ctx.options->from, to = ctx.options->to;
  const auto second = [](int64_t t) { return (t % 3600 + 3600) % 3600; };
  w.Key("days").BeginArray(false);
  for (const DayStats* day : ctx.days) {
    w.BeginObject(true).KeyString("date", FormatDayNumber(static_cast<int32_t>(day->date)));
    const int64_t start = DaysFromDate(day->date) * kSecondsPerDay;
    const int64_t end = start + kSecondsPerDay - 1;
    const bool fromInside = from > start && from <= end, toInside = to >= start && to < end;
    const bool cut = ctx.wholeFileTables && (fromInside || toInside);
    // An edge inside an hour: the window begins after its start or ends
    // before its end.
    const bool hourCut = (fromInside && second(from) != 0) || (toInside && second(to) != 3599);
    if (!cut) w.Key("clients").UInt64(RoundToCount(HllEstimate(day->clientSketch)));
    if (!cut || !hourCut) {
      w.Key("perHour").BeginArray(true);
      for (uint32_t hour = 0; hour < kHoursPerDay; ++hour) {
        w.UInt64(RoundToCount(HourEstimate(day->hourRegisters, hour)));
      }
      w.EndArray();
    }
    w.EndObject();
  }
  w.EndArray();
  SkipOrChangeAnalysis(ctx, "newVsReturning", "needsTwoPeriods");
  w.EndObject();
}

}  // namespace tarv
