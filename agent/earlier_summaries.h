#pragma once

// The summaries a site folder held before a round changed any of them, for
// the logs that rotation moved: a log renamed (or copied before it was cut
// short) keeps the offset its lines were forwarded to, and a compressed or
// renamed log whose lines a summary of a log that is gone holds takes that
// summary over, so that no line counts twice. Both are found by the head
// identity the ".tail" sidecar keeps.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "agent/file_summary.h"
#include "scan/sources.h"

namespace tarv::net {

struct EarlierSummary {
  std::string summaryPath;
  TailState state;
  bool logGone = false;  // no log of the site goes by this summary's name now
};

// The summaries of the folder that have a usable ".tail"; `listed` holds the
// summary paths of the logs the site has now.
std::vector<EarlierSummary> ListEarlierSummaries(const std::string& siteFolder,
                                                 const std::set<std::string>& listed);

// The earlier summary, other than the log's own, whose head the log's text
// starts with (a ".gz" log's unpacked text); a plain log must also be at
// least as long as that summary covers, and a head of directives alone
// matches nothing. nullptr when none matches.
const EarlierSummary* FindEarlierSummary(const std::vector<EarlierSummary>& earlier, const SourceFile& file,
                                         uint64_t size, const std::string& summaryPath);

// Deletes a summary and its sidecars.
void DropSummary(const std::string& summaryPath);

}  // namespace tarv::net
