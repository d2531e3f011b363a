#pragma once

// The parts of one log (blocks of a file, runs of a stream) parsed on several
// threads and taken back in log order: what one pass counts in its own order
// (line counts, "#Fields:" sections, records out of order across part
// borders, the order days first occur) is gathered from them here.

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include "analysis/analysis.h"
#include "logs/scan.h"

namespace tarv {

// Puts the days in the order of dates (the order their dates first occur in
// the log); days of other dates follow in their order.
void OrderDays(Analysis& analysis, const std::vector<uint32_t>& dates);

// What the parse of one part leaves: what the owners of its records' keys
// add, split by partition, and its counts.
struct ParsedPart {
  RecordSink sink;
  std::vector<FieldsSection> sections;
  uint64_t linesRead = 0;
  uint64_t lines = 0;
  uint64_t badLines = 0;
  uint64_t fieldsDirectives = 0;
};

// The analysis the parses of one thread count their lines in, within the
// scan's window.
std::unique_ptr<Analysis> PartCounts(const ScanOptions& options);

// Readies a parse into part: its records are added to rest batch by batch,
// which leaves what the owners of their keys add in the part's sink, split
// into partitions; they carry line numbers from lineBase + 1 on; counts takes
// the parse's counters. The sink keeps its rooms from part to part.
void StartPart(ParsedPart& part, ParseState& state, Analysis& counts, Analysis& rest, uint64_t lineBase,
               size_t partitions);

// Adds the last records and keeps the parse's counters.
void EndPart(ParsedPart& part, ParseState& state, Analysis& counts, uint64_t lineBase);

class OrderedParts {
 public:
  // Takes the next part of the log, its sections moved out.
  void Take(ParsedPart& part);
  // Puts what the parts counted into the analysis merged from them (which
  // counted none of it) and hands over the sections.
  void Finish(Analysis& out, std::vector<FieldsSection>& sections);

 private:
  uint64_t linesRead_ = 0;
  uint64_t lines_ = 0;
  uint64_t badLines_ = 0;
  uint64_t fieldsDirectives_ = 0;
  std::vector<FieldsSection> sections_;
  FormatPool formats_;
  int64_t lastTime_ = std::numeric_limits<int64_t>::min();
  uint64_t outOfOrder_ = 0;
  std::vector<uint32_t> dates_;  // in the order they first occur
  std::unordered_set<uint32_t> seenDates_;
};

}  // namespace tarv
