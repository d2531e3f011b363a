/*
 * Shared steps on both sides of a report: reading paths and a time window from the arguments,
 * opening sources, and cutting report parts down for an answer. Path and time members of the wrong
 * type count as absent, while text that cannot be used throws a ToolError. StripSeries walks a
 * value and returns a changed copy, so the shared report stays as it was.
 */
#include "mcp/tool_sources.h"

#include <limits>

#include "core/text.h"
#include "logs/query/query.h"
#include "mcp/tool_error.h"
#include "mcp/tool_json.h"
#include "platform/clock.h"
#include "report/report_lookup.h"
#include "report/service/report_service.h"

namespace tarv {
namespace {

// An array of 48 numbers stays as it is, one of 49 is replaced by a note.
constexpr size_t kSeriesItems = 48;


std::string ToolPath(const std::string& path) {
  // Checked before the path is resolved, and the message does not repeat the path.
  if (HoldsControlByte(path)) throw ToolError{"a path holds a control character"};
  return FullPath(path);
}

}  // namespace

// The order given is kept and duplicates are not removed. An empty result means no path was given;
// whether that is an error is up to the caller.
std::vector<std::string> PathsArgument(const JsonValue& arguments, std::string_view single, std::string_view list) {
  std::vector<std::string> paths;
  if (const std::string* path = StringMember(arguments, single); path != nullptr && !path->empty()) {
    paths.push_back(ToolPath(*path));
  }
  if (const JsonValue* more = arguments.Find(list); more != nullptr && more->kind == JsonKind::Array) {
    for (const JsonValue& item : more->items) {
      if (item.kind == JsonKind::String && !item.text.empty()) paths.push_back(ToolPath(item.text));
    }
  }
  return paths;
}

void BuildToolSources(const std::vector<std::string>& paths, SourceSet& set, const std::string& prefix) {
  std::string error;
  if (BuildSourceSet(paths, set, error)) return;
  // Code 3 is a folder without log files; any other failure is told as a path that cannot be
  // opened.
  if (ReportResultCode(error) == 3) {
    throw ToolError{prefix + "a folder contains no log files (searched two folder levels deep): " + error};
  }
  throw ToolError{prefix + "cannot open a path: it does not exist or is not readable for this account: " + error};
}

void ParseWindowArguments(const JsonValue& arguments, int64_t& start, int64_t& end) {
  start = std::numeric_limits<int64_t>::min();
  end = std::numeric_limits<int64_t>::max();
  if (!arguments.IsObject()) return;
  const std::string* since = StringMember(arguments, "since");
  if (since != nullptr) {
    // Uses Find, so a from of any type clashes with since. A to may still go with it.
    if (arguments.Find("from") != nullptr) throw ToolError{"since and from cannot be combined"};
    int64_t seconds = 0;
    if (!ParseDuration(*since, seconds)) throw ToolError{"since takes a length of time such as 15m, 2h or 7d"};
    // With 2h the window starts 7200 seconds before now.
    start = platform::NowUnix() - seconds;
  } else if (const std::string* from = StringMember(arguments, "from")) {
    if (!ParseTimeBound(*from, false, start)) {
      throw ToolError{"from takes a UTC time such as 2026-09-12T07:00, a date, or 07:00 for today"};
    }
  }
  if (const std::string* to = StringMember(arguments, "to")) {
    if (!ParseTimeBound(*to, true, end)) {
      throw ToolError{"to takes a UTC time such as 2026-09-12T07:20, a date, or 07:20 for today"};
    }
  }
  // Compared only when both sides are set; equal bounds pass.
  if (start != std::numeric_limits<int64_t>::min() && end != std::numeric_limits<int64_t>::max() && start > end) {
    throw ToolError{"from is after to"};
  }
}

JsonValue StripSeries(const JsonValue& value) {
  if (value.kind == JsonKind::Object) {
    JsonValue copy = JsonValue::Object();
    copy.members.reserve(value.members.size());
    for (const JsonMember& member : value.members) copy.members.push_back({member.key, StripSeries(member.value)});
    return copy;
  }
  if (value.kind == JsonKind::Array) {
    // The size test comes first, so items[0] is not read from an empty array. Only the first item
    // decides: 60 numbers become a note, while 60 objects stay and are walked one by one for
    // series inside them.
    if (value.items.size() > kSeriesItems &&
        (value.items[0].kind == JsonKind::Number || value.items[0].kind == JsonKind::Array)) {
      return TextValue("omitted: " + std::to_string(value.items.size()) +
                       " values, use tarv_timeseries or includeSeries");
    }
    JsonValue copy = JsonValue::Array();
    copy.items.reserve(value.items.size());
    for (const JsonValue& item : value.items) copy.items.push_back(StripSeries(item));
    return copy;
  }
  return value;
}

JsonValue SeriesFilter(bool includeSeries, const JsonValue& value) {
  return includeSeries ? value : StripSeries(value);
}

JsonValue ReportSourceInfo(const JsonValue& report) {
  JsonValue info = JsonValue::Object();
  if (const JsonValue* sources = report.Find("sources");
      sources != nullptr && sources->kind == JsonKind::Array && !sources->items.empty()) {
    // Describes the first source only, also when the report covers several.
    CopyMember(info, "path", &sources->items[0]);
    CopyMember(info, "bytes", &sources->items[0]);
  }
  // Without a period the answer has no from and to, but it still names the time zone.
  if (const JsonValue* period = FindReportAnalysis(report, "inventory", "period");
      period != nullptr && period->IsObject()) {
    CopyMember(info, "from", period);
    CopyMember(info, "to", period);
  }
  JsonObjectSet(info, "timezone", TextValue("UTC"));
  return info;
}

}  // namespace tarv
