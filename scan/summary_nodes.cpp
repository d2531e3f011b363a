/*
 * Folds an analysis's node totals and each day's node series into single entries under the
 * machine's name, before the caller merges it with other machines' records.
 */
#include "core/hash.h"
#include "scan/summary_sources.h"

namespace tarv {

void CollapseNodes(Analysis& a, std::string_view machine) {
  const uint64_t h = HashBytes(machine);

  // Entries are added only inside the loop, so an empty table stays empty.
  FlatTable<GroupStats> nodes;
  for (const auto& entry : a.nodes) MergeGroupStats(nodes.FindOrAdd(h, machine), entry.payload);
  a.nodes = std::move(nodes);

  for (DayStats& day : a.days) {
    FlatTable<NodeSeries> series;
    for (const auto& entry : day.nodeMinutes) MergePayload(series.FindOrAdd(h, machine), entry.payload);
    day.nodeMinutes = std::move(series);
  }

  a.fileNodes.clear();
  // The same hash as the table's key, left out when no node exists.
  if (a.nodes.count() != 0) a.fileNodes.push_back({h});
  // The node caches pointed into the tables just replaced.
  ClearAnalysisCaches(a);
}

}  // namespace tarv
