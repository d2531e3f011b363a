#pragma once

// The evidence beside an analysis of the report: the first and last few raw
// log lines kept for its sample kind and keys, read back and masked, and the
// two document members that go with them ("linesOnAgent", "lineSchemas").

#include <cstdint>
#include <vector>

#include "report/context.h"

namespace tarv {

// At most this many lines are written per analysis: the first and the last
// half of them.
inline constexpr size_t kSampleLinesWritten = 6;

// Writes "linesSeen" and "lines" into the open analysis record for the sample
// entries of `kind` under `ids`; nothing when none of them kept a line. Raw
// lines always lose secret query values and card numbers; with masking on,
// client addresses and user names too.
void WriteSampleLines(ReportContext& ctx, uint64_t kind, const std::vector<uint64_t>& ids);
void WriteSampleLinesOf(ReportContext& ctx, uint64_t kind, uint64_t id);

// "linesOnAgent": the analyses whose lines stay on the machines that read the
// logs; only when a source read was a summary file.
void WriteLinesOnAgent(ReportContext& ctx);

// "lineSchemas": the column names of every line format a written sample line
// used, by schema id.
void WriteLineSchemas(ReportContext& ctx);

}  // namespace tarv
