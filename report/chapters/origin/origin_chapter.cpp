/*
 * Writes the origin chapter by running its analyses one after another on the shared context.
 */
#include "report/chapters/chapters.h"
#include "report/chapters/origin/origin_analyses.h"

namespace tarv {

void WriteOriginChapter(ReportContext& ctx) {
  WriteReferrers(ctx);
  WriteSearchEngines(ctx);
  WriteLandingPages(ctx);
  WriteNavigation(ctx);
  WriteCampaigns(ctx);
  WriteBrokenInboundLinks(ctx);
}

}  // namespace tarv
