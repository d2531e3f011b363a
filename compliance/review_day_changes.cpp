/*
 * Adds up the requests of one UTC day over the files of the cluster store. DayRequestsInStore
 * lists the files, reuses a count from its static map where time, size and date still match, and
 * has RequestsOfDay load the file otherwise. The map is rebuilt on each full pass, so it holds
 * counts for the last day asked for.
 */
#include "compliance/review_day_changes.h"

#include <map>
#include <string>

#include "agent/store.h"
#include "analysis/summary_file.h"
#include "cluster/cluster.h"
#include "core/civil.h"

namespace tarv {
namespace {

constexpr int kStoreDepth = 2;

struct CountedSummary {
  int64_t modified = 0;
  uint64_t bytes = 0;
  uint32_t date = 0;
  uint64_t requests = 0;
};

uint64_t RequestsOfDay(const std::string& path, uint32_t date) {
  Analysis analysis;
  SummaryHeader header;
  if (!net::LoadStoredAnalysis(path, analysis, header)) return 0;
  uint64_t requests = 0;
  for (const DayStats& day : analysis.days) {
    if (day.date == date) day.statusMinutes.ForEachHeld([&](size_t, uint32_t count) { requests += count; });
  }
  return requests;
}

}  // namespace

uint64_t DayRequestsInStore(int64_t dayStart) {
  const uint32_t date = CivilFromDays(dayStart / kSecondsPerDay);
  // Its callers hold the reviews lock, so one thread at a time touches it.
  static std::map<std::string, CountedSummary> counted;
  const std::string store = net::ClusterFolder();
  if (store.empty()) return 0;
  std::map<std::string, CountedSummary> now;
  uint64_t requests = 0;
  for (const net::StoredSummary& summary : net::ListStoreFiles(store, kStoreDepth)) {
    // A time of 0 tells nothing about the file's age, so such a file is not skipped.
    if (summary.modified != 0 && summary.modified < dayStart) continue;
    const auto before = counted.find(summary.path);
    CountedSummary entry{summary.modified, summary.bytes, date, 0};
    if (before != counted.end() && before->second.modified == summary.modified &&
        before->second.bytes == summary.bytes && before->second.date == date) {
      entry.requests = before->second.requests;
    } else {
      entry.requests = RequestsOfDay(summary.path, date);
    }
    requests += entry.requests;
    now.emplace(summary.path, entry);
  }
  // Swapping in the new map drops files that left the store, which would otherwise pile up.
  counted = std::move(now);
  return requests;
}

}  // namespace tarv
