/*
 * Writes the traffic chapter by running its analyses one after another on the same context. The
 * order of the calls is the order in the output; the growth forecast comes last, passed on with
 * the days needed and the days held.
 */
#include "report/analysis_records.h"
#include "report/chapters/chapters.h"
#include "report/chapters/traffic/traffic_parts.h"

namespace tarv {
namespace {

// A forecast needs three weeks of history.
constexpr uint64_t kForecastDays = 21;

}  // namespace

void WriteTrafficChapter(ReportContext& ctx) {
  WriteTrafficOverTime(ctx);
  WriteTrafficWeekPattern(ctx);
  WriteTrafficPeak(ctx);
  WriteTrafficConcurrency(ctx);
  WriteTrafficPerNode(ctx);
  WriteTrafficMethods(ctx);
  WriteTrafficPorts(ctx);
  WriteTrafficHosts(ctx);
  WriteTrafficProtocolVersion(ctx);
  SkipOrCompareAnalysis(ctx, "growthForecast", "needsDays",
                        {{"minDays", kForecastDays}, {"haveDays", ctx.days.size()}});
}

}  // namespace tarv
