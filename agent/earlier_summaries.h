#pragma once

// The summaries a site folder held before a round changed any of them, for
// the logs that rotation moved: a log renamed (or copied before it was cut
// short) keeps the offset its lines were forwarded to, and a compressed or
// renamed log whose lines a summary of a log that is gone holds takes that
// summary over, so that no line counts twice. Both are found by the head
// identity the ".tail" sidecar keeps.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "agent/file_summary.h"
#include "scan/sources.h"

namespace tarv::net {

struct EarlierSummary {
  std::string summaryPath;
  TailState state;
  const SourceFile* log = nullptr;  // the log the site listed under this summary's name; nullptr for none
};

// The summaries of the folder that have a usable ".tail"; `listed` maps the
// summary paths of the logs the site has now to those logs.
std::vector<EarlierSummary> ListEarlierSummaries(const std::string& siteFolder,
                                                 const std::map<std::string, const SourceFile*>& listed);

// Whether a compressed log's text, whole lines of its head, is where a plain
// log of the site still there begins: a copy of it that compression is
// writing, or wrote and has not yet removed the log. Such a copy waits: its
// lines count under that log until the log goes.
bool CompressedCopyOfALogStillThere(const std::vector<EarlierSummary>& earlier, const SourceFile& file);

// Whether the log of an earlier summary is gone or another file stands at
// its path: one that no longer begins with the summary's head (made empty or
// new by rotation).
bool EarlierLogReplaced(const EarlierSummary& summary);

// Drops an earlier summary whose lines another summary took over, unless the
// round gave its path a summary of the log that stands there now.
void DropEarlierSummary(const EarlierSummary& summary);

// The earlier summary, other than the log's own, whose head the log's text
// starts with (a ".gz" log's unpacked text); a plain log must also be at
// least as long as that summary covers, and a head of directives alone
// matches nothing. nullptr when none matches.
const EarlierSummary* FindEarlierSummary(const std::vector<EarlierSummary>& earlier, const SourceFile& file,
                                         uint64_t size, const std::string& summaryPath);

// Deletes a summary and its sidecars.
void DropSummary(const std::string& summaryPath);

}  // namespace tarv::net
