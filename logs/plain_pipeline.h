#pragma once

// A plain file analysed on several threads with every client's state built
// once, in file order: the file is read once, in blocks; a block's lines are
// parsed on any thread under the format the blocks before it leave in force,
// and its records are split by the partition that owns their client. Each
// thread adds its partition's records of every block in file order, so its
// analysis holds its clients whole, as one pass builds them; the partitions
// are merged at the end, with the order of days and the out-of-order count
// taken from the blocks in file order.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "logs/scan.h"

namespace tarv {

enum class PipelineOutcome {
  kDone,
  kFailed,    // error says why
  kFallBack,  // a line too long to carry across blocks: scan the file by chunks
};

// Analyses [0, end) of the file at path (end: its size, or a read end inside
// it) in the given format (for a W3C file the one its "#Fields:" lines set) on
// threads threads. Fills out (unfinished), the file's sections and the bytes
// read. Errors: "cannot read file".
PipelineOutcome ScanPlainPipeline(const std::string& path, const ScanOptions& options, uint64_t end,
                                  const LineFormat& format, int32_t threads, Analysis& out,
                                  std::vector<FieldsSection>& sections, uint64_t& bytesRead, std::string& error);

}  // namespace tarv
