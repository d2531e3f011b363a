#pragma once

// The command-line modes that answer in text without building a report:
// explaining a code and searching logs. Each returns the exit code.

#include "cli/command_line.h"

namespace tarv {

// --explain: 0 explained, 1 nothing explained the code, 2 wrong arguments.
int RunExplainMode(CommandLine& line);

// --search: 0 written (also with no match), 1 reading or writing failed, 2
// wrong arguments.
int RunSearchMode(CommandLine& line);

}  // namespace tarv
