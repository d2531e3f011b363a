// Writing and reading the summary of a day-sized analysis: one day of a busy
// site's realistic traffic, with HTTP.sys error lines. Throughput is over the
// bytes of the file; the file's size is reported as a counter.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "analysis/summary_file.h"
#include "bench/log_bytes.h"
#include "tests/analysis/record_builder.h"
#include "tests/analysis/record_mix.h"

namespace {

constexpr size_t kRecords = 300000;

const tarv::Analysis& DayAnalysis() {
  static const std::unique_ptr<tarv::Analysis> analysis = [] {
    auto a = std::make_unique<tarv::Analysis>();
    tarv::test::RecordStore store;
    for (tarv::test::RecordFields& spec : tarv::test::RealisticMix(kRecords, 42, 1)) {
      tarv::AddRecord(*a, store.Make(std::move(spec)));
    }
    tarv::HttpErrColumns columns;
    tarv::HttpErrDayCache cache;
    for (int i = 0; i < 2000; ++i) {
      std::string line = "2026-01-30 " + std::to_string(10 + i % 14) + ":" + std::to_string(10 + i % 50) +
                         ":00 10.1.0." + std::to_string(i % 250) +
                         " 50000 192.168.1.1 443 HTTP/1.1 GET /q 503 1 QueueFull DefaultAppPool";
      tarv::ParseHttpErrLine(line, columns, a->httpErr, cache);
    }
    tarv::NoteFileNodes(*a);
    tarv::FinishAnalysis(*a);
    return a;
  }();
  return *analysis;
}

tarv::SummaryHeader Header() {
  tarv::SummaryHeader header;
  header.machine = "WEB01";
  header.logPath = "C:\\inetpub\\logs\\LogFiles\\W3SVC1\\u_ex260130.log";
  header.site = "W3SVC1";
  header.fileName = "u_ex260130.log";
  header.madeAt = 1769800000;
  return header;
}

void BM_WriteSummary(benchmark::State& state) {
  const tarv::Analysis& a = DayAnalysis();
  std::string out;
  for (auto _ : state) {
    tarv::WriteSummary(a, LogBytes(), Header(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
  state.counters["fileBytes"] = static_cast<double>(out.size());
  state.counters["tableEntries"] = static_cast<double>(a.clients.count() + a.endpoints.count() +
                                                       a.clientRisk.count() + a.secretValues.count());
}
BENCHMARK(BM_WriteSummary)->Unit(benchmark::kMillisecond);

// Each read goes into a fresh analysis, as the summary loader does.
void BM_ReadSummary(benchmark::State& state) {
  std::string bytes;
  tarv::WriteSummary(DayAnalysis(), LogBytes(), Header(), bytes);
  for (auto _ : state) {
    auto a = std::make_unique<tarv::Analysis>();
    tarv::ScanStats counters;
    tarv::SummaryHeader header;
    std::string error;
    if (!tarv::ReadSummary(bytes, *a, counters, header, error)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(a->lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["fileBytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReadSummary)->Unit(benchmark::kMillisecond);

// Reading into an analysis that already holds the same day and keys: the
// merge of a summary into a running total.
void BM_ReadSummaryIntoTotal(benchmark::State& state) {
  std::string bytes;
  tarv::WriteSummary(DayAnalysis(), LogBytes(), Header(), bytes);
  tarv::Analysis total;
  tarv::ScanStats counters;
  tarv::SummaryHeader header;
  std::string error;
  tarv::ReadSummary(bytes, total, counters, header, error);
  for (auto _ : state) {
    counters.sections.clear();
    if (!tarv::ReadSummary(bytes, total, counters, header, error)) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadSummaryIntoTotal)->Unit(benchmark::kMillisecond);

// One request on each of n days, from 1990 on: a log or summary of many days,
// whose days must be found by date rather than by a search of all the days
// before. Each of the three must grow linearly with the days.
tarv::Analysis ManyDays(int64_t days, int32_t time = 36000) {
  tarv::Analysis a;
  tarv::test::RecordStore store;
  for (int64_t d = 0; d < days; ++d) {
    const int32_t date = static_cast<int32_t>(19900000 + (d / 336) * 10000 + (d / 28 % 12 + 1) * 100 + d % 28 + 1);
    tarv::AddRecord(a, store.Make({.date = date, .time = time, .stem = "/a", .clientIp = "10.0.0.1"}));
  }
  return a;
}

void BM_AddRecordsOfManyDays(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ManyDays(state.range(0)).days.size());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddRecordsOfManyDays)->RangeMultiplier(4)->Range(1 << 9, 1 << 14)->Complexity();

void BM_ReadSummaryOfManyDays(benchmark::State& state) {
  std::string bytes;
  tarv::WriteSummary(ManyDays(state.range(0)), LogBytes(), Header(), bytes);
  for (auto _ : state) {
    tarv::Analysis a;
    tarv::ScanStats counters;
    tarv::SummaryHeader header;
    std::string error;
    if (!tarv::ReadSummary(bytes, a, counters, header, error)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(a.days.size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadSummaryOfManyDays)->RangeMultiplier(4)->Range(1 << 9, 1 << 14)->Complexity();

// Two analyses of the same days merged, as two summaries of one server are.
void BM_MergeAnalysesOfManyDays(benchmark::State& state) {
  const tarv::Analysis part = ManyDays(state.range(0), 72000);
  for (auto _ : state) {
    state.PauseTiming();
    tarv::Analysis total = ManyDays(state.range(0));
    state.ResumeTiming();
    tarv::MergeAnalysis(total, part);
    benchmark::DoNotOptimize(total.days.size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MergeAnalysesOfManyDays)->RangeMultiplier(4)->Range(1 << 9, 1 << 14)->Complexity();

}  // namespace
