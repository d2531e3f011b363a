#include "analysis/hll.h"
#include "report/analysis_records.h"
#include "report/chapters/clients/clients_analyses.h"
#include "report/histograms.h"
#include "report/period_steps.h"

namespace tarv {

double HourPageEstimate(const uint8_t* registers) { return HllEstimate(registers, kHourRegisters); }

void WriteUniqueOverTime(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "uniqueOverTime", {kFieldClientIp}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.KeyBool("estimate", true).Key("total").UInt64(RoundToCount(HllEstimate(ctx.analysis->clientSketch)));
  w.Key("days").BeginArray(false);
  for (const DayStats* day : ctx.days) {
    w.BeginObject(true).KeyString("date", FormatDayNumber(static_cast<int32_t>(day->date)));
    w.Key("clients").UInt64(RoundToCount(HllEstimate(day->clientSketch)));
    w.Key("perHour").BeginArray(true);
    for (uint32_t hour = 0; hour < kHoursPerDay; ++hour) {
      // An hour without clients holds no page.
      const uint8_t* page = day->hourRegisters.Page(hour);
      w.UInt64(page != nullptr ? RoundToCount(HourPageEstimate(page)) : 0);
    }
    w.EndArray().EndObject();
  }
  w.EndArray();
  SkipOrChangeAnalysis(ctx, "newVsReturning", "needsTwoPeriods");
  w.EndObject();
}

}  // namespace tarv
