#pragma once

// Custom access-log layouts: an nginx log_format made of $variables or an
// Apache LogFormat made of %directives, found in a configuration file,
// translated into the steps of a custom LineFormat, and the parser that reads
// a line by walking those steps.

#include <cstdint>
#include <string>
#include <string_view>

#include "logs/record_rules.h"
#include "logs/scan.h"

namespace tarv {

// Translates a log_format string or a LogFormat string (the text between its
// quotes, backslash escapes as written) into `out`. On failure `error` holds
// the reason and `out` is not valid.
bool ParseLogFormat(std::string_view text, LineFormat& out, std::string& error);

// Finds in the text of an nginx or Apache configuration the log_format or
// LogFormat directive named `name` (any when empty) and puts its format string
// into `formatText`: the quoted pieces of a multi-line log_format joined, or
// the LogFormat string with its backslash escapes kept.
bool FindLogFormatInConfig(std::string_view config, std::string_view name, std::string& formatText);

// The FieldId of an nginx variable (exact name), or -1.
int NginxVariableField(std::string_view name);

// The FieldId of an Apache directive (the text after '%' up to and including
// its letter, without status conditions) and the column name it gets; -1 for
// one that carries no known field.
int ApacheDirectiveField(std::string_view directive, std::string& column);

// Appends one variable to a custom format: the step with the literal before
// it, its column, and its field mapping. Counts the variables of known fields.
void AddFormatStep(LineFormat& format, std::string& pendingLiteral, std::string_view columnName, int field,
                   int& knownCount);

// Reads one line (no line end, no trailing CR), line number lineNumber, by
// walking the format's steps into the next slot of the batch; false when the
// steps do not fit or the line has no readable time and status.
bool ReadCustomLine(ParseState& state, Slice line, uint64_t offset, const LineFormat& format,
                    uint64_t lineNumber);

// ReadCustomLine of the sink's current line, its record or its rejection
// handed to the sink.
template <ParseSink Sink>
void ParseCustomLine(ParseState& state, Slice line, uint64_t offset, LineFormat& format, Sink& sink) {
  TakeLine(state, ReadCustomLine(state, line, offset, format, sink.linesRead), sink);
}

}  // namespace tarv
