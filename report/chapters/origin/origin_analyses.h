#pragma once

// The analyses of the origin chapter, one writer each, and what they share:
// the split of a navigation step and the landing pages of visitors from other
// sites.

#include <cstdint>
#include <map>
#include <string_view>

#include "report/context.h"

namespace tarv {

void WriteReferrers(ReportContext& ctx);
void WriteSearchEngines(ReportContext& ctx);
void WriteLandingPages(ReportContext& ctx);
void WriteNavigation(ReportContext& ctx);
void WriteCampaigns(ReportContext& ctx);
void WriteBrokenInboundLinks(ReportContext& ctx);

// A step between pages: the referring page (host and path) and the requested
// page, split at the first 0x1F of the table key ("to" is empty without one).
struct NavigationStep {
  std::string_view from;
  std::string_view to;
  std::string_view host;  // of the referring page: "from" up to its first '/'
};
NavigationStep SplitStep(std::string_view key);

// Requests per landing page, in page order (a page before the longer pages
// it begins).
using LandingMap = std::map<std::string_view, uint64_t>;

// Adds a step's count to its requested page when the step comes from another
// site than the report's own hosts.
void AddLandingPage(const ReportContext& ctx, LandingMap& landing, std::string_view key, uint64_t count);

}  // namespace tarv
