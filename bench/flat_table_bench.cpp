// FindOrAdd with a 64-byte payload: filling a table with a million distinct
// keys from empty (growth included), and lookups of present keys in a warm
// table. Hashes are computed beforehand, as callers pass them in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/flat_table.h"
#include "core/hash.h"

namespace {

struct Payload64 {
  uint64_t counts[8] = {};
};

struct Keys {
  std::vector<std::string> texts;
  std::vector<uint64_t> hashes;
};

Keys MakeKeys(size_t count) {
  Keys keys;
  for (size_t i = 0; i < count; ++i) {
    keys.texts.push_back("/api/v1/customers/" + std::to_string(i * 2654435761u % 1000000007u) + "/orders");
    keys.hashes.push_back(tarv::HashBytes(keys.texts.back()));
  }
  return keys;
}

void BM_FindOrAddDistinct(benchmark::State& state) {
  Keys keys = MakeKeys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    tarv::FlatTable<Payload64> table;
    for (size_t i = 0; i < keys.texts.size(); ++i) ++table.FindOrAdd(keys.hashes[i], keys.texts[i]).counts[0];
    benchmark::DoNotOptimize(table.count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.texts.size()));
}
BENCHMARK(BM_FindOrAddDistinct)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FindOrAddHits(benchmark::State& state) {
  Keys keys = MakeKeys(static_cast<size_t>(state.range(0)));
  tarv::FlatTable<Payload64> table;
  for (size_t i = 0; i < keys.texts.size(); ++i) table.FindOrAdd(keys.hashes[i], keys.texts[i]);
  // Looked up in an order unrelated to insertion, as log lines arrive.
  std::vector<size_t> order(keys.texts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(42));
  for (auto _ : state) {
    for (size_t i : order) ++table.FindOrAdd(keys.hashes[i], keys.texts[i]).counts[0];
  }
  benchmark::DoNotOptimize(table.count());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * order.size()));
}
BENCHMARK(BM_FindOrAddHits)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
