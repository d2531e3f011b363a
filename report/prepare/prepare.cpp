/*
 * Runs the preparation steps in a fixed order on one ReportContext, in which their results
 * accumulate.
 */
#include "report/prepare/prepare_steps.h"
#include "report/timeline.h"

namespace tarv {

void PrepareReportContext(ReportContext& ctx) {
  PrepareTotals(ctx);
  BuildMinuteTimeline(ctx);
  FindIncidentsAndGaps(ctx);
  PrepareUserAgents(ctx);
  PrepareClients(ctx);
  PrepareNodes(ctx);
  PrepareEndpoints(ctx);
  PrepareReferrers(ctx);
}

}  // namespace tarv
