#include <mutex>

#include "analysis/analysis.h"
#include "cluster/cluster_state.h"
#include "cluster/ingest.h"
#include "core/files.h"
#include "platform/clock.h"
#include "platform/files/files.h"

namespace tarv::net {

std::string ClusterSummaryPath(const std::string& machine, const std::string& site, const std::string& file) {
  return ClusterStore() + "/" + SafeNamePart(machine) + "/" + SafeNamePart(site.empty() ? "_" : site) + "/" +
         SafeNamePart(file) + ".tarvsum";
}

bool ModifiedInStoreWindow(int64_t modified) {
  constexpr int64_t kDay = 86400;
  int32_t keepDays = 0;
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    keepDays = Cluster().options.keepDays;
  }
  const int64_t now = platform::NowUnix();
  const int64_t earliest = keepDays >= 1 ? now - (int64_t{keepDays} + 1) * kDay : 1;
  return modified >= earliest && modified <= now + kDay;
}

bool StoreSummary(const std::string& bytes, int64_t modified, const std::string& sender,
                  SummaryHeader& header, std::string& error, std::string* detail) {
  {
    // Every table is read, so a damaged or half-sent summary is refused
    // before anything is written.
    Analysis analysis;
    ScanStats stats;
    if (!ReadSummary(bytes, analysis, stats, header, error)) return false;
  }
  if (header.machine.empty() || header.fileName.empty()) {
    error = "summaryIncomplete";
    return false;
  }
  if (!sender.empty() && sender != header.machine) {
    error = "badToken";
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
  if (ClusterStore().empty() || !CreateDirectories(path.substr(0, path.rfind('/'))) ||
      !WriteFileAtomic(path, bytes, error)) {
    error = "cannotWrite";
    return false;
  }
  // A time that cannot be set leaves the time of writing; the summary is stored.
  SetFileModifiedUnix(path, modified);
  return true;
}

}  // namespace tarv::net
