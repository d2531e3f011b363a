/*
 * Writes the performance analyses one after another to the same context, so the order of the calls
 * is their order in the report.
 */
#include "report/analysis_records.h"
#include "report/chapters/chapters.h"
#include "report/chapters/performance/analyses.h"

namespace tarv {

void WritePerformanceChapter(ReportContext& ctx) {
  performance::WriteOverTime(ctx);
  performance::WriteHistogram(ctx);
  performance::WriteSlowestPages(ctx);
  performance::WriteTimeHogs(ctx);
  performance::WriteSlowByClient(ctx);
  performance::WritePerServer(ctx);
  performance::WriteThroughput(ctx);
  // Named with the reason that it needs two periods.
  SkipOrCompareAnalysis(ctx, "regressions", "needsTwoPeriods", {});
  performance::WriteBaseline(ctx);
  performance::WriteUnderLoad(ctx);
}

}  // namespace tarv
