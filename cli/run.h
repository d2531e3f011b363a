#pragma once

// The program's front door: the process entry and Run, which parses every
// argument, checks what needs no access to the machine, resolves the sources
// named in other ways than a path, and runs exactly one mode.

#include <string>
#include <vector>

namespace tarv {

// Parses `args` (without the program name) and runs one mode. Exit codes: 0
// done, 1 reading, writing or an outside step failed, 2 wrong arguments, 3
// advice at or above --fail-on. `pause` is set when the run opens a report in
// the browser, so that a failure can hold the window open.
int Run(const std::vector<std::string>& args, bool& pause);

// The process entry: answers ssh's password prompt when TARV_ASKPASS is set,
// runs an installer step for exactly "--close-for-update", "--close-for-removal"
// or "--restart-after-update" and a folder, else Run.
int ProgramEntry(const std::vector<std::string>& args);

}  // namespace tarv
