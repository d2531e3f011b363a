#pragma once

// Turning a tool's arguments into sources, a time window and a report, and
// the small readers the tools use on a report.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "scan/sources.h"

namespace tarv {

// The single member when it is a non-empty string, then every non-empty
// string of the list member, each made a full path.
std::vector<std::string> PathsArgument(const JsonValue& arguments, std::string_view single, std::string_view list);

// BuildSourceSet, or a ToolError with the prefix in front of its message.
void BuildToolSources(const std::vector<std::string>& paths, SourceSet& set, const std::string& prefix);

// Reads "since", "from" and "to" into Unix seconds (min and max stay for an
// open side), or throws a ToolError.
void ParseWindowArguments(const JsonValue& arguments, int64_t& start, int64_t& end);

// A copy with every array of more than 48 items that begins with a number or
// an array replaced by a note.
JsonValue StripSeries(const JsonValue& value);

// StripSeries unless the series are wanted.
JsonValue SeriesFilter(bool includeSeries, const JsonValue& value);

// "path", "bytes", "from", "to" and "timezone" of a report.
JsonValue ReportSourceInfo(const JsonValue& report);

}  // namespace tarv
