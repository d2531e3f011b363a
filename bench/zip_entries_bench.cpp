// The cost of a stream of its own: a zip archive of many one-line entries
// against one entry holding the same lines, both read by the scan driver on
// one thread in the same run. Each entry pays for opening its stream and for
// the analysis it gets and merges; what it may not pay is a fresh output room,
// mapped and filled page by page, which made the many entries about 1,600
// times as slow as the one. Target: below 150 times.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "scan/scan_driver.h"
#include "tests/scan/archive_writer.h"

namespace {

constexpr int kEntries = 2000;
constexpr char kHeader[] = "#Fields: date time cs-uri-stem sc-status\r\n";

std::string Line(int i) { return "2024-01-01 10:00:00 /page/" + std::to_string(i) + " 200\r\n"; }

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Archives {
  fs::path dir = fs::temp_directory_path() / ("tarv-zip-entries-bench-" + std::to_string(std::random_device{}()));
  std::string many = (dir / "many.zip").string();
  std::string one = (dir / "one.zip").string();

  ~Archives() { fs::remove_all(dir); }

  Archives() {
    fs::create_directories(dir);
    std::vector<tarv::test::ZipItem> entries;
    std::string all = kHeader;
    for (int i = 0; i < kEntries; ++i) {
      entries.push_back({"u_ex" + std::to_string(100000 + i) + ".log", kHeader + Line(i)});
      all += Line(i);
    }
    WriteFile(many, tarv::test::ZipArchive(entries));
    WriteFile(one, tarv::test::ZipArchive({{"u_ex240101.log", all}}));
  }
};

const Archives& TheArchives() {
  static const Archives archives;
  return archives;
}

void Scan(benchmark::State& state, const std::string& path) {
  tarv::ScanOptions options;
  options.threads = 1;
  for (auto _ : state) {
    tarv::SourceSet set;
    std::string error;
    if (!tarv::BuildSourceSet({path}, set, error)) state.SkipWithError(error.c_str());
    tarv::Analysis analysis;
    tarv::ScanStats stats;
    if (!tarv::AnalyzeSources(set, options, analysis, stats, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(analysis.lines);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void ManyOneLineEntries(benchmark::State& state) { Scan(state, TheArchives().many); }
void OneEntryOfAllLines(benchmark::State& state) { Scan(state, TheArchives().one); }

BENCHMARK(ManyOneLineEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(OneEntryOfAllLines)->Unit(benchmark::kMillisecond);

}  // namespace
