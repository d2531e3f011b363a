// Writes the report JSON of the given log files, folders or archives to
// standard output: report_file [--masked] PATH... A developer's view of the
// document until the command line writes it.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "bench/bench_args.h"
#include "platform/files/files.h"
#include "report/context.h"
#include "report/service/report_sources.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"
#include "scan/summary_sources.h"

int main(int argc, char** argv) {
  tarv::ReportOptions options;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--masked") {
      options.masked = true;
    } else if (tarv::bench::LooksLikeOption(argv[i])) {
      // An unknown option empties the list, so the check below prints the usage for it as well as
      // for a call without paths.
      paths.clear();
      break;
    } else {
      paths.push_back(tarv::platform::AbsolutePath(argv[i]));
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: report_file [--masked] PATH...\n");
    return 2;
  }

  tarv::SourceSet set;
  tarv::Analysis analysis;
  tarv::ScanStats stats;
  std::string error;
  // The order matters: the set names what to read, the logs are analysed, then the summaries are
  // loaded into the same analysis and counters. The first failure stops the chain and leaves its
  // reason in error.
  if (!tarv::BuildSourceSet(paths, set, error) ||
      !tarv::AnalyzeSources(set, tarv::ReportScanOptions(tarv::ScanOptions()), analysis, stats, error) ||
      !tarv::LoadSummarySources(set, analysis, stats, error)) {
    std::fprintf(stderr, "report_file: %s\n", error.c_str());
    return 1;
  }

  // Several paths are joined as "a; b"; a single one stands alone.
  std::string label;
  for (const std::string& path : paths) label += (label.empty() ? "" : "; ") + path;
  const tarv::ReportInput input = tarv::MakeReportInput(label, set, analysis, stats);
  tarv::ReportOutput out;
  tarv::BuildReportJson(out, input, options);
  // Written by length, with no newline added. Messages go to stderr, so standard output holds the
  // JSON alone.
  std::fwrite(out.json.data(), 1, out.json.size(), stdout);
  return 0;
}
