/*
 * Sets up and closes the parse of each part of a log, then folds the parts into totals as one pass
 * would give. StartPart comes before a part's parse and EndPart after it; Take must then get the
 * parts in log order, and Finish follows the last. Nothing here locks, so callers must keep Take
 * calls apart.
 */
#include "scan/ordered_parts.h"

#include <algorithm>

#include "logs/formats/w3c_fields.h"

namespace tarv {

void OrderDays(Analysis& analysis, const std::vector<uint32_t>& dates) {
  std::vector<DayStats> ordered;
  ordered.reserve(analysis.days.size());
  std::vector<uint8_t> taken(analysis.days.size());
  for (uint32_t date : dates) {
    const size_t i = analysis.dayPositions.Find(analysis.days, date);
    // A date without a day fails the bounds check, and the mark keeps a repeated date from pushing
    // a day already moved out.
    if (i < analysis.days.size() && !taken[i]) {
      ordered.push_back(std::move(analysis.days[i]));
      taken[i] = 1;
    }
  }
  for (size_t i = 0; i < analysis.days.size(); ++i) {
    if (!taken[i]) ordered.push_back(std::move(analysis.days[i]));
  }
  analysis.days = std::move(ordered);
}

std::unique_ptr<Analysis> PartCounts(const ScanOptions& options) {
  auto counts = std::make_unique<Analysis>();
  counts->since = options.since;
  counts->until = options.until;
  return counts;
}

void StartPart(ParsedPart& part, ParseState& state, Analysis& counts, Analysis& rest, uint64_t lineBase,
               size_t partitions) {
  // Counting starts at lineBase: with 100 before the part and 40 lines in it, this ends at 140 and
  // EndPart stores 40.
  counts.linesRead = lineBase;
  counts.lines = counts.badLines = counts.fieldsDirectives = 0;
  part.sink.Clear(partitions);
  part.sections.clear();
  rest.requests = &part.sink;
  part.sink.rest = &rest;
  state.rest = &rest;
}

void EndPart(ParsedPart& part, ParseState& state, Analysis& counts, uint64_t lineBase) {
  // The flush comes while state.rest is still set, as the last records have yet to be added.
  FlushRecords(state, counts);
  state.rest = nullptr;
  part.linesRead = counts.linesRead - lineBase;
  part.lines = counts.lines;
  part.badLines = counts.badLines;
  part.fieldsDirectives = counts.fieldsDirectives;
}

void OrderedParts::Take(ParsedPart& part) {
  linesRead_ += part.linesRead;
  lines_ += part.lines;
  badLines_ += part.badLines;
  fieldsDirectives_ += part.fieldsDirectives;
  // A directive written again keeps no section, across part borders as
  // within a part, and each format keeps one copy.
  for (FieldsSection& section : part.sections) {
    if (!sections_.empty() && SameFormat(*sections_.back().format, *section.format)) continue;
    section.format = formats_.Intern(section.format);
    sections_.push_back(std::move(section));
  }
  const RecordSink& sink = part.sink;
  // The minimum stands for no time seen; such a part leaves lastTime_ as it was, so the next one
  // is compared with the last part that had times.
  if (sink.firstTime != std::numeric_limits<int64_t>::min()) {
    // With lastTime_ at 1000, a part starting at 939 counts once, one starting at 940 doesn't.
    if (lastTime_ != std::numeric_limits<int64_t>::min() && sink.firstTime + 60 < lastTime_) ++outOfOrder_;
    outOfOrder_ += sink.outOfOrder;
    lastTime_ = sink.lastTime;
  }
  for (uint32_t date : sink.dates) {
    if (seenDates_.insert(date).second) dates_.push_back(date);
  }
}

// Meant for one call after the last Take: the totals are added to out and not reset, so a second
// call would add them twice.
void OrderedParts::Finish(Analysis& out, std::vector<FieldsSection>& sections) {
  out.outOfOrder = outOfOrder_;
  out.linesRead += linesRead_;
  out.lines += lines_;
  out.badLines += badLines_;
  out.fieldsDirectives += fieldsDirectives_;
  OrderDays(out, dates_);
  ClearAnalysisCaches(out);
  for (FieldsSection& section : sections_) {
    if (!sections.empty() && SameFormat(*sections.back().format, *section.format)) continue;
    sections.push_back(std::move(section));
  }
  sections_.clear();
}

}  // namespace tarv
