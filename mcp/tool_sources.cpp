#include "mcp/tool_sources.h"

#include <charconv>
#include <limits>

#include "core/text.h"
#include "logs/query.h"
#include "mcp/tool_error.h"
#include "mcp/tool_json.h"
#include "platform/clock.h"
#include "report/report_lookup.h"
#include "report/service/report_service.h"

namespace tarv {
namespace {

constexpr size_t kSeriesItems = 48;
constexpr int64_t kMaxSinceNumber = 315360000;

// Digits and one lower-case unit, as seconds; false for anything else.
bool ParseSince(std::string_view text, int64_t& seconds) {
  if (text.size() < 2) return false;
  int64_t unit = 0;
  switch (text.back()) {
    case 'd': unit = 86400; break;
    case 'h': unit = 3600; break;
    case 'm': unit = 60; break;
    case 's': unit = 1; break;
    default: return false;
  }
  const std::string_view digits = text.substr(0, text.size() - 1);
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  int64_t number = 0;
  const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (problem != std::errc() || end != digits.data() + digits.size()) return false;
  if (number < 1 || number > kMaxSinceNumber) return false;
  seconds = number * unit;
  return true;
}

}  // namespace

std::vector<std::string> PathsArgument(const JsonValue& arguments, std::string_view single, std::string_view list) {
  std::vector<std::string> paths;
  if (const std::string* path = StringMember(arguments, single); path != nullptr && !path->empty()) {
    paths.push_back(FullPath(*path));
  }
  if (const JsonValue* more = arguments.Find(list); more != nullptr && more->kind == JsonKind::Array) {
    for (const JsonValue& item : more->items) {
      if (item.kind == JsonKind::String && !item.text.empty()) paths.push_back(FullPath(item.text));
    }
  }
  return paths;
}

void BuildToolSources(const std::vector<std::string>& paths, SourceSet& set, const std::string& prefix) {
  std::string error;
  if (BuildSourceSet(paths, set, error)) return;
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
    if (arguments.Find("from") != nullptr) throw ToolError{"since and from cannot be combined"};
    int64_t seconds = 0;
    if (!ParseSince(*since, seconds)) throw ToolError{"since takes a length of time such as 15m, 2h or 7d"};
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
    CopyMember(info, "path", &sources->items[0]);
    CopyMember(info, "bytes", &sources->items[0]);
  }
  if (const JsonValue* period = FindReportAnalysis(report, "inventory", "period");
      period != nullptr && period->IsObject()) {
    CopyMember(info, "from", period);
    CopyMember(info, "to", period);
  }
  JsonObjectSet(info, "timezone", TextValue("UTC"));
  return info;
}

}  // namespace tarv
