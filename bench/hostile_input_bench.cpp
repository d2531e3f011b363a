// Inputs made to cost time out of proportion to their size: a configuration
// of many log_format directives that are never closed, and stored tables whose
// entries share one hash. Both must grow linearly with the input; the
// complexity Google Benchmark fits over the sizes shows it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/byte_reader.h"
#include "core/flat_table.h"
#include "logs/custom_format.h"

namespace {

void BM_FindLogFormatInUnclosedDirectives(benchmark::State& state) {
  std::string config;
  while (config.size() < static_cast<size_t>(state.range(0))) config += "log_format main\n";
  std::string text;
  for (auto _ : state) benchmark::DoNotOptimize(tarv::FindLogFormatInConfig(config, "main", text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindLogFormatInUnclosedDirectives)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();

void BM_ReadTableOfOneHash(benchmark::State& state) {
  std::string bytes;
  tarv::AppendU64(bytes, static_cast<uint64_t>(state.range(0)));
  for (int64_t i = 0; i < state.range(0); ++i) {
    std::string key = "/k" + std::to_string(i);
    tarv::AppendU64(bytes, 7);
    tarv::AppendU32(bytes, static_cast<uint32_t>(key.size()));
    tarv::AppendBytes(bytes, key);
    tarv::AppendU64(bytes, 1);
  }
  for (auto _ : state) {
    tarv::FlatTable<uint64_t> table;
    tarv::ByteReader reader(bytes);
    tarv::ReadTableInto(reader, table);
    benchmark::DoNotOptimize(table.count());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadTableOfOneHash)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity();

}  // namespace
