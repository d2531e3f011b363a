#pragma once

// The access-log parser of the NCSA family (common, combined, vhost_combined,
// with an optional response-time column), and the rules the JSON-lines and
// custom-format parsers share with it: the cached bracketed time, the request
// line and the response-time conversions.

#include <cstdint>
#include <optional>

#include "logs/record_rules.h"
#include "logs/scan.h"

namespace tarv {

// Reads one line (no line end, no trailing CR), line number lineNumber,
// positionally by the format's flags into the next slot of the batch; false
// when the line breaks the layout.
bool ReadNcsaLine(ParseState& state, Slice line, uint64_t offset, const LineFormat& format,
                  uint64_t lineNumber);

// ReadNcsaLine of the sink's current line, its record or its rejection handed
// to the sink.
template <ParseSink Sink>
void ParseNcsaLine(ParseState& state, Slice line, uint64_t offset, LineFormat& format, Sink& sink) {
  TakeLine(state, ReadNcsaLine(state, line, offset, format, sink.linesRead), sink);
}

// DecodeTimeLocal of the 28 bytes at `text` through the state's one-entry
// cache: a run of lines in the same second costs one comparison each.
bool ParseTimeLocal(ParseState& state, const char* text, uint32_t& date, uint32_t& seconds);

// Fills method, uriStem, uriQuery and protocolVersion (with their mask bits)
// from a request line such as "GET /path?query HTTP/1.1". Nothing is decoded.
void SplitRequestLine(LogRecord& record, Slice request);

// A response time in seconds with up to three decimals (a fourth rounds half
// up) as milliseconds; nothing when the value has no leading digits.
std::optional<uint64_t> SecondsToMs(Slice value);

// A response time in whole microseconds as milliseconds, rounded half up.
std::optional<uint64_t> MicrosToMs(Slice value);

}  // namespace tarv
