/*
 * Picks the method for a tool name and holds the tools that answer from a report: overview,
 * advice, top lists, time series, inventory and changes. These ask GetReport for the chapters they
 * need, keep the shared report in held, and copy parts of it into out after a source member. The
 * chapters requested must cover the lookups that follow, or an analysis can be missing. Two tables
 * tie list and metric names to their place in the report.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "mcp/mcp_server.h"
#include "mcp/tool_error.h"
#include "mcp/tool_json.h"
#include "mcp/tool_sources.h"
#include "report/report_lookup.h"
#include "report/texts/english_texts.h"

namespace tarv {
namespace {

// Ties a value of the list argument to its rows: the chapter, the analysis in it and the array
// member of that analysis. Entries can share an analysis: serverErrorUrls and clientErrorUrls both
// read errors.perUrl but take different arrays.
struct TopList {
  std::string_view name;
  std::string_view chapter;
  std::string_view analysis;
  std::string_view rows;
};

// The size is written out: an extra row does not compile until it is raised, and a size too large
// leaves entries with empty names. The order here is the order in the message for an unknown list.
constexpr std::array<TopList, 18> kTopLists = {{
    {"slowestPages", "performance", "slowestPages", "items"},
    {"timeHogs", "performance", "timeHogs", "items"},
    {"serverErrorUrls", "errors", "perUrl", "serverErrors"},
    {"clientErrorUrls", "errors", "perUrl", "clientErrors"},
    {"statusCodes", "errors", "statusCodes", "items"},
    {"clients", "clients", "topClients", "items"},
    {"subnets", "clients", "topClients", "subnets"},
    {"bots", "clients", "bots", "items"},
    {"referrers", "origin", "referrers", "items"},
    {"landingPages", "origin", "landingPages", "items"},
    {"brokenLinks", "errors", "brokenLinks", "items"},
    {"endpoints", "applications", "endpoints", "items"},
    {"fileTypes", "applications", "fileTypes", "items"},
    {"attackUrls", "security", "attackPatterns", "urls"},
    {"attackClients", "security", "attackPatterns", "clients"},
    {"scanners", "security", "scanners", "items"},
    {"secrets", "security", "secrets", "items"},
    {"cardNumberUrls", "security", "cardNumbers", "items"},
}};

// Ties a metric name to a series of minute values, found in each day of the chapter's overTime
// analysis. The percentiles take the worst minute because adding them up gives no meaningful time;
// counts and bytes can be added.
struct Metric {
  std::string_view name;
  std::string_view chapter;
  std::string_view series;
  std::string_view unit;
  bool worst;  // the largest minute per bucket instead of the sum
};

constexpr std::array<Metric, 8> kMetrics = {{
    {"requests", "traffic", "requests", "requests", false},
    {"errors4xx", "traffic", "errors4xx", "requests", false},
    {"errors5xx", "traffic", "errors5xx", "requests", false},
    {"p50Ms", "performance", "p50Ms", "ms", true},
    {"p95Ms", "performance", "p95Ms", "ms", true},
    {"p99Ms", "performance", "p99Ms", "ms", true},
    {"bytesOut", "bandwidth", "bytesOutPerMinute", "bytes", false},
    {"bytesIn", "bandwidth", "bytesInPerMinute", "bytes", false},
}};

// Must stay in ascending order, since ToolTimeseries takes the first size that fits.
constexpr std::array<int64_t, 11> kBucketSizes = {1, 5, 10, 15, 30, 60, 120, 240, 360, 720, 1440};
// A full day of 1440 minutes fits exactly with buckets of 15: 1440 / 15 = 96.
constexpr int64_t kMaxPoints = 96;

// Anything but critical and warning ranks 0, like info. An item with an unknown severity therefore
// shows at the lowest level and drops out from warning upwards.
int SeverityLevel(const JsonValue* severity) {
  const std::string text = JsonValue::StringOr(severity);
  return text == "critical" ? 2 : text == "warning" ? 1 : 0;
}

// The advice items of the report that pass the filter, rendered.
template <typename Keep>
JsonValue RenderedAdvice(const JsonValue& report, const JsonValue& texts, Keep keep) {
  JsonValue list = JsonValue::Array();
  const JsonValue* advice = report.Find("advice");
  if (advice == nullptr || advice->kind != JsonKind::Array) return list;
  for (const JsonValue& item : advice->items) {
    if (keep(item)) list.items.push_back(RenderAdvice(texts, item));
  }
  return list;
}

uint64_t UnsignedItem(const JsonValue& item) {
  const double value = item.kind == JsonKind::Number ? JsonNumberValue(item, 0) : 0;
  // The negation also turns NaN into 0, along with negative numbers.
  if (!(value > 0)) return 0;
  // As a double this literal is 2 to the power of 64, the first value that does not fit, so the
  // cast below stays in range.
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

// One minute of one day. The minute is the position in that day's series, counted from midnight:
// 437 is 07:17.
struct SeriesRow {
  std::string date;
  int minute;
  uint64_t value;
};

}  // namespace

// The last branch has no test of its own: tarv_report and any name not listed go to ToolReport, so
// a new tool needs its branch before it.
void McpServer::DispatchTool(JsonValue& out, const std::string& name, const JsonValue& arguments) {
  if (name == "tarv_what_changed") {
    ToolWhatChanged(out, arguments);
  } else if (name == "tarv_search") {
    ToolSearch(out, arguments);
  } else if (name == "tarv_overview") {
    ToolOverview(out, arguments);
  } else if (name == "tarv_advice") {
    ToolAdvice(out, arguments);
  } else if (name == "tarv_top") {
    ToolTop(out, arguments);
  } else if (name == "tarv_timeseries") {
    ToolTimeseries(out, arguments);
  } else if (name == "tarv_inventory") {
    ToolInventory(out, arguments);
  } else if (name == "tarv_explain") {
    ToolExplain(out, arguments);
  } else if (name == "tarv_setup" || name == "tarv_settings") {
    // Both documents come from callbacks in the options, called anew for each request.
    const auto& document = name == "tarv_setup" ? options_->setupJson : options_->settingsJson;
    ParseToolJson(out, document ? document() : std::string());
  } else {
    ToolReport(out, arguments);
  }
}

void McpServer::ToolOverview(JsonValue& out, const JsonValue& arguments) {
  const std::shared_ptr<const JsonValue> held = GetReport(arguments, ChapterParts({"overview"}));
  const JsonValue& report = *held;
  out = JsonValue::Object();
  JsonObjectSet(out, "source", ReportSourceInfo(report));
  CopyMember(out, "summary", &report);
  if (const JsonValue* chapter = FindChapter(report, "overview")) {
    // A chapter skipped for want of valid lines has no analyses: its status
    // and reason say why.
    const JsonValue* analyses = chapter->Find("analyses");
    JsonObjectSet(out, "overview", StripSeries(analyses != nullptr ? *analyses : *chapter));
  }
  // Drops only items marked exactly info. One with a missing or unknown severity stays in, unlike
  // in ToolAdvice, where it ranks lowest.
  JsonObjectSet(out, "urgentAdvice", RenderedAdvice(report, texts_, [](const JsonValue& item) {
                  const JsonValue* severity = item.Find("severity");
                  return !(severity != nullptr && severity->kind == JsonKind::String && severity->text == "info");
                }));
}

void McpServer::ToolAdvice(JsonValue& out, const JsonValue& arguments) {
  // No chapter is named, because summary and advice lie at the top level of the report. GetReport
  // adds the inventory that source needs.
  const std::shared_ptr<const JsonValue> held = GetReport(arguments, ChapterParts({}));
  const JsonValue& report = *held;
  std::string minimum = "info";
  if (const std::string* given = StringMember(arguments, "minSeverity")) {
    // Checked here because SeverityLevel would take a misspelt word for info and let the whole
    // list through.
    if (*given != "info" && *given != "warning" && *given != "critical") {
      throw ToolError{"minSeverity must be info, warning or critical"};
    }
    minimum = *given;
  }
  const JsonValue minimumText = TextValue(minimum);
  // The argument and the items go through the same ranking: warning gives 1, so items of rank 1
  // and 2 pass and info with 0 does not.
  const int level = SeverityLevel(&minimumText);
  out = JsonValue::Object();
  JsonObjectSet(out, "source", ReportSourceInfo(report));
  CopyMember(out, "summary", &report);
  JsonObjectSet(out, "advice", RenderedAdvice(report, texts_, [level](const JsonValue& item) {
                  return SeverityLevel(item.Find("severity")) >= level;
                }));
}

void McpServer::ToolTop(JsonValue& out, const JsonValue& arguments) {
  const std::string* listName = StringMember(arguments, "list");
  if (listName == nullptr) throw ToolError{"list is required"};
  const auto list = std::find_if(kTopLists.begin(), kTopLists.end(),
                                 [&](const TopList& entry) { return entry.name == *listName; });
  if (list == kTopLists.end()) {
    std::string known;
    // The names come from the table, so the message stays in step with it.
    for (const TopList& entry : kTopLists) known += (known.empty() ? "" : ", ") + std::string(entry.name);
    throw ToolError{"unknown list: " + *listName + "; the lists are " + known};
  }
  int64_t limit = 10;
  // Refused before GetReport, so a bad limit does not cost an analysis.
  if (const JsonValue* given = arguments.Find("limit"); given != nullptr && !WholeNumberIn(*given, 1, 100, limit)) {
    throw ToolError{"limit must be between 1 and 100"};
  }
  const std::shared_ptr<const JsonValue> held = GetReport(arguments, ChapterParts({list->chapter}));
  const JsonValue& report = *held;
  out = JsonValue::Object();
  JsonObjectSet(out, "source", ReportSourceInfo(report));
  JsonObjectSet(out, "list", TextValue(*listName));
  JsonObjectSet(out, "analysis", TextValue(std::string(list->chapter) + "." + std::string(list->analysis)));
  const JsonValue* analysis = FindReportAnalysis(report, list->chapter, list->analysis);
  if (analysis == nullptr) throw ToolError{"this analysis is not in the report"};
  // A skipped analysis is an answer, not an error. The members copied say why it was skipped, and
  // CopyMember passes over those it does not have.
  if (const std::string* status = StringMember(*analysis, "status"); status != nullptr && *status == "skipped") {
    JsonObjectSet(out, "status", TextValue("skipped"));
    for (const char* member : {"reason", "field", "minDays", "haveDays"}) CopyMember(out, member, analysis);
    return;
  }
  JsonObjectSet(out, "status", TextValue("ok"));
  JsonValue items = JsonValue::Array();
  if (const JsonValue* rows = analysis->Find(list->rows); rows != nullptr && rows->kind == JsonKind::Array) {
    // Clamped so that the range stays inside the rows: a limit of 10 on 7 rows copies 7. A missing
    // array leaves items empty with status ok.
    const size_t count = std::min(rows->items.size(), static_cast<size_t>(limit));
    items.items.assign(rows->items.begin(), rows->items.begin() + static_cast<std::ptrdiff_t>(count));
  }
  JsonObjectSet(out, "items", std::move(items));
  CopyMember(out, "notes", analysis);
  // Under a window, rows that cover their whole files say so.
  CopyMember(out, "wholeFile", analysis);
}

// Lays the days of a series end to end as one row per minute, cuts quiet minutes off both ends,
// and joins the rest into buckets of equal length. The bucket size is the caller's, or the
// smallest from the table that keeps the answer within kMaxPoints.
void McpServer::ToolTimeseries(JsonValue& out, const JsonValue& arguments) {
  const std::string* metricName = StringMember(arguments, "metric");
  if (metricName == nullptr) throw ToolError{"metric is required"};
  const auto metric = std::find_if(kMetrics.begin(), kMetrics.end(),
                                   [&](const Metric& entry) { return entry.name == *metricName; });
  if (metric == kMetrics.end()) throw ToolError{"unknown metric: " + *metricName};
  // Traffic's requests cut every metric to the minutes that had them.
  const std::shared_ptr<const JsonValue> held = GetReport(arguments, ChapterParts({metric->chapter, "traffic"}));
  const JsonValue& report = *held;
  out = JsonValue::Object();
  JsonObjectSet(out, "source", ReportSourceInfo(report));
  JsonObjectSet(out, "metric", TextValue(*metricName));
  const JsonValue* analysis = FindReportAnalysis(report, metric->chapter, "overTime");
  if (analysis == nullptr) throw ToolError{"this analysis is not in the report"};
  if (const std::string* status = StringMember(*analysis, "status"); status != nullptr && *status == "skipped") {
    JsonObjectSet(out, "status", TextValue("skipped"));
    CopyMember(out, "reason", analysis);
    CopyMember(out, "field", analysis);
    return;
  }
  std::vector<SeriesRow> rows;
  if (const JsonValue* days = analysis->Find("days"); days != nullptr && days->kind == JsonKind::Array) {
    for (const JsonValue& day : days->items) {
      const JsonValue* series = day.Find(metric->series);
      // A day without this series adds no rows, which the size comparison below has to catch.
      if (series == nullptr) continue;
      const std::string date = JsonValue::StringOr(day.Find("date"));
      for (size_t i = 0; i < series->items.size(); ++i) {
        rows.push_back({date, static_cast<int>(i), UnsignedItem(series->items[i])});
      }
    }
  }
  // Also keeps rows.size() - 1 below from wrapping around on an empty list.
  if (rows.empty()) throw ToolError{"no values for " + *metricName + " in this log"};

  // Every metric is cut to the minutes that had requests.
  size_t first = 0;
  size_t last = rows.size() - 1;
  if (const JsonValue* traffic = FindReportAnalysis(report, "traffic", "overTime")) {
    if (const JsonValue* days = traffic->Find("days"); days != nullptr && days->kind == JsonKind::Array) {
      // Laid end to end in the same way as rows, so that one index means the same minute in both.
      std::vector<uint64_t> counts;
      for (const JsonValue& day : days->items) {
        if (const JsonValue* requests = day.Find("requests")) {
          for (const JsonValue& item : requests->items) counts.push_back(UnsignedItem(item));
        }
      }
      // With different lengths the indexes would not line up, so nothing is cut and the whole
      // range stays.
      if (counts.size() == rows.size()) {
        // Counts of 0 0 5 0 3 0 give first 2 and last 4; the quiet minute in between stays. When
        // all are 0, first passes last and the answer has no points.
        first = 0;
        while (first < counts.size() && counts[first] == 0) ++first;
        while (last > first && counts[last] == 0) --last;
      }
    }
  }
  int64_t bucket = 0;
  if (const JsonValue* given = arguments.Find("bucketMinutes")) {
    const double number = JsonNumberValue(*given, -1);
    // Sizes outside the table are accepted and a fraction is dropped: 7.9 gives 7. At least 1 is
    // needed, or the loop over the buckets would not advance.
    if (!(number >= 1 && number <= 1440)) throw ToolError{"bucketMinutes must be between 1 and 1440"};
    bucket = static_cast<int64_t>(number);
  } else {
    const int64_t n = first <= last ? static_cast<int64_t>(last - first + 1) : 0;
    // Stays when no size fits, that is beyond 96 days; the answer then has more than 96 points.
    bucket = 1440;
    for (int64_t candidate : kBucketSizes) {
      // Rounds up, so that a last, shorter bucket counts too. For 600 minutes, 1 gives 600 points
      // and 5 gives 120, both too many; 10 gives 60 and is taken.
      if ((n + candidate - 1) / candidate <= kMaxPoints) {
        bucket = candidate;
        break;
      }
    }
  }
  JsonValue points = JsonValue::Array();
  // Buckets count from the first minute kept, not from the full hour: a start at 07:03 with 10
  // minutes goes on at 07:13. One that runs past midnight carries the date of its first minute.
  for (size_t s = first; s <= last && s < rows.size(); s += static_cast<size_t>(bucket)) {
    // The last bucket can be shorter: with rows 0 to 24 and a size of 10, it covers 20 to 24.
    const size_t end = std::min(s + static_cast<size_t>(bucket) - 1, last);
    uint64_t value = 0;
    // Minutes of 120, 340 and 90 give 340 for a percentile and 550 for a count.
    for (size_t i = s; i <= end; ++i) value = metric->worst ? std::max(value, rows[i].value) : value + rows[i].value;
    char time[32];
    std::snprintf(time, sizeof time, "%sT%02d:%02d:00Z", rows[s].date.c_str(), rows[s].minute / 60,
                  rows[s].minute % 60);
    JsonValue point = JsonValue::Array();
    point.items.push_back(TextValue(time));
    point.items.emplace_back(value);
    points.items.push_back(std::move(point));
  }
  JsonObjectSet(out, "status", TextValue("ok"));
  JsonObjectSet(out, "unit", TextValue(metric->unit));
  JsonObjectSet(out, "bucketMinutes", JsonValue(static_cast<uint64_t>(bucket)));
  // Tells the reader how to take the values: a p95Ms point is the worst single minute, not the
  // percentile of the whole bucket.
  JsonObjectSet(out, "aggregation", TextValue(metric->worst ? "worstMinuteInBucket" : "sumPerBucket"));
  JsonObjectSet(out, "pointFormat", TextValue("[bucket start UTC, value]"));
  JsonObjectSet(out, "points", std::move(points));
}

void McpServer::ToolInventory(JsonValue& out, const JsonValue& arguments) {
  // The skipped list names the analyses of every chapter.
  const std::shared_ptr<const JsonValue> held = GetReport(arguments, ReportParts());
  const JsonValue& report = *held;
  out = JsonValue::Object();
  JsonObjectSet(out, "source", ReportSourceInfo(report));
  if (const JsonValue* chapter = FindChapter(report, "inventory")) {
    // Copied in full, without StripSeries.
    if (const JsonValue* analyses = chapter->Find("analyses")) JsonObjectSet(out, "inventory", *analyses);
  }
  if (const JsonValue* skipped = report.Find("skipped")) JsonObjectSet(out, "skippedAnalyses", *skipped);
}

void McpServer::ToolWhatChanged(JsonValue& out, const JsonValue& arguments) {
  // Tested before GetReport, which accepts a request without comparison paths and would not stop
  // here.
  if (PathsArgument(arguments, "compare", "comparePaths").empty()) {
    throw ToolError{
        "compare is required: the log file or folder of the period to compare with (or comparePaths: a list of "
        "them)"};
  }
  const std::shared_ptr<const JsonValue> held =
      GetReport(arguments, ChapterParts({"overview", "performance", "errors", "applications"}));
  const JsonValue& report = *held;
  out = JsonValue::Object();
  JsonObjectSet(out, "source", ReportSourceInfo(report));
  // Parts that the report does not have are left out of the answer without an error.
  if (const JsonValue* previous = FindReportAnalysis(report, "overview", "previousPeriod")) {
    JsonObjectSet(out, "previousPeriod", *previous);
  }
  if (const JsonValue* questions = FindReportAnalysis(report, "overview", "fiveQuestions")) {
    CopyMember(out, "whatChanged", questions);
  }
  // Chapter and analysis. The analysis name alone becomes the member name in the answer, so two
  // chapters cannot both bring one of the same name.
  constexpr std::pair<std::string_view, std::string_view> kChanges[] = {{"performance", "regressions"},
                                                                        {"errors", "newErrors"},
                                                                        {"applications", "newEndpoints"},
                                                                        {"applications", "unusedEndpoints"}};
  for (const auto& [chapter, name] : kChanges) {
    if (const JsonValue* analysis = FindReportAnalysis(report, chapter, name)) {
      JsonObjectSet(out, std::string(name), StripSeries(*analysis));
    }
  }
  // Chosen by the prefix of the code, whatever the severity.
  JsonObjectSet(out, "changeAdvice", RenderedAdvice(report, texts_, [](const JsonValue& item) {
                  return JsonValue::StringOr(item.Find("code")).starts_with("change.");
                }));
}

}  // namespace tarv
