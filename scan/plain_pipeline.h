#pragma once

// A plain file analysed on several threads, read once, with every client's
// state built once and in file order: the file is read in blocks; what each
// block leaves to the next (its unfinished last line, the "#Fields:" format in
// force) is worked out in file order as blocks come in; any free thread then
// parses a block and adds all of it but the clients' own state (ClientStats,
// ClientRisk and their samples) to its own analysis. Each record goes to the
// partition that owns its client; each thread adds its partition's clients of
// every block in file order, so a client's minutes and login windows come out
// as in one pass. The analyses are merged at the end, with the order of days
// and the out-of-order count taken from the blocks in file order.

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
