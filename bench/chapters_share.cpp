// What the inventory, overview, traffic and logging chapters cost beside the
// scan they report on, measured side by side in one run:
//   chapters_share [--repeat N] --days N
//   chapters_share [--repeat N] PATH...
// With --days it first writes an IIS log of one request a minute over N days
// (from 2025-01-01) to a temporary file. The sources are scanned on all
// threads, the report context is prepared once, and each chapter writer is
// timed on its own; every time is the best of the repeats.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "bench/bench_args.h"
#include "core/civil.h"
#include "platform/files/files.h"
#include "report/advice/advice_rules.h"
#include "report/chapters/chapters.h"
#include "report/context.h"
#include "report/service/report_sources.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"
#include "scan/summary_sources.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds as a double, from the steady clock, so a change of the system time during a run cannot
// distort a measurement.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One request a minute: a few hundred URLs and thousands of clients, mostly
// answered 200, now and then 404 or 500.
bool WriteMinuteLog(const std::string& path, uint64_t days) {
  // Binary mode keeps the "\r\n" written below as it is; text mode on Windows would turn it into
  // "\r\r\n".
  std::ofstream out(path, std::ios::binary);
  out << "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
         "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
         "cs(Referer) sc-status sc-substatus sc-win32-status sc-bytes time-taken\r\n";
  const int64_t first = tarv::DaysFromCivil(2025, 1, 1);
  char line[512];
  uint64_t n = 0;
  for (uint64_t d = 0; d < days; ++d) {
    // The date comes as one number, year * 10000 + month * 100 + day: 20250101 splits below into
    // 2025, 1 and 1.
    const uint32_t date = tarv::CivilFromDays(first + static_cast<int64_t>(d));
    // The minute starts again each day while n runs on through the whole log, so URLs, clients and
    // statuses do not repeat day by day.
    for (int minute = 0; minute < 1440; ++minute, ++n) {
      // The test for 500 comes first and wins where both match: n = 23 gives 404, n = 97 gives
      // 500, and n = 2231 (23 * 97) gives 500.
      const int status = n % 97 == 0 ? 500 : (n % 23 == 0 ? 404 : 200);
      const int length = std::snprintf(
          line, sizeof line,
          "%04u-%02u-%02u %02d:%02d:%02u 10.0.0.5 GET /shop/item/%llu - 443 - 203.0.%llu.%llu "
          "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64) - %d 0 0 %llu %llu\r\n",
          date / 10000, date / 100 % 100, date % 100, minute / 60, minute % 60, static_cast<unsigned>(n % 60),
          static_cast<unsigned long long>(n % 300), static_cast<unsigned long long>(n / 7 % 40),
          static_cast<unsigned long long>(n % 250), status, static_cast<unsigned long long>(2000 + n % 9000),
          static_cast<unsigned long long>(5 + n % 400));
      out.write(line, length);
    }
  }
  // A stream stays failed once the open or a write has failed, so this one check covers the writes
  // above.
  return static_cast<bool>(out);
}

// Exit code 2 marks wrong arguments; failures while writing or scanning end with 1.
int Usage() {
  std::fprintf(stderr, "usage: chapters_share [--repeat N] --days N | PATH...\n");
  return 2;
}

// best starts at a value no run can reach, so the first measurement always replaces it.
struct Chapter {
  const char* name;
  void (*write)(tarv::ReportContext&);
  double best = 1e300;
};

}  // namespace

