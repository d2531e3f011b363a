// Accumulation and merge speed of the analysis: AddRecord over a realistic
// mix of IIS requests (records per second on one core), and MergeAnalysis of
// two day-sized analyses of the same day.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "tests/analysis/record_mix.h"

namespace tarv {
namespace {

// A day of requests with many distinct pages and clients, as a busy site logs.
struct DayOfRecords {
  explicit DayOfRecords(size_t count, uint64_t seed) {
    std::vector<test::RecordFields> specs = test::RealisticMix(count, seed, 1);
    for (size_t i = 0; i < specs.size(); ++i) {
      test::RecordFields& s = specs[i];
      uint64_t n = (i * 2654435761u + seed) % 20000;
      if (i % 3 == 0) {
        std::string name;
        for (uint64_t v = n; name.size() < 4; v /= 26) name += static_cast<char>('a' + v % 26);
        s.stem = "/docs/" + name + "/index.aspx";
      }
      if (i % 2 == 0) s.clientIp = "172.16." + std::to_string(n % 200) + "." + std::to_string(n / 200 % 250);
      records.push_back(store.Make(std::move(s)));
    }
  }
  test::RecordStore store;
  std::vector<LogRecord> records;
};

const DayOfRecords& Records() {
  static const DayOfRecords day(200000, 1);
  return day;
}

void BM_AddRecord(benchmark::State& state) {
  const DayOfRecords& day = Records();
  auto a = std::make_unique<Analysis>();
  for (const LogRecord& r : day.records) AddRecord(*a, r);  // days and tables in place
  for (auto _ : state) {
    for (const LogRecord& r : day.records) AddRecord(*a, r);
    benchmark::DoNotOptimize(a->lines);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * day.records.size()));
}
BENCHMARK(BM_AddRecord)->Unit(benchmark::kMillisecond);

// The same records in batches, as a scan hands them over: the slots of the
// records ahead are fetched while one is added.
void BM_AddRecords(benchmark::State& state) {
  const DayOfRecords& day = Records();
  const size_t batch = static_cast<size_t>(state.range(0));
  auto a = std::make_unique<Analysis>();
  for (const LogRecord& r : day.records) AddRecord(*a, r);
  const std::span<const LogRecord> all(day.records);
  for (auto _ : state) {
    for (size_t from = 0; from < all.size(); from += batch) {
      AddRecords(*a, all.subspan(from, std::min(batch, all.size() - from)));
    }
    benchmark::DoNotOptimize(a->lines);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * day.records.size()));
}
BENCHMARK(BM_AddRecords)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);

// From a fresh analysis: the first records of a day, with its allocation.
void BM_AddRecordFresh(benchmark::State& state) {
  const DayOfRecords& day = Records();
  for (auto _ : state) {
    auto a = std::make_unique<Analysis>();
    for (const LogRecord& r : day.records) AddRecord(*a, r);
    benchmark::DoNotOptimize(a->lines);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * day.records.size()));
}
BENCHMARK(BM_AddRecordFresh)->Unit(benchmark::kMillisecond);

void BM_MergeDays(benchmark::State& state) {
  static const DayOfRecords first(1000000, 2), second(1000000, 3);
  auto a = std::make_unique<Analysis>();
  auto b = std::make_unique<Analysis>();
  for (const LogRecord& r : first.records) AddRecord(*a, r);
  for (const LogRecord& r : second.records) AddRecord(*b, r);
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<Analysis>();
    MergeAnalysis(*target, *a);
    state.ResumeTiming();
    MergeAnalysis(*target, *b);
    benchmark::DoNotOptimize(target->lines);
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
  state.counters["endpoints"] = static_cast<double>(b->endpoints.count());
  state.counters["clients"] = static_cast<double>(b->clients.count());
  state.counters["samples"] = static_cast<double>(b->samples.size());
}
BENCHMARK(BM_MergeDays)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarv
