#include "report/service/report_sources.h"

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

bool AnalyseSet(SourceSet& set, const ScanOptions& options, Analysis& analysis, ScanStats& stats,
                std::string& error) {
  return AnalyzeSources(set, options, analysis, stats, error) && LoadSummarySources(set, analysis, stats, error);
}

}  // namespace tarv
