/*
 * Writes the applications chapter, its calls setting the order of the analyses. New and unused
 * endpoints are left to ComparePeriods, and are written as skipped when it declines.
 */
#include "report/analysis_records.h"
#include "report/chapters/applications/applications_analyses.h"
#include "report/chapters/chapters.h"

namespace tarv {

void WriteApplicationsChapter(ReportContext& ctx) {
  WriteSites(ctx);
  WriteApplications(ctx);
  WriteEndpoints(ctx);
  SkipOrCompareAnalysis(ctx, "newEndpoints", "needsTwoPeriods", {});
  SkipOrCompareAnalysis(ctx, "unusedEndpoints", "needsTwoPeriods", {});
  WriteQueryParameters(ctx);
  WriteFileTypes(ctx);
  WriteTopDocuments(ctx);
  WriteCacheEffect(ctx);
  WriteLargest(ctx);
}

}  // namespace tarv
