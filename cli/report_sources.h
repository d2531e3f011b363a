#pragma once

// The sources of a command-line mode: paths made full, expanded into a source
// set, cut to the newest files with --latest, and analysed.

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "cli/command_line.h"
#include "logs/scan.h"
#include "logs/sources.h"

namespace tarv {

// Replaces every path by its full path and joins them with "; ".
std::string MakeFullPaths(std::vector<std::string>& paths);

// Keeps the newest --latest files of each root; says so when `announce` and
// files were dropped.
void ApplyLatest(const CommandLine& line, SourceSet& set, bool announce);

// AnalyzeSources, then the summary files among the sources.
bool AnalyseSet(SourceSet& set, const ScanOptions& options, Analysis& analysis, ScanStats& stats,
                std::string& error);

}  // namespace tarv
