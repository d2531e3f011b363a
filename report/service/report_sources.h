#pragma once

// The sources of a report, search or summary: paths made full and a source
// set analysed with the summary files among it.

#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "logs/scan.h"
#include "scan/sources.h"

namespace tarv {

// Replaces every path by its full path and joins them with "; ".
std::string MakeFullPaths(std::vector<std::string>& paths);

// The options of a report's scan: a report filters the lines of its logs by
// its window as it reads them, so their rows need no days, which only a
// summary keeps.
ScanOptions ReportScanOptions(const ScanOptions& options);

// AnalyzeSources, then the summary files among the sources.
bool AnalyseSet(SourceSet& set, const ScanOptions& options, Analysis& analysis, ScanStats& stats,
                std::string& error);

}  // namespace tarv
