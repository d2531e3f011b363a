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
  // The total's sketch covers the files read; a day's, its whole day, so
  // where a window cut a summary inside a day that day's count is neither
  // the window's nor the file's and is left out.
  WriteWholeFileMembers(ctx, ReadFrom::kTables, {"total"});
  const int64_t from = ctx.options->from, to = ctx.options->to;
  w.Key("days").BeginArray(false);
  for (const DayStats* day : ctx.days) {
    w.BeginObject(true).KeyString("date", FormatDayNumber(static_cast<int32_t>(day->date)));
    const int64_t start = DaysFromDate(day->date) * kSecondsPerDay;
    const bool wholeDay = from <= start && to >= start + kSecondsPerDay - 1;
    if (wholeDay || !ctx.wholeFileTables) w.Key("clients").UInt64(RoundToCount(HllEstimate(day->clientSketch)));
    w.Key("perHour").BeginArray(true);
    for (uint32_t hour = 0; hour < kHoursPerDay; ++hour) {
      w.UInt64(RoundToCount(HourEstimate(day->hourRegisters, hour)));
    }
    w.EndArray().EndObject();
  }
  w.EndArray();
  SkipOrChangeAnalysis(ctx, "newVsReturning", "needsTwoPeriods");
  w.EndObject();
}

}  // namespace tarv
