#include <cmath>

#include "analysis/hll.h"
#include "report/analysis_records.h"
#include "report/chapters/clients/clients_analyses.h"
#include "report/histograms.h"
#include "report/period_steps.h"

namespace tarv {

double HourPageEstimate(const uint8_t* registers) {
  double sum = 0;
  uint32_t zeros = 0;
  for (uint32_t i = 0; i < kHourRegisters; ++i) {
    sum += std::ldexp(1.0, -static_cast<int>(registers[i]));
    zeros += registers[i] == 0;
  }
  constexpr double m = kHourRegisters;
  // alpha * m^2 with alpha = 0.7213 / (1 + 1.079 / m).
  const double estimate = 12098218.894406674 / sum;
  if (estimate <= 2.5 * m && zeros > 0) return m * std::log(m / zeros);
  return estimate;
}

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
