#include <cstdio>
#include <string>

#include "cli/admin_modes.h"
#include "cli/arg_error.h"
#include "cli/output.h"
#include "cluster/cluster.h"
#include "compliance/audit.h"
#include "compliance/reviews.h"
#include "core/text.h"
#include "platform/clock.h"

namespace tarv {
namespace {

int PrintOut(const std::string& text) {
  std::string error;
  if (!WriteReportOutput("", text + "\n", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Failed(const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  return 1;
}

}  // namespace

int RunReviewMode(CommandLine& line) {
  if (line.server || line.service || line.mcp || line.agent || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("the review options stand on their own", "--review");
  }
  if (auto refused = RefuseMissingStore(line.store)) return *refused;
  if (!line.store.empty()) net::SetClusterFolder(line.store);
  const std::string& site = line.site;
  const std::string day = line.day.empty() ? FormatDay(platform::NowUnix() - 86400) : line.day;
  if (line.reviews) return PrintOut(ReviewsJson(30));
  if (!line.finding.empty() && line.findingStatus.empty()) {
    return ArgError("--finding needs --status open|investigated|accepted|resolved", "--finding");
  }
  if (!line.signOff.empty() || !line.finding.empty()) {
    // A sign-off is evidence for auditors wherever it is made: the command
    // line writes its audit entry too, with the account that ran it.
    SetAuditActive(true);
    std::string error;
    if (line.finding.empty()) {
      if (!SignOffReview(day, site, line.signOff, line.noteText, error)) return Failed(error);
      std::printf("%s signed off by %s\n", day.c_str(), line.signOff.c_str());
    } else {
      if (!SetFindingStatus(day, site, line.finding, line.findingStatus, line.signOff, line.noteText,
                            error)) {
        return Failed(error);
      }
      std::printf("%s: %s is now %s\n", day.c_str(), line.finding.c_str(), line.findingStatus.c_str());
    }
    return 0;
  }
  // A review kept in the reviews folder is shown as it is only when it was
  // made from this store as it is now; it says when and from which store.
  Review review;
  std::string error;
  if (!MakeReviewWhenChanged(day, site, review, error)) return Failed(error);
  return PrintOut(ReviewJson(day, site));
}

}  // namespace tarv
