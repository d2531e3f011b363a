#pragma once

// The modes that read logs on the command line and hand back an analysis
// product: the summary file an agent would send, the MCP server's checks, the
// report opened in the browser and the report itself in one of four formats.
// Each returns the exit code: 0 done, 1 reading or writing failed, 2 wrong
// arguments, 3 advice at or above --fail-on.

#include "cli/command_line.h"

namespace tarv {

int RunSummaryMode(CommandLine& line);
int RunMcpMode(CommandLine& line);
int RunOpenMode(CommandLine& line);
int RunReportMode(CommandLine& line);

// --agent --once: one agent round, its status document on standard output;
// 0 when every log was done, 1 when some failed.
int RunAgentOnce(CommandLine& line);

}  // namespace tarv
