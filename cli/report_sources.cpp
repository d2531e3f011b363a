/*
 * Prepares the sources for the modes that read logs, from the paths as typed to the finished
 * analysis.
 */
#include "cli/report_sources.h"

#include "analysis/summary_sources.h"
#include "core/text.h"
#include "logs/scan_driver.h"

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

void ApplyLatest(const CommandLine& line, SourceSet& set, bool announce) {
  if (line.latest == 0) return;
  // Counted first, because KeepLatest shrinks the set and the message needs both numbers.
  const size_t before = set.files.size();
  const uint64_t dropped = KeepLatest(set, line.latest);
  if (announce && dropped > 0) {
    std::fprintf(stderr, "Tarv: reading the %zu newest of %zu log files (--latest)\n", set.files.size(), before);
  }
}

bool AnalyseSet(SourceSet& set, const ScanOptions& options, Analysis& analysis, ScanStats& stats,
                std::string& error) {
  // The summaries are loaded into the same analysis, and only when the first step succeeded; error
  // then tells which step failed.
  return AnalyzeSources(set, options, analysis, stats, error) && LoadSummarySources(set, analysis, stats, error);
}

}  // namespace tarv
