#pragma once

// The runs of whole lines of one decompressed stream analysed on several
// threads: each run cut into pieces, each piece parsed under the format in
// force at its start, its records added by the thread that owns their client,
// in stream order, so that clients, line numbers, days and sections are those
// of one pass.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "logs/compressed/inflate_pipeline.h"
#include "logs/scan.h"

namespace tarv {

// What the start of a stream settled: the format its lines begin under and
// the length of a byte-order mark in front of its first line.
struct StreamStart {
  LineFormat format;
  uint64_t markBytes = 0;
};

// Empties an analysis and sets it up to take lines of a stream.
void StartStreamAnalysis(const ScanOptions& options, Analysis& analysis);

// Parses one run (and, when the stream ends with it, its last line without a
// LF) under format, which a "#Fields:" line of the run replaces.
void ParseRun(ParseState& state, const InflatedText& text, uint64_t markBytes, LineFormat& format,
              Analysis& analysis, std::vector<FieldsSection>& sections);

// The format in force after the lines of data[from, to) (whole lines), given
// the one in force before them: only "#Fields:" lines change it.
LineFormat FormatAfterLines(const uint8_t* data, uint64_t from, uint64_t to, const LineFormat& before);

// The rooms a stream's pipeline needs for ScanRooms on `threads` threads: the
// one being decoded, one ready, and those the pieces in flight span.
size_t RoomsForScan(int32_t threads);

// Analyses the runs of pipeline (which has `rooms` rooms of roomBytes bytes),
// from `first` (already taken, in room firstRoom) to the stream's end, on
// `threads` threads of which the caller is one: each cuts runs into pieces,
// parses pieces into records split by client and adds one partition's records
// of every piece in stream order. Replaces out and appends the sections met to
// `sections`. Returns the number of threads that worked; on failure 0 with
// error set as InflatePipeline::Take sets it, or "cannotRead" when a thread ran
// out of memory or could not start.
int32_t ScanRooms(InflatePipeline& pipeline, const InflatedText& first, size_t firstRoom, size_t rooms,
                  uint64_t roomBytes, const ScanOptions& options, const StreamStart& start, int32_t threads,
                  Analysis& out, std::vector<FieldsSection>& sections, std::string& error);

}  // namespace tarv
