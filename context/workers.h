#pragma once

// The worker processes of the IIS application pools sampled into the current
// minute of today: per pool the processor share of its workers since their
// previous sample and their private memory. A worker process is a process
// whose image name (the file-name part of its first argument) is "w3wp.exe",
// or TARV_TEST_WORKER_PROCESS when set, ignoring case, and whose command line
// names its pool after "-ap".

#include <cstdint>
#include <string>
#include <string_view>

#include "context/context_document.h"

namespace tarv::net {

void SampleWorkerProcesses(ServerContext& context, int64_t now);

// The process's command line; "" when it cannot be read.
std::string WorkerCommandLine(uint32_t pid);

// The pool after "-ap " (quoted or up to the next blank); "" when there is
// none.
std::string AppPoolFromCommandLine(std::string_view commandLine);

// Forgets the previous samples; for tests.
void ResetWorkerSamples();

}  // namespace tarv::net
