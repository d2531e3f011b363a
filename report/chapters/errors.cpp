/*
 * Writes the errors chapter by running its analyses in turn; the call order is the order of the
 * report's members, and "newErrors" has no writer of its own.
 */
#include "report/analysis_records.h"
#include "report/chapters/chapters.h"
#include "report/chapters/errors/analyses.h"

namespace tarv {

void WriteErrorsChapter(ReportContext& ctx) {
  errors::WriteOverTime(ctx);
  errors::WriteStatusCodes(ctx);
  errors::WriteWin32(ctx);
  errors::WritePerUrl(ctx);
  SkipOrCompareAnalysis(ctx, "newErrors", "needsTwoPeriods", {});
  errors::WriteBrokenLinks(ctx);
  errors::WriteConcentration(ctx);
  WriteHttpSysRejections(ctx);
  WriteDroppedConnections(ctx);
}

}  // namespace tarv
