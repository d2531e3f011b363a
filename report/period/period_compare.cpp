/*
 * Routes an analysis to the writer that compares it with the previous period. The match is on
 * chapter and id joined by a dot, so the same id in another chapter is not taken. False means that
 * no writer ran, either for want of a previous period or because the name is not one of those
 * listed.
 */
#include <string>

#include "report/analysis_records.h"
#include "report/period/period_steps.h"

namespace tarv {

bool ComparePeriods(ReportContext& ctx, std::string_view id) {
  if (ctx.input->previousAnalysis == nullptr) return false;
  std::string name(ctx.currentChapter);
  name += '.';
  name += id;
  if (name == "overview.previousPeriod") {
    WritePreviousPeriod(ctx);
  } else if (name == "performance.regressions") {
    WriteRegressions(ctx);
  } else if (name == "errors.newErrors") {
    WriteNewErrors(ctx);
  } else if (name == "applications.newEndpoints") {
    WriteEndpointChanges(ctx, "newEndpoints", true);
  } else if (name == "applications.unusedEndpoints") {
    WriteEndpointChanges(ctx, "unusedEndpoints", false);
  } else {
    return false;
  }
  return true;
}

}  // namespace tarv
