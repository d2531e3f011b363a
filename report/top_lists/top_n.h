#pragma once

// The one way the report picks its top lists: walk a table of the analysis
// (or a list the report context prepared), score every entry that passes a
// filter, and keep the n best, best first, ties by name. Results point into
// the analysis and the context; they are valid while both stay unchanged,
// which holds for a whole report build.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/flat_table.h"
#include "report/top_lists/ranking.h"

namespace tarv {

// One chosen entry of a table.
template <typename Payload>
struct RankedItem {
  std::string_view name;
  const Payload* payload = nullptr;
};

// The n best entries of `table` among those for which keep(key, payload)
// holds, by score(key, payload) (an unsigned count or composite) descending,
// then key ascending.
template <typename Payload, typename Keep, typename Score>
std::vector<RankedItem<Payload>> TopN(const FlatTable<Payload>& table, uint64_t n, Keep&& keep,
                                      Score&& score) {
  RankedSelection selection(n, table.count());
  for (const auto& entry : table) {
    if (!keep(entry.key, entry.payload)) continue;
    selection.Offer(RankRow{static_cast<double>(score(entry.key, entry.payload)), entry.key, &entry.payload});
  }
  std::vector<RankedItem<Payload>> items;
  const std::vector<RankRow>& rows = selection.Finish();
  items.reserve(rows.size());
  for (const RankRow& row : rows) items.push_back({row.name, static_cast<const Payload*>(row.payload)});
  return items;
}

// The same over a prepared list of rows; nameOf(row) gives the name ties are
// broken by.
template <typename Row, typename NameOf, typename Keep, typename Score>
std::vector<const Row*> TopRows(const std::vector<Row>& list, uint64_t n, NameOf&& nameOf, Keep&& keep,
                                Score&& score) {
  RankedSelection selection(n, list.size());
  for (const Row& row : list) {
    if (!keep(row)) continue;
    selection.Offer(RankRow{static_cast<double>(score(row)), nameOf(row), &row});
  }
  std::vector<const Row*> items;
  const std::vector<RankRow>& rows = selection.Finish();
  items.reserve(rows.size());
  for (const RankRow& row : rows) items.push_back(static_cast<const Row*>(row.payload));
  return items;
}

}  // namespace tarv
