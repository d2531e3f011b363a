#pragma once

// The entry point of every full analysis: reads the log files of a source set
// into one Analysis, each file on the reader its kind needs, on as many
// threads as asked.

#include <cstdint>
#include <mutex>
#include <string>

#include "analysis/analysis.h"
#include "logs/scan.h"
#include "scan/sources.h"
#include "scan/stream_scanner.h"

namespace tarv {

// Files of this size or more (plain ones) are read alone, with all threads.
inline constexpr uint64_t kLargeFileBytes = 134217728;

// What every file scan of one AnalyzeSources call shares. Each file is written
// only by the thread that scans it; the total only under the mutex.
struct ScanContext {
  SourceSet* set = nullptr;
  const ScanOptions* options = nullptr;
  std::mutex* mergeMutex = nullptr;
  Analysis* total = nullptr;
  bool merged = false;  // the total holds a file's analysis
};

// Replaces out and stats, records each file's outcome in the set and returns
// true when anything could be used (summary files are left for the summary
// loader); on false, error holds an English sentence. Every thread it starts
// has ended when it returns.
bool AnalyzeSources(SourceSet& set, const ScanOptions& options, Analysis& out, ScanStats& stats,
                    std::string& error);

// Scans file `index` with the given thread count and merges its analysis into
// the total; a compressed file is read with the calling thread's buffers.
// Never throws: a failure of any kind becomes the file's error.
void ScanSource(ScanContext& context, uint64_t index, int32_t threads, StreamBuffers& buffers);

// The sentence a set of exactly one file gives for that file's error word.
const char* ScanErrorSentence(const std::string& word);

}  // namespace tarv
