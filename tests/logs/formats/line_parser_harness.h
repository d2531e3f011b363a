#pragma once

// Drives one of the line parsers the way the block parser does (the line is
// counted in linesRead first) and hands back the record it made, so that a
// test can look at it before the batch is flushed.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "logs/scan.h"

namespace tarv::test {

using LineParser = void (*)(ParseState&, Slice, uint64_t, LineFormat&, Analysis&);

class LineParserHarness {
 public:
  LineParserHarness(LineParser parser, LineFormat format)
      : parser_(parser), format_(std::move(format)), state_(std::make_unique<ParseState>(nullptr)) {}

  // The record of one line, or nothing when the parser rejected it. The
  // record's slices point into `line`, which must outlive it. The batch is emptied again, so that
  // the analysis sees nothing.
  std::optional<LogRecord> Parse(std::string_view line, uint64_t offset = 0) {
    ++analysis_.linesRead;
    const uint64_t before = state_->count;
    parser_(*state_, Slice{line.data(), line.size()}, offset, format_, analysis_);
    if (state_->count == before) return std::nullopt;
    LogRecord record = state_->records[state_->count - 1];
    state_->count = before;
    return record;
  }

  // Every line of a text in turn, as the block parser's line loop does, with
  // the batch handed to the analysis whenever it fills and once at the end.
  void ParseText(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      ++analysis_.linesRead;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) parser_(*state_, Slice{line.data(), line.size()}, start, format_, analysis_);
      start = end + 1;
    }
    FlushRecords(*state_, analysis_);
  }

  // A temporary line would leave the record's slices dangling.
  template <typename T>
  requires std::same_as<T, std::string> std::optional<LogRecord> Parse(T&& line, uint64_t offset = 0)
  = delete;

  LineFormat& format() { return format_; }
  ParseState& state() { return *state_; }
  Analysis& analysis() { return analysis_; }

 private:
  LineParser parser_;
  LineFormat format_;
  std::unique_ptr<ParseState> state_;
  Analysis analysis_;
};

// The lines of a text without their line ends.
inline std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline std::string Text(Slice slice) { return std::string(slice.view()); }

inline bool Has(const LogRecord& record, int field) { return (record.fieldMask >> field) & 1u; }

}  // namespace tarv::test
