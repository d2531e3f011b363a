/*
 * Names, lists and prunes the summary files of a store. Listing works in two stages: the folder
 * walk yields path, size and time, and ListStore then opens the head of each file found to add
 * what its header says. Pruning walks the same tree on its own and judges files by their
 * modification time, without opening them.
 */
#include "agent/store.h"

#include <algorithm>
#include <string_view>

#include "analysis/summary_file.h"
#include "core/files.h"
#include "platform/clock.h"
#include "scan/path_text.h"

namespace tarv::net {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool IsStoreFile(std::string_view name) {
  // A plain ".tarvsum" test would miss the sidecars, because their names end in the further
  // suffix.
  for (std::string_view suffix : {".tarvsum", ".tarvsum.sent", ".tarvsum.tmp", ".tarvsum.tail"}) {
    if (EndsWithIgnoringCase(name, suffix)) return true;
  }
  return false;
}

}  // namespace

std::string AgentSiteFolder(const std::string& store, const std::string& site) {
  return store + "/" + SafeNamePart(site);
}

std::string AgentSummaryPath(const std::string& store, const std::string& site, const std::string& logName) {
  return AgentSiteFolder(store, site) + "/" + SafeNamePart(logName) + ".tarvsum";
}

std::vector<StoredSummary> ListStoreFiles(const std::string& dir, int depth) {
  std::vector<StoredSummary> list;
  WalkFiles(dir, depth, [&](const std::string& path, const platform::DirEntry& entry) {
    if (!EndsWithIgnoringCase(entry.name, ".tarvsum")) return;
    StoredSummary& record = list.emplace_back();
    record.path = path;
    record.bytes = entry.info.size;
    record.modified = entry.info.modifiedFiletime == 0 ? 0 : entry.info.modifiedUnix;
  });
  // The sort gives callers an order that does not depend on how the walk meets the files.
  std::sort(list.begin(), list.end(),
            [](const StoredSummary& a, const StoredSummary& b) { return a.path < b.path; });
  return list;
}

std::vector<StoredSummary> ListStore(const std::string& dir, int depth) {
  std::vector<StoredSummary> list = ListStoreFiles(dir, depth);
  std::string head;
  for (StoredSummary& record : list) {
    SummaryHeader header;
    if (ReadWholeFile(record.path, head, kSummaryHeadBytes) &&
        PeekSummaryHeader(head, header, record.lines, record.error)) {
      record.machine = header.machine;
      record.site = header.site;
      record.file = header.fileName;
      record.madeAt = header.madeAt;
    } else if (record.error.empty()) {
      // An error word set by PeekSummaryHeader is kept; this one covers a failure that left none,
      // such as an unreadable file. The record stays in the list either way.
      record.error = "cannotRead";
    }
  }
  return list;
}

uint64_t PruneStore(const std::string& dir, int depth, int keepDays) {
  if (keepDays < 1) return 0;
  // With keepDays 30 the cut-off lies 30 * 86400 = 2592000 seconds before now.
  const int64_t cutoff = platform::NowUnix() - int64_t{keepDays} * kSecondsPerDay;
  uint64_t deleted = 0;
  WalkFiles(dir, depth, [&](const std::string& path, const platform::DirEntry& entry) {
    if (!IsStoreFile(entry.name)) return;
    const int64_t written = entry.info.modifiedFiletime == 0 ? 0 : entry.info.modifiedUnix;
    if (written >= cutoff) return;
    // Sidecars are removed too but not counted, so a summary deleted with its ".sent" and ".tail"
    // files adds 1.
    if (platform::RemoveFile(path) && EndsWithIgnoringCase(entry.name, ".tarvsum")) ++deleted;
  });
  return deleted;
}

}  // namespace tarv::net
