#pragma once

// What the machine's processors and its other processes are doing, read from
// /proc. A process may end between two reads; that is a failed read of that
// process, never an error of the caller.

#include <cstdint>
#include <string>
#include <vector>

namespace tarv::platform {

// The processor ticks of the whole machine so far ("cpu" line of /proc/stat):
// busy = every tick but idle and iowait.
struct ProcessorTicks {
  uint64_t busy = 0;
  uint64_t total = 0;
};
bool ReadProcessorTicks(ProcessorTicks& out);

// Online processors, at least 1.
uint32_t ProcessorCount();

// The ids of the processes running now, in /proc's order.
bool ListProcessIds(std::vector<uint32_t>& out);

// User plus system processor time of the process in 100-nanosecond units, and
// its private memory (anonymous resident plus swapped bytes).
struct ProcessFigures {
  uint64_t processorTime = 0;
  uint64_t privateBytes = 0;
};
bool ReadProcessFigures(uint32_t pid, ProcessFigures& out);

// The process's command line, its arguments joined by single blanks (at most
// 64 KiB read), and its image name: the file-name part of the first argument.
// False when the process is gone, unreadable or has no command line (a kernel
// thread).
bool ReadProcessImage(uint32_t pid, std::string& imageName, std::string& commandLine);

}  // namespace tarv::platform
