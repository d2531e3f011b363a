#pragma once

// A summary store: one summary file per log file, in one folder per site
// (the agent) or per machine and site (the server), each with its sidecars.
// Listing and pruning take no lock and create nothing: writers replace files
// atomically, so a listing may run beside them.

#include <cstdint>
#include <string>
#include <vector>

namespace tarv {
struct Analysis;
struct SummaryHeader;
}  // namespace tarv

namespace tarv::net {

struct StoredSummary {
  std::string path;
  std::string machine;  // from the summary's header
  std::string site;
  std::string file;
  uint64_t bytes = 0;
  int64_t modified = 0;  // Unix seconds; 0 when unknown
  int64_t madeAt = 0;
  uint64_t lines = 0;
  std::string error;  // empty when the header was read
};

// The most of a summary's head that a listing reads.
inline constexpr uint64_t kSummaryHeadBytes = 1048576;

// Where an agent keeps a site's summaries, and in it a log's summary: the
// log's name (or its path below the site's log folder) made safe for a file name.
std::string AgentSiteFolder(const std::string& store, const std::string& site);
std::string AgentSummaryPath(const std::string& store, const std::string& site, const std::string& logName);

// A stored summary read whole into a fresh analysis and its header; false when
// the file cannot be read or does not decode completely.
bool LoadStoredAnalysis(const std::string& path, Analysis& analysis, SummaryHeader& header);

// The summaries (names ending in ".tarvsum", any case) of dir and of the
// folders up to depth levels below it, sorted by path.
std::vector<StoredSummary> ListStore(const std::string& dir, int depth);

// The same list from the folder entries alone: path, bytes and modified,
// no head read. For a caller that decodes the files it does not have yet
// anyway, so that an unchanged store costs no reads.
std::vector<StoredSummary> ListStoreFiles(const std::string& dir, int depth);

// Deletes the summaries and their sidecars last written more than keepDays
// days ago (a file written exactly at the cut-off stays); returns the number
// of summaries deleted. keepDays below 1 deletes nothing.
uint64_t PruneStore(const std::string& dir, int depth, int keepDays);

}  // namespace tarv::net
