#pragma once

// Drives one line parser over every line of a fuzz input the way the block
// parser does, each line in a buffer of exactly its size, and checks every
// record it makes: slices inside their line, values in their ranges, and each
// non-empty line counted once, as a record or as a rejected line. (Handing
// records to the analysis has its own tests.)

#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "logs/scan.h"

namespace tarv::fuzz {

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

inline void CheckInside(Slice slice, const std::vector<char>& line) {
  if (slice.length == 0) return;
  Check(slice.data >= line.data() && slice.data + slice.length <= line.data() + line.size());
}

inline void CheckRecord(const LogRecord& r, const std::vector<char>& line, const LineFormat& format) {
  Check(r.time >= 0 && r.time < 86400);
  Check(r.status >= 0 && r.status < 1000);
  Check(r.method >= 0 && r.method <= kMethodOther);
  Check(r.port >= -1 && r.port <= 65535);
  Check((r.fieldMask >> kFieldCount) == 0);
  const uint32_t required = (1u << kFieldDate) | (1u << kFieldTime) | (1u << kFieldStatus);
  Check((r.fieldMask & required) == required && r.date >= 101);
  for (Slice LogRecord::*text :
       {&LogRecord::uriStem, &LogRecord::uriQuery, &LogRecord::clientIp, &LogRecord::forwardedFor,
        &LogRecord::userAgent, &LogRecord::referer, &LogRecord::userName, &LogRecord::host,
        &LogRecord::siteName, &LogRecord::computerName, &LogRecord::serverIp, &LogRecord::protocolVersion,
        &LogRecord::client}) {
    CheckInside(r.*text, line);
  }
  Check(r.line.data == line.data() && r.line.length == line.size());
  Check(r.columns == &format.columnNames && r.schemaId == format.schemaId);
  Check(!r.client.empty() || r.clientHash == 0);
}

using LineParser = void (*)(ParseState&, Slice, uint64_t, LineFormat&, Analysis&);

inline void ParseLines(std::string_view text, LineParser parser, LineFormat& format) {
  // Made once: both are large, and the batch is emptied after every line, so
  // nothing reaches the analysis's tables.
  static ParseState* const state = new ParseState(nullptr);
  static Analysis* const analysis = new Analysis();
  state->count = 0;
  analysis->lines = analysis->badLines = analysis->linesRead = 0;
  uint64_t nonEmpty = 0;
  uint64_t records = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    size_t length = end - start;
    if (length > 0 && text[end - 1] == '\r') --length;
    ++analysis->linesRead;
    if (length > 0) {
      std::vector<char> line(text.begin() + static_cast<std::ptrdiff_t>(start),
                             text.begin() + static_cast<std::ptrdiff_t>(start + length));
      ++nonEmpty;
      parser(*state, Slice{line.data(), line.size()}, start, format, *analysis);
      Check(state->count <= 1);
      if (state->count == 1) {
        CheckRecord(state->records[0], line, format);
        Check(state->records[0].lineNumber == analysis->linesRead);
        ++records;
        state->count = 0;
      }
    }
    start = end + 1;
  }
  Check(analysis->badLines == analysis->lines && records + analysis->badLines == nonEmpty);
}

}  // namespace tarv::fuzz
