#pragma once

// The modes of the program and the one dispatch that picks exactly one of
// them. Each mode is a function of the checked command line that returns the
// exit code; a later mode plugs in by replacing its entry's function.

#include <span>
#include <string_view>

#include "cli/command_line.h"

namespace tarv {

using ModeFunction = int (*)(CommandLine& line);

struct ModeEntry {
  std::string_view name;               // what the user asked for, as the options say it
  bool (*triggered)(const CommandLine& line);
  ModeFunction run;
};

// The modes in the order they are tested; the first triggered one runs.
std::span<const ModeEntry> ModeTable();

// Runs the first triggered mode; with none, the usage text on standard error
// and 2. ssh:// sources are fetched after the summary and MCP modes, before
// search, open and report.
int DispatchMode(CommandLine& line);

}  // namespace tarv
