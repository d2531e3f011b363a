#pragma once

// --latest: a command-line mode reads only the newest files of each root.

#include "cli/command_line.h"
#include "scan/sources.h"

namespace tarv {

// Keeps the newest --latest files of each root; says so when `announce` and
// files were dropped.
void ApplyLatest(const CommandLine& line, SourceSet& set, bool announce);

}  // namespace tarv