int main(int argc, char** argv) {
  uint64_t repeat = 3, days = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option given as the last word has no value, fails this test and ends in the usage text
    // through the next branch.
    if ((arg == "--repeat" || arg == "--days") && i + 1 < argc) {
      // The whole word has to be an unsigned number, so "3x" and "-1" are refused.
      if (!tarv::bench::ReadNumber(argv[++i], arg == "--days" ? days : repeat)) return Usage();
    } else if (tarv::bench::LooksLikeOption(argv[i])) {
      return Usage();
    } else {
      paths.push_back(tarv::platform::AbsolutePath(argv[i]));
    }
  }
  std::string generated;
  if (days > 0) {
    generated = (std::filesystem::temp_directory_path() / "tarv_chapters_share.log").string();
    if (!WriteMinuteLog(generated, days)) {
      std::fprintf(stderr, "chapters_share: cannot write %s\n", generated.c_str());
      return 1;
    }
    paths.push_back(generated);
  }
  // Checked after the generated log has joined the paths, so --days alone is enough. At least one
  // repeat is needed, or no scan would fill the analysis.
  if (paths.empty() || repeat == 0) return Usage();

  tarv::SourceSet set;
  std::string error;
  if (!tarv::BuildSourceSet(paths, set, error)) {
    std::fprintf(stderr, "chapters_share: %s\n", error.c_str());
    return 1;
  }
  tarv::ScanOptions scanOptions = tarv::ReportScanOptions(tarv::ScanOptions());
  scanOptions.threads = 0;  // every processor
  tarv::Analysis analysis;
  tarv::ScanStats stats;
  double scanBest = 1e300;
  for (uint64_t run = 0; run < repeat; ++run) {
    // Each run scans its own copy of the untouched source set into an empty analysis, so every
    // repeat does the same work.
    tarv::SourceSet fresh = set;
    analysis = tarv::Analysis();
    stats = tarv::ScanStats();
    const auto start = Clock::now();
    if (!tarv::AnalyzeSources(fresh, scanOptions, analysis, stats, error) ||
        !tarv::LoadSummarySources(fresh, analysis, stats, error)) {
      std::fprintf(stderr, "chapters_share: %s\n", error.c_str());
      return 1;
    }
    scanBest = std::min(scanBest, Since(start));
    // The set of the last run is kept because analysis and stats also hold the last run's results,
    // and the report input needs the three to belong together.
    if (run + 1 == repeat) set = std::move(fresh);
  }

  const tarv::ReportInput input = tarv::MakeReportInput(paths.front(), set, analysis, stats);
  const tarv::ReportOptions options;
  tarv::ReportContext ctx(input, options);
  auto start = Clock::now();
  // Timed once, outside the repeats: the chapter writers below all work on this one prepared
  // context.
  tarv::PrepareReportContext(ctx);
  tarv::ComputeAdvice(ctx);
  const double prepare = Since(start);

  Chapter chapters[] = {{"inventory", tarv::WriteInventoryChapter},
                        {"overview", tarv::WriteOverviewChapter},
                        {"traffic", tarv::WriteTrafficChapter},
                        {"logging", tarv::WriteLoggingChapter}};
  size_t bytes = 0;
  for (uint64_t run = 0; run < repeat; ++run) {
    for (Chapter& chapter : chapters) {
      // The writer and the skipped list are reset before the clock starts, so each chapter begins
      // with empty output and out.size() below is that chapter's size alone.
      ctx.writer = tarv::JsonWriter{};
      ctx.skipped.clear();
      ctx.currentChapter = chapter.name;
      start = Clock::now();
      ctx.writer.BeginObject(false);
      chapter.write(ctx);
      ctx.writer.EndObject();
      chapter.best = std::min(chapter.best, Since(start));
      // Counted in the first run only; otherwise the size would grow with the number of repeats.
      if (run == 0) bytes += ctx.writer.out.size();
    }
  }
  double whole = 1e300;
  for (uint64_t run = 0; run < repeat; ++run) {
    tarv::ReportOutput out;
    start = Clock::now();
    // Gets the input and options but not ctx, so the whole report gains nothing from the context
    // prepared above.
    tarv::BuildReportJson(out, input, options);
    whole = std::min(whole, Since(start));
  }

  std::printf("scan: %.3f s on %u threads, %.1f MB, %llu lines, %zu days\n", scanBest, stats.threads,
              static_cast<double>(stats.bytes) / 1e6, static_cast<unsigned long long>(analysis.lines),
              analysis.days.size());
  std::printf("prepare and advice: %.4f s (%.2f%% of the scan)\n", prepare, 100 * prepare / scanBest);
  double sum = 0;
  for (const Chapter& chapter : chapters) {
    std::printf("%-10s %.4f s (%.2f%% of the scan)\n", chapter.name, chapter.best,
                100 * chapter.best / scanBest);
    // The best times may come from different runs, so the sum can be lower than any single pass
    // over the four chapters.
    sum += chapter.best;
  }
  std::printf("four chapters: %.4f s (%.2f%% of the scan), %.1f MB of JSON\n", sum, 100 * sum / scanBest,
              static_cast<double>(bytes) / 1e6);
  std::printf("whole report: %.4f s (%.2f%% of the scan)\n", whole, 100 * whole / scanBest);
  // The name is set only with --days, so logs given as paths are never removed.
  if (!generated.empty()) std::filesystem::remove(generated);
  return 0;
}
