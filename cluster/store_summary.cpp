#include <mutex>

#include "analysis/analysis.h"
#include "analysis/window_cut.h"
#include "cluster/cluster_state.h"
#include "cluster/ingest.h"
#include "core/files.h"
#include "core/names.h"
#include "platform/clock.h"
#include "platform/files/files.h"

namespace tarv::net {

std::string ClusterSummaryPath(const std::string& machine, const std::string& site, const std::string& file) {
  return ClusterStore() + "/" + SafeNamePart(machine) + "/" + SafeNamePart(site.empty() ? "_" : site) + "/" +
         SafeNamePart(file) + ".tarvsum";
}

int32_t StoreKeepDays() {
  std::lock_guard<std::mutex> hold(ClusterLock());
  return Cluster().options.keepDays;
}

bool ModifiedInStoreWindow(int64_t modified) {
  constexpr int64_t kDay = 86400;
  const int32_t keepDays = StoreKeepDays();
  const int64_t now = platform::NowUnix();
  const int64_t earliest = keepDays >= 1 ? now - (int64_t{keepDays} + 1) * kDay : 1;
  return modified >= earliest && modified <= now + kDay;
}

namespace {

// How far ahead of this clock an agent's may be, as for a modified time.
constexpr int64_t kMadeAtAhead = 86400;
// The days an agent keeps in a summary beyond its days kept: a year and a
// day on either side.
constexpr uint64_t kYearOfDaysBeside = 367;

}  // namespace

bool StoreSummary(const std::string& bytes, int64_t modified, const std::string& sender,
                  SummaryHeader& header, std::string& error, std::string* detail) {
  {
    // Every table is read, so a damaged or half-sent summary is refused
    // before anything is written; one of more days than an agent keeps (its
    // days kept and a year beside them) before its days are read.
    Analysis analysis;
    ScanStats stats;
    SummaryLimits limits;
    const int32_t keepDays = StoreKeepDays();
    if (keepDays >= 1) limits.maxDays = static_cast<uint64_t>(keepDays) + kYearOfDaysBeside;
    std::string why;
    const bool read = ReadSummary(bytes, analysis, stats, header, error, limits, why);
    // Days after the summary was made, or a summary made ahead of this
    // clock, would push the days of other machines out of a site's report.
    if (read && SeriesAfterMadeAt(analysis, header.madeAt)) {
      error = "summaryInvalid";
      why = "days after the time it was made";
    }
    if (!read || !why.empty()) {
      if (detail != nullptr) *detail = std::move(why);
      return false;
    }
  }
  if (header.machine.empty() || header.fileName.empty()) {
    error = "summaryIncomplete";
    return false;
  }
  // The machine becomes a folder beside the server's own files.
  if (!NameFault(header.machine).empty() || ReservedStoreName(header.machine)) {
    error = "summaryInvalid";
    return false;
  }
  if (!sender.empty() && sender != header.machine) {
    error = "badToken";
    return false;
  }
  if (header.madeAt > platform::NowUnix() + kMadeAtAhead) {
    error = "summaryModified";
    return false;
  }
  if (modified == 0) modified = header.madeAt;
  if (!ModifiedInStoreWindow(modified)) {
    error = "summaryModified";
    return false;
  }
  // Without a store the path would start at the root of the file system.
  const std::string path = ClusterSummaryPath(header.machine, header.site, header.fileName);
  platform::FileInfo stored;
  std::string sentence;
  if (!MachineStoreRoom(header.machine, bytes.size(),
                        platform::GetFileInfo(path, stored, false) ? stored.size : 0, sentence)) {
    error = "storeFull";
    if (detail != nullptr) *detail = sentence;
    return false;
  }
  if (ClusterStore().empty() || !CreateDirectories(path.substr(0, path.rfind('/')))) {
    error = "cannotWrite";
    return false;
  }
  std::string word;
  if (!platform::ReplaceFileAtomically(path, bytes, &word, 0600)) {
    error = word == "diskFull" ? "storeFull" : "cannotWrite";
    return false;
  }
  // A time that cannot be set leaves the time of writing; the summary is stored.
  SetFileModifiedUnix(path, modified);
  return true;
}

}  // namespace tarv::net
