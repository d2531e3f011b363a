#pragma once

// Plain (uncompressed) log files. A whole file analysed on several threads
// goes through the block pipeline (scan/plain_pipeline.h); searches, resumed
// and unbuffered reads go in parallel chunks: the range is cut at line
// boundaries, each chunk parsed on its own thread into its own analysis,
// chunks that began under the wrong "#Fields:" line parsed again, and the
// analyses merged in file order with line numbers as in one pass. Also the two
// small readers of the stored lines and of the agent.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "logs/scan.h"

namespace tarv {

// One chunk per started 4 MiB of the range, up to the thread count.
inline constexpr uint64_t kChunkSpacing = 4194304;

// A line that crosses a read block is carried over up to this length; a longer
// one is counted as one bad line and reading goes on after its line end.
inline constexpr uint64_t kMaxCarriedLine = 16777216;

// What one chunk thread produces.
struct ChunkResult {
  Analysis analysis;
  std::vector<FieldsSection> sections;  // the "#Fields:" lines met in the chunk
  LineFormat startFormat;               // the format the chunk was parsed with
  uint64_t bytesRead = 0;
  uint8_t ok = 1;
  const char* error = nullptr;  // when not ok: "cannot read file"
};

// A chunk to parse again under the format that was in force at its start.
struct ChunkRedo {
  uint32_t chunk = 0;
  LineFormat format;
};

// The threads of a scan: a positive count as given (at most 256), else the
// processor count, 1 to 16.
int32_t ScanThreads(int32_t requested);

// The chunks + 1 borders of [begin, end) for the given thread count.
std::vector<uint64_t> ChunkBorders(uint64_t begin, uint64_t end, int32_t threads);

// Scans the file at path from options.resumeOffset up to options.readEnd (0:
// its end). Replaces out and stats. False with error "cannot open file" or
// "cannot read file" (a chunk could not open or read the file, or the file
// ended before the range did); out and stats are then unfinished and to be
// discarded.
bool ScanPlainFile(const std::string& path, const ScanOptions& options, Analysis& out, ScanStats& stats,
                   std::string& error);

// Parses the lines of the file that start in [from, to), reading on past to
// only as far as the last of them needs, under startFormat. Never throws: any
// failure clears result.ok.
void ScanChunk(const std::string& path, const ScanOptions& options, uint64_t from, uint64_t to,
               const LineFormat& startFormat, ChunkResult& result);

// The last "#Fields:" line that starts in [begin, border), looked for in at most
// the limit bytes before the border: its offset and format. False when there is
// none there or it cannot be read. The bytes it read are added to bytesRead.
bool FindFieldsLineBefore(const std::string& path, uint64_t begin, uint64_t border, uint64_t limit,
                          FieldsSection& found, uint64_t& bytesRead);

// The bytes of the file at [offset, offset + length); true when all of them
// could be read (out then holds what could).
bool ReadRange(const std::string& path, uint64_t offset, uint32_t length, std::string& out);

// The offset just after the last LF before limit; 0 when there is none or the
// file cannot be read.
uint64_t LastCompleteLineEnd(const std::string& path, uint64_t limit);

}  // namespace tarv
