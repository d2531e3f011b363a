#pragma once

// The parser of nginx JSON lines: every line is read key by key and every key
// looked up by name, so lines with other keys or another order read as well.

#include <cstdint>

#include "logs/record_rules.h"
#include "logs/scan.h"

namespace tarv {

// Reads one line (no line end, no trailing CR), line number lineNumber, into
// the next slot of the batch; false when the line is no readable object or
// has no time or status.
bool ReadJsonLine(ParseState& state, Slice line, uint64_t offset, const LineFormat& format,
                  uint64_t lineNumber);

// ReadJsonLine of the sink's current line, its record or its rejection handed
// to the sink.
template <ParseSink Sink>
void ParseJsonLine(ParseState& state, Slice line, uint64_t offset, LineFormat& format, Sink& sink) {
  TakeLine(state, ReadJsonLine(state, line, offset, format, sink.linesRead), sink);
}

// The values a line gave per field (its JSON keys, or the variables of a
// custom format) into the record: each text field that is present and the
// port and byte counts that have digits, with their mask bits. Time, status,
// request and response time are the caller's.
void SetValueFields(LogRecord& record, const Slice (&values)[kFieldCount]);

// A method value and a URI value, split at its first '?' into stem and query,
// into the record (each only when present).
void SetMethodAndUri(LogRecord& record, Slice method, Slice uri);

// The nginx $time_iso8601 text (2024-03-01T10:20:30+01:00) as a UTC date
// (yyyymmdd) and second of the day. Needs at least 19 bytes with digits in the
// places of the date and time; the separators are not looked at. A zone is
// read only in the full +hh:mm form, anything else (fractions, "Z") counts as
// UTC. False when digits are missing or the UTC date falls before year 0.
bool DecodeIsoTime(Slice value, uint32_t& date, uint32_t& seconds);

}  // namespace tarv
