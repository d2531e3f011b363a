#pragma once

// Small tables for the top lists, and the names a top list chose.

#include <string>
#include <utility>
#include <vector>

#include "core/flat_table.h"
#include "core/hash.h"
#include "report/top_lists/top_n.h"

namespace tarv::test {

using Strings = std::vector<std::string>;

template <typename Payload>
FlatTable<Payload> Table(const std::vector<std::pair<std::string, Payload>>& entries) {
  FlatTable<Payload> table;
  for (const auto& [key, payload] : entries) table.FindOrAdd(HashBytes(key), key) = payload;
  return table;
}

template <typename Payload>
Strings Names(const std::vector<RankedItem<Payload>>& items) {
  Strings names;
  for (const auto& item : items) names.emplace_back(item.name);
  return names;
}

}  // namespace tarv::test
