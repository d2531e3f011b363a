/*
 * Prepares and analyses the sources of a report: paths are made full and joined into one name, and
 * a set is scanned before its summary files are added to the same analysis.
 */
#include "report/service/report_sources.h"

#include <cstdio>

#include "core/text.h"
#include "scan/scan_driver.h"
#include "scan/summary_sources.h"

namespace tarv {

std::string MakeFullPaths(std::vector<std::string>& paths) {
  std::string joined;
  for (std::string& path : paths) {
    path = FullPath(path);
    if (!joined.empty()) joined += "; ";
    joined += path;
  }
  return joined;
}

ScanOptions ReportScanOptions(const ScanOptions& options) {
  ScanOptions report = options;
  report.skip |= kSkipRowDays;
  return report;
}

bool AnalyseSet(SourceSet& set, const ScanOptions& options, Analysis& analysis, ScanStats& stats,
                std::string& error) {
  if (!AnalyzeSources(set, options, analysis, stats, error)) return false;
  // Kept instead of returned at once, so that the notes on summary files left unread are printed
  // even when loading fails.
  const bool loaded = LoadSummarySources(set, analysis, stats, error, {options.since, options.until, options.endsNow});
  for (const SourceFile& file : set.files) {
    if (file.error == kSummaryOfReadLogs) {
      std::fprintf(stderr, "Tarv: %s is not read: it summarises log files that are read here too\n", file.path.c_str());
    }
  }
  return loaded;
}

}  // namespace tarv
