// Inputs made to cost time out of proportion to their size: a configuration
// of many log_format directives that are never closed, a summary whose
// stored table entries share one hash, and an event text of ampersands with
// no ';' after them. All must grow linearly with the input;
// the complexity Google Benchmark fits over the sizes shows it, and the table
// of one hash reads as fast as one of distinct hashes beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "analysis/summary_file.h"
#include "bench/log_bytes.h"
#include "context/event_xml.h"
#include "core/byte_reader.h"
#include "core/hash.h"
#include "logs/formats/custom_format.h"

namespace {

void BM_FindLogFormatInUnclosedDirectives(benchmark::State& state) {
  std::string config;
  while (config.size() < static_cast<size_t>(state.range(0))) config += "log_format main\n";
  std::string text;
  for (auto _ : state) benchmark::DoNotOptimize(tarv::FindLogFormatInConfig(config, "main", text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindLogFormatInUnclosedDirectives)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();

// A summary whose referrer-link table holds `entries` entries, the hash of
// entry i given by hashOf(i). Link tables keep hashes that are not their keys'
// own (their keys are cut before hashing), so they are the stored tables a
// file can fill with one hash and still be read to its end. The table of an
// analysis with one marked entry (and lines enough for every entry) is
// replaced by the one made here.
template <typename HashOf>
std::string SummaryWithLinks(int64_t entries, HashOf hashOf) {
  const std::string marker = "/marker-of-the-link-table";
  tarv::Analysis analysis;
  analysis.referrerLinks.FindOrAdd(1, marker) = 1;
  analysis.lines = uint64_t{1} << 30;
  std::string bytes;
  tarv::WriteSummary(analysis, LogBytes(), tarv::SummaryHeader{}, bytes);
  const size_t tableAt = bytes.find(marker) - 4 - 8 - 8;
  const size_t tableEnd = bytes.find(marker) + marker.size() + 8;
  std::string table;
  tarv::AppendU64(table, static_cast<uint64_t>(entries));
  for (int64_t i = 0; i < entries; ++i) {
    const std::string key = "/k" + std::to_string(i);
    tarv::AppendU64(table, hashOf(i));
    tarv::AppendU32(table, static_cast<uint32_t>(key.size()));
    tarv::AppendBytes(table, key);
    tarv::AppendU64(table, 1);
  }
  return bytes.substr(0, tableAt) + table + bytes.substr(tableEnd);
}

// The whole summary read as a report reads it, every entry merged.
void ReadWholeSummary(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    tarv::Analysis analysis;
    tarv::ScanStats stats;
    tarv::SummaryHeader header;
    std::string error;
    if (!tarv::ReadSummary(bytes, analysis, stats, header, error)) {
      state.SkipWithError("the summary was not read to its end");
      return;
    }
    benchmark::DoNotOptimize(analysis.referrerLinks.count());
  }
  state.SetComplexityN(state.range(0));
}

void BM_ReadTableOfOneHash(benchmark::State& state) {
  ReadWholeSummary(state, SummaryWithLinks(state.range(0), [](int64_t) { return uint64_t{7}; }));
}
BENCHMARK(BM_ReadTableOfOneHash)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity();

// The same sizes with a hash of each entry's own, side by side.
void BM_ReadTableOfDistinctHashes(benchmark::State& state) {
  ReadWholeSummary(state, SummaryWithLinks(state.range(0), [](int64_t i) { return tarv::Fmix64(static_cast<uint64_t>(i) + 1); }));
}
BENCHMARK(BM_ReadTableOfDistinctHashes)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity();

void BM_XmlUnescapeAmpersands(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), '&');
  for (auto _ : state) benchmark::DoNotOptimize(tarv::XmlUnescape(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_XmlUnescapeAmpersands)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();

}  // namespace
