// Analyses a path (a log file, a folder, an archive) the way a report does
// (full analysis) and prints the speed: scan_file PATH [THREADS] [--block-size
// BYTES] [--kernel 0|1|2] [--unbuffered] [--search QUERY] [--repeat N] [--skip MASK]. Run it
// twice to measure from the page cache. A search that matches nothing measures
// reading and parsing without the statistics. With --summary OUT the summary
// file of the last run is written to OUT, to compare runs byte by byte.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis/analysis.h"
#include "analysis/summary_file.h"
#include "bench/bench_args.h"
#include "core/files.h"
#include "logs/lines/line_index.h"
#include "logs/query/query.h"
#include "platform/memory.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: scan_file PATH [THREADS] [--block-size BYTES] [--kernel 0|1|2] [--unbuffered] "
               "[--search QUERY] [--repeat N] [--skip MASK] [--summary OUT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || tarv::bench::LooksLikeOption(argv[1])) return Usage();
  const std::string path = argv[1];
  tarv::ScanOptions options;
  options.threads = 1;
  uint64_t repeat = 1;
  tarv::Query query;
  std::string summaryPath;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    uint64_t value = 0;
    if (arg == "--unbuffered") {
      options.unbuffered = 1;
    } else if (arg == "--search" && i + 1 < argc) {
      std::string error;
      if (!tarv::ParseQuery(argv[++i], query, error)) {
        std::fprintf(stderr, "scan_file: %s\n", error.c_str());
        return 2;
      }
      options.search = &query;
      options.searchLimit = 1000;
    } else if (arg == "--summary" && i + 1 < argc) {
      summaryPath = argv[++i];
    } else if (i + 1 < argc && (arg == "--block-size" || arg == "--kernel" || arg == "--repeat" || arg == "--skip")) {
      if (!tarv::bench::ReadNumber(argv[++i], value)) return Usage();
      if (arg == "--block-size") options.blockSize = value;
      if (arg == "--kernel") options.simdLevel = static_cast<uint32_t>(value);
      if (arg == "--repeat") repeat = value;
      if (arg == "--skip") options.skip = static_cast<uint32_t>(value);
    } else if (tarv::bench::ReadNumber(argv[i], value) && value <= 256) {
      options.threads = static_cast<int32_t>(value);
    } else {
      return Usage();
    }
  }

  // As a report reads it: rows keep their days only for a summary.
  if (summaryPath.empty()) options.skip |= tarv::kSkipRowDays;

  for (uint64_t run = 0; run < repeat; ++run) {
    tarv::SourceSet set;
    tarv::Analysis analysis;
    tarv::ScanStats stats;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    if (!tarv::BuildSourceSet({path}, set, error) ||
        !tarv::AnalyzeSources(set, options, analysis, stats, error)) {
      std::fprintf(stderr, "scan_file: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "%s: %.1f MB (%.1f MB unpacked, %.1f MB read) in %.3f s, %.1f MB/s, %.2f M lines/s (%llu lines, "
        "%llu records, %llu bad), %u threads, %u reruns, kernel %s, peak memory %.0f MiB\n",
        path.c_str(), static_cast<double>(stats.bytes) / 1e6, static_cast<double>(stats.unpackedBytes) / 1e6,
        static_cast<double>(stats.bytesRead) / 1e6, seconds, static_cast<double>(stats.bytes) / 1e6 / seconds,
        static_cast<double>(analysis.linesRead) / 1e6 / seconds,
        static_cast<unsigned long long>(analysis.linesRead),
        static_cast<unsigned long long>(analysis.lines - analysis.badLines),
        static_cast<unsigned long long>(analysis.badLines), stats.threads, stats.reruns,
        tarv::SimdLevelName(stats.simdLevel),
        static_cast<double>(tarv::platform::PeakResidentBytes()) / 1048576.0);
    if (summaryPath.empty() || run + 1 < repeat) continue;
    // A fixed time of making and no times or counts of reading: two runs
    // differ only where their analyses and sections do.
    tarv::SummaryHeader header;
    header.madeAt = 1;
    tarv::ScanStats sections;
    sections.sections = stats.sections;
    std::string bytes;
    if (!tarv::WriteSummary(analysis, sections, header, bytes) ||
        !tarv::WriteFileAtomic(summaryPath, bytes, error)) {
      std::fprintf(stderr, "scan_file: %s: %s\n", summaryPath.c_str(), error.c_str());
      return 1;
    }
  }
  return 0;
}
