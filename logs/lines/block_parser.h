#pragma once

// The one road from bytes to records: a block of whole lines is indexed into
// bit masks and each line handed to the parser of the format in force.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "logs/formats/custom_format.h"
#include "logs/formats/json_lines_parser.h"
#include "logs/formats/ncsa_parser.h"
#include "logs/formats/w3c_fields.h"
#include "logs/formats/w3c_record.h"
#include "logs/lines/line_index.h"
#include "logs/query/query_prefilter.h"
#include "logs/record_rules.h"
#include "logs/scan.h"

namespace tarv {

// No end offset: every line of the block is parsed.
inline constexpr uint64_t kNoEndOffset = std::numeric_limits<uint64_t>::max();

// The line parsers' readers the block parser hands single lines to.
using LineReader = bool (*)(ParseState&, Slice, uint64_t, const LineFormat&, uint64_t);

// The steps of ParseBlock, templates on the caller's sink like it.
namespace block_parts {

inline constexpr uint64_t kWordBytes = 64;
inline constexpr int32_t kMaxColumn = 127;  // columns from 128 on are never mapped

// The start of the line that holds position at, not before from.
uint64_t LineStartOf(const char* bytes, uint64_t from, uint64_t at);

// Just after the '\n' that ends the line holding position at; n without one.
uint64_t LineEndOf(const char* bytes, uint64_t n, uint64_t at);

// A W3C comment line ('#' first) at or after from; n when there is none.
uint64_t NextComment(const char* bytes, uint64_t n, uint64_t from);

// Access logs, JSON lines and custom formats: each line, without its line end
// and one CR, goes to the parser of the format; a last line without a LF too.
template <ParseSink Sink>
bool ParseLines(ParseState& state, const char* bytes, uint64_t n, uint64_t baseOffset, uint64_t endOffset,
                LineFormat& format, Sink& sink, LineReader read) {
  const uint64_t endInBlock = endOffset - baseOffset;  // baseOffset < endOffset here
  uint64_t p = 0;
  while (true) {
    if (p >= endInBlock) return true;
    const char* lf = static_cast<const char*>(std::memchr(bytes + p, '\n', n - p));
    const uint64_t lineEnd = lf != nullptr ? static_cast<uint64_t>(lf - bytes) : n;
    ++sink.linesRead;
    uint64_t length = lineEnd - p;
    if (length != 0 && bytes[p + length - 1] == '\r') --length;
    if (length != 0) {
      TakeLine(state, read(state, Slice{bytes + p, length}, baseOffset + p, format, sink.linesRead), sink);
    }
    p = lf != nullptr ? lineEnd + 1 : n;
    if (p >= n) return false;
  }
}

// A comment line: only a "#Fields:" directive changes anything. The records of
// the old format are handed on before it goes.
template <ParseSink Sink>
void HandleComment(ParseState& state, const char* line, uint64_t length, uint64_t offset, LineFormat& format,
                   Sink& sink, std::vector<FieldsSection>& sections) {
  if (!IsFieldsDirective(std::string_view(line, length))) return;
  FlushRecords(state, sink);
  format = ParseFieldsDirective(std::string_view(line, length));
  ++sink.fieldsDirectives;
  // A directive written again (a header repeated at every restart) changes
  // nothing and keeps no section; one that returns to an earlier format shares
  // that format's copy.
  if (!sections.empty() && SameFormat(*sections.back().format, format)) return;
  FieldsSection section;
  section.offset = offset;
  section.format = state.formats.Intern(format);
  sections.push_back(std::move(section));
}

// The W3C path walks the separator and newline bits of the block: each blank
// up to the format's last used column ends a column, after it only line ends
// count, so the bytes of unused columns and of comments are never looked at.
template <ParseSink Sink>
bool ParseW3cBlock(ParseState& state, const char* bytes, uint64_t n, uint64_t baseOffset, uint64_t endOffset,
                   LineFormat& format, Sink& sink, std::vector<FieldsSection>& sections) {
  const uint64_t words = (n + kWordBytes - 1) / kWordBytes;
  const uint64_t endInBlock = endOffset - baseOffset;  // baseOffset < endOffset here
  int32_t lastColumn = std::min(format.lastColumn, kMaxColumn);
  W3cRecordPlan plan = MakeW3cRecordPlan(format, baseOffset);

  // bounds[c + 1] is the position of the blank that ends column c of the
  // current line, bounds[0] the position just before the line (it wraps for
  // the first); the line end closes the last column seen. A comment line
  // starts past every column, so that none of its blanks are taken.
  uint64_t bounds[kMaxColumn + 3];
  uint64_t lineStart = 0;
  bounds[0] = lineStart - 1;
  bool comment = bytes[0] == '#';
  int32_t column = comment ? kMaxColumn + 1 : 0;

  for (uint64_t window = 0; window < words; window += kMaskWords) {
    const uint64_t count = std::min<uint64_t>(kMaskWords, words - window);
    state.kernel(bytes + window * kWordBytes, count, state.separatorMasks, state.newlineMasks);
    if (window + count == words && n % kWordBytes != 0) {
      const uint64_t keep = (uint64_t{1} << (n % kWordBytes)) - 1;
      state.separatorMasks[count - 1] &= keep;
      state.newlineMasks[count - 1] &= keep;
    }
    for (uint64_t k = 0; k < count; ++k) {
      uint64_t separators = state.separatorMasks[k];
      uint64_t newlines = state.newlineMasks[k];
      const uint64_t wordStart = (window + k) * kWordBytes;
      while (true) {
        // The blanks of the current line in this word: those before its line
        // end, or all of them when the line goes on into the next word. This
        // loop is kept free of calls so that its state stays in registers.
        const uint64_t lineEnd = newlines & (~newlines + 1);
        const uint64_t beforeEnd = lineEnd - 1;  // all ones when no line ends here
        if (column <= lastColumn) {
          for (uint64_t blanks = separators & beforeEnd; blanks != 0; blanks &= blanks - 1) {
            bounds[++column] = wordStart + static_cast<uint64_t>(std::countr_zero(blanks));
            if (column > lastColumn) break;
          }
        }
        if (lineEnd == 0) break;
        newlines ^= lineEnd;
        separators &= ~(lineEnd | beforeEnd);
        const uint64_t position = wordStart + static_cast<uint64_t>(std::countr_zero(lineEnd));

        // A line end at position.
        ++sink.linesRead;
        const uint64_t length = position - lineStart;
        if (comment) {
          HandleComment(state, bytes + lineStart, length, baseOffset + lineStart, format, sink, sections);
          lastColumn = std::min(format.lastColumn, kMaxColumn);
          plan = MakeW3cRecordPlan(format, baseOffset);
        } else if (length > 1 || (length == 1 && bytes[lineStart] != '\r')) {
          const uint64_t end = bytes[position - 1] == '\r' ? position - 1 : position;
          bounds[column + 1] = end;
          TakeLine(state, BuildW3cRecord(state, plan, bytes, bounds, column, sink.linesRead), sink);
        }
        lineStart = position + 1;
        if (lineStart >= n) return false;
        if (lineStart >= endInBlock) return true;
        bounds[0] = position;
        comment = bytes[lineStart] == '#';
        column = comment ? kMaxColumn + 1 : 0;
      }
    }
  }
  return false;
}

// The lines of bytes[0, n) to the parser of the format in force.
template <ParseSink Sink>
bool ParseWholeLines(ParseState& state, const char* bytes, uint64_t n, uint64_t baseOffset,
                     uint64_t endOffset, LineFormat& format, Sink& sink,
                     std::vector<FieldsSection>& sections) {
  if (format.ncsa) return ParseLines(state, bytes, n, baseOffset, endOffset, format, sink, ReadNcsaLine);
  if (format.json) return ParseLines(state, bytes, n, baseOffset, endOffset, format, sink, ReadJsonLine);
  if (format.custom) return ParseLines(state, bytes, n, baseOffset, endOffset, format, sink, ReadCustomLine);
  return ParseW3cBlock(state, bytes, n, baseOffset, endOffset, format, sink, sections);
}

// A search whose matches must all hold some text parses only the lines that
// hold it, and every comment line of a W3C log (a "#Fields:" line changes the
// format). The other lines are only counted, so line numbers, offsets and the
// return value stay those of parsing every line. A last line without '\n' is
// always handed to the parser, which alone knows whether it counts.
template <ParseSink Sink>
bool ParseCandidateLines(ParseState& state, const char* bytes, uint64_t n, uint64_t baseOffset,
                         uint64_t endOffset, LineFormat& format, Sink& sink,
                         std::vector<FieldsSection>& sections, const FoldedFinder& finder) {
  const uint64_t endInBlock = endOffset - baseOffset;  // baseOffset < endOffset here
  const uint64_t lastLine = bytes[n - 1] == '\n' ? n : LineStartOf(bytes, 0, n);
  // Only a W3C log has comment lines, and a "#Fields:" line keeps it one.
  const bool w3c = !format.ncsa && !format.json && !format.custom;
  // Like the finder, the counter is the best this processor runs: the kernel
  // level chosen for the scan concerns the index kernels.
  const LineEndCounter countLineEnds =
      LineEndCounterForLevel(platform::BestSimdLevel(platform::CpuFeatures()));
  uint64_t text = finder.Find(bytes, n, 0);
  uint64_t comment = w3c ? NextComment(bytes, n, 0) : n;
  // The start of the first candidate line that starts at or after from.
  auto nextCandidate = [&](uint64_t from) {
    if (text < from) text = finder.Find(bytes, n, from);
    if (comment < from) comment = w3c ? NextComment(bytes, n, from) : n;
    const uint64_t at = std::min(text, comment);
    return at >= lastLine ? lastLine : LineStartOf(bytes, from, at);
  };
  uint64_t p = 0;
  while (true) {
    if (p >= endInBlock) return true;
    const uint64_t start = nextCandidate(p);
    if (start > p) {
      // Whole lines without the text: counted up to the end offset.
      const uint64_t stop = std::min(start, endInBlock);
      sink.linesRead += 1 + countLineEnds(bytes + p, stop - 1 - p);
      if (start >= endInBlock) {
        const uint64_t next = bytes[endInBlock - 1] == '\n' ? endInBlock : LineEndOf(bytes, n, endInBlock);
        return next < n;
      }
      p = start;
      if (p >= n) return false;
    }
    // The candidate line and every candidate line right after it, parsed as
    // one piece.
    uint64_t end = start == lastLine ? n : LineEndOf(bytes, n, start);
    while (end < lastLine && nextCandidate(end) == end) end = LineEndOf(bytes, n, end);
    if (ParseWholeLines(state, bytes + start, end - start, baseOffset + start, endOffset, format, sink,
                        sections)) {
      return true;
    }
    p = end;
    if (p >= n) return false;
  }
}

}  // namespace block_parts

// Parses the lines of bytes[0, n) whose first byte lies before endOffset;
// baseOffset is the file or stream offset of bytes[0]. The 63 bytes after the
// text must be readable (the index kernels read whole 64-byte blocks).
// Access-log, JSON-lines and custom formats go line by line to their parsers,
// a last line without '\n' included. W3C lines are parsed only when they end
// with '\n'; a "#Fields:" line flushes the batch, replaces format in place and
// appends one section. True when the
// parse stopped at a line starting at or after endOffset, false when the block
// was used up. Up to 15 records may wait in the batch on return.
template <ParseSink Sink>
bool ParseBlock(ParseState& state, const char* bytes, uint64_t n, uint64_t baseOffset, uint64_t endOffset,
                LineFormat& format, Sink& sink, std::vector<FieldsSection>& sections) {
  if (n == 0) return false;
  if (baseOffset >= endOffset) return true;
  if (sink.search != nullptr) {
    const std::string_view required = RequiredText(*sink.search);
    if (!required.empty()) {
      return block_parts::ParseCandidateLines(state, bytes, n, baseOffset, endOffset, format, sink, sections,
                                              FoldedFinder(required, platform::CpuFeatures().avx2 != 0));
    }
  }
  return block_parts::ParseWholeLines(state, bytes, n, baseOffset, endOffset, format, sink, sections);
}

// How many bytes of lines ParseBlockUnlessStopped parses between two looks at
// the stop signal: a large block then does not hold a stop up.
inline constexpr uint64_t kStopSliceBytes = 65536;

// ParseBlock with a stop signal (none: ParseBlock itself): the block is
// parsed in stretches of whole lines of about kStopSliceBytes, and the parse
// ends, with stopped set, before a stretch once the signal is set.
template <ParseSink Sink>
bool ParseBlockUnlessStopped(ParseState& state, const char* bytes, uint64_t n, uint64_t baseOffset,
                             uint64_t endOffset, LineFormat& format, Sink& sink,
                             std::vector<FieldsSection>& sections, const std::atomic<bool>* stop,
                             bool& stopped) {
  stopped = false;
  if (stop == nullptr) return ParseBlock(state, bytes, n, baseOffset, endOffset, format, sink, sections);
  for (uint64_t from = 0; from < n;) {
    if (stop->load(std::memory_order_relaxed)) {
      stopped = true;
      return false;
    }
    uint64_t to = n;
    if (n - from > kStopSliceBytes) {
      const char* last = bytes + from + kStopSliceBytes - 1;
      const void* lineEnd = std::memchr(last, '\n', static_cast<size_t>(bytes + n - last));
      if (lineEnd != nullptr) to = static_cast<uint64_t>(static_cast<const char*>(lineEnd) - bytes) + 1;
    }
    if (ParseBlock(state, bytes + from, to - from, baseOffset + from, endOffset, format, sink, sections)) {
      return true;
    }
    from = to;
  }
  return false;
}

}  // namespace tarv
