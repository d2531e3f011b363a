// Top-25 selection over an endpoint table of a million keys: one pass over the
// slots, a heap of 25, no key copied. Two members: one that keeps every
// endpoint by a stored count, one with a filter and a score that reads the
// latency histogram.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/hash.h"
#include "report/top_lists/top_endpoints.h"

namespace tarv {
namespace {

constexpr size_t kEndpoints = 1000000;
constexpr uint64_t kTop = 25;

const FlatTable<EndpointStats>& Endpoints() {
  static const FlatTable<EndpointStats> table = [] {
    FlatTable<EndpointStats> t;
    std::mt19937_64 random(7);
    std::string key;
    for (size_t i = 0; i < kEndpoints; ++i) {
      key = "/catalog/item-" + std::to_string(i) + "/view";
      EndpointStats& e = t.FindOrAdd(HashBytes(key), key);
      // Few distinct request counts, so that names break many ties.
      e.requests = 10 + random() % 5000;
      e.timeTakenCount = e.requests;
      e.timeTakenSum = e.requests * (random() % 2000);
      e.latency[static_cast<size_t>(random() % 48)] = static_cast<uint32_t>(e.requests);
      e.pathClass = i % 10 == 0 ? 1u : 0u;
    }
    return t;
  }();
  return table;
}

void BM_TopEndpointsByRequests(benchmark::State& state) {
  const FlatTable<EndpointStats>& table = Endpoints();
  for (auto _ : state) benchmark::DoNotOptimize(TopEndpointsByRequests(table, kTop));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEndpoints));
}
BENCHMARK(BM_TopEndpointsByRequests)->Unit(benchmark::kMillisecond);

void BM_TopSlowestPages(benchmark::State& state) {
  const FlatTable<EndpointStats>& table = Endpoints();
  for (auto _ : state) benchmark::DoNotOptimize(TopSlowestPages(table, 10, kTop));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEndpoints));
}
BENCHMARK(BM_TopSlowestPages)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarv
