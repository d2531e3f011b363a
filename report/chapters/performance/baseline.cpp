// Whether the hours of the last day were slower than the same hours of the
// week before.

#include <cstdio>

#include "report/analysis_records.h"
#include "report/chapters/performance/analyses.h"
#include "report/histograms.h"
#include "report/hourly_baseline.h"

namespace tarv::performance {
namespace {

constexpr uint64_t kBaselineMinDays = 6;

}  // namespace

void WriteBaseline(ReportContext& ctx) {
  // This comes before the day count, so that a log without times is reported as lacking the field
  // and not as having too few days.
  if (ctx.analysis->fieldCounts[kFieldTimeTaken] == 0) {
    BeginAnalysis(ctx, "baseline", {kFieldTimeTaken}, "ok");
    return;
  }
  // Five days, for example, are reported with minDays 6 and haveDays 5.
  if (ctx.days.size() < kBaselineMinDays) {
    SkipOrCompareAnalysis(ctx, "baseline", "needsDays",
                          {{"minDays", kBaselineMinDays}, {"haveDays", ctx.days.size()}});
    return;
  }
  // The field was checked above, so none is named as required here.
  BeginAnalysis(ctx, "baseline", {}, "ok");
  const std::vector<HourlyBaselineRow> rows = ComputeHourlyBaseline(ctx);
  JsonWriter& w = ctx.writer;
  // The day count checked above makes back() valid.
  w.KeyString("day", FormatDayNumber(static_cast<int32_t>(ctx.days.back()->date)));
  w.Key("items").BeginArray(false);
  uint64_t slower = 0;
  for (const HourlyBaselineRow& row : rows) {
    char hour[16];
    std::snprintf(hour, sizeof hour, "%02d:00", row.hour);
    w.BeginObject(true).KeyCString("hour", hour).Key("requests").UInt64(row.requests);
    w.Key("p95Ms").UInt64(row.p95Ms);
    // The capped flags are written only when true; a reader takes a missing one as false.
    if (row.p95Capped) w.KeyBool("p95MsCapped", true);
    w.Key("baselineP95Ms").UInt64(row.baselineP95Ms);
    if (row.baselineCapped) w.KeyBool("baselineP95MsCapped", true);
    w.KeyDouble("ratio", Ratio(row.p95Ms, row.baselineP95Ms), 2);
    w.Key("days").UInt64(row.days).KeyBool("slower", row.slower);
    w.EndObject();
    if (row.slower) ++slower;
  }
  w.EndArray();
  // Known only after the loop, hence written behind the items.
  w.Key("hoursCompared").UInt64(rows.size()).Key("hoursSlower").UInt64(slower);
  w.EndObject();
}

}  // namespace tarv::performance
