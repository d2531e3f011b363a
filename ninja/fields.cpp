/*
 * Turns the parsed report of one machine into its field values. The figures are read first, the
 * summary line is made from them, and the advice is rendered once for both the plain findings and
 * the HTML report. The HTML comes last because it shows the figures and the summary line again.
 * Parts absent from the report leave defaults or drop their rows instead of failing the record.
 */
#include <cstdio>

#include "core/json_fields.h"
#include "ninja/ninja_fields.h"
#include "report/report_lookup.h"
#include "report/texts/english_texts.h"

namespace tarv {
namespace {

constexpr size_t kSlowestPageRows = 10;

double NumberOf(const JsonValue* value) { return value == nullptr ? 0 : JsonNumberValue(*value, 0); }

// A missing summary and a missing member both reach Int32Field as null, so callers need no check
// of their own.
int32_t Count(const JsonValue* summary, const char* name) {
  return Int32Field(summary == nullptr ? nullptr : summary->Find(name));
}

std::string Percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", value);
  return text;
}

// Changes only the bytes a to z, so the bytes of multi-byte UTF-8 characters stay as they are.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Each finding takes one line, such as "WARNING  Title", and a second one indented by four blanks
// when it has an action. A finding without a title shows its code. An empty list gives "No
// findings.", so the field is never blank.
std::string FindingsText(const std::vector<JsonValue>& rendered) {
  std::string findings;
  bool any = false;
  for (const JsonValue& item : rendered) {
    if (any) findings += '\n';
    any = true;
    findings += UpperAscii(JsonValue::StringOr(item.Find("severity"))) + "  ";
    if (const JsonValue* title = item.Find("title")) {
      findings += JsonValue::StringOr(title);
    } else {
      findings += JsonValue::StringOr(item.Find("code"));
    }
    const std::string action = JsonValue::StringOr(item.Find("do"));
    if (!action.empty()) findings += "\n    " + action;
  }
  return any ? findings : "No findings.";
}

// The machine name and the summary are plain text, so they are escaped here.
std::string Heading(const NinjaFields& fields) {
  return "<p>" + HtmlEscape(fields.machine + ": " + fields.summary) + "</p>";
}

// HtmlTable takes cells as finished HTML. Text from the report or the store therefore goes through
// HtmlOf or HtmlEscape on its way into a cell; the numbers and fixed words made here need no
// escaping.
std::string HtmlReport(const NinjaFields& fields, const JsonValue& report, const JsonValue* keyNumbers,
                       const std::vector<JsonValue>& rendered) {
  std::string html = Heading(fields);
  std::vector<std::vector<std::string>> keys = {{"Requests", std::to_string(fields.requests)},
                                                {"Server errors", Percent(fields.serverErrorPercent)}};
  if (const JsonValue* clientErrors = keyNumbers == nullptr ? nullptr : keyNumbers->Find("errorShare4xx")) {
    // The report holds a share of 1, the table shows a percentage: 0.0312 becomes "3.12%".
    keys.push_back({"Client errors", Percent(NumberOf(clientErrors) * 100)});
  }
  keys.push_back(fields.hasResponseTimes ? std::vector<std::string>{"Response time p95", std::to_string(fields.p95Ms) + " ms"}
                                         : std::vector<std::string>{"Response times", "none in these logs"});
  const JsonValue* period = FindReportAnalysis(report, "inventory", "period");
  if (period != nullptr && period->Find("from") != nullptr) {
    keys.push_back({"Period (UTC)", HtmlOf(period->Find("from")) + " - " + HtmlOf(period->Find("to"))});
  }
  if (fields.wholeFileSummaries != 0) {
    keys.push_back({"Summaries partly outside the window", std::to_string(fields.wholeFileSummaries)});
  }
  if (!fields.sites.empty()) keys.push_back({"Sites", HtmlEscape(fields.sites)});
  HtmlTable(html, "Key numbers", {"", ""}, keys);

  std::vector<std::vector<std::string>> findings;
  for (const JsonValue& item : rendered) {
    findings.push_back({HtmlOf(item.Find("severity")), HtmlOf(item.Find("title")), HtmlOf(item.Find("do"))});
  }
  HtmlTable(html, "Findings", {"Severity", "Finding", "What to do"}, findings);

  std::vector<std::vector<std::string>> pages;
  const JsonValue* slowest = FindReportAnalysis(report, "performance", "slowestPages");
  // Anything but an object with an array of items leaves the rows empty, and HtmlTable then writes
  // no table at all.
  const JsonValue* items = slowest != nullptr && slowest->IsObject() ? slowest->Find("items") : nullptr;
  if (items != nullptr && items->kind == JsonKind::Array) {
    // Takes the first rows in the order of the report; nothing is sorted here.
    for (size_t i = 0; i < items->items.size() && i < kSlowestPageRows; ++i) {
      const JsonValue& page = items->items[i];
      pages.push_back({HtmlOf(page.Find("url")), HtmlOf(page.Find("requests")), HtmlOf(page.Find("p95Ms")),
                       HtmlOf(page.Find("errors5xx"))});
    }
  }
  HtmlTable(html, "Slowest pages", {"URL", "Requests", "p95 ms", "Server errors"}, pages);
  // The size is that of the whole fragment in bytes. A fragment that is too long is replaced, not
  // cut, as a cut could fall inside a tag or leave the table open.
  if (html.size() > kNinjaReportBytes) {
    html = Heading(fields) + "<p>The full report is too large for this field.</p>";
  }
  return html;
}

}  // namespace

// Gives, for example, "1200 requests, server errors 0.25%, p95 340 ms, findings 1 critical, 2
// warning, 0 info". A note follows when summaries reach beyond the window, because not all their
// figures are limited to it.
std::string SummaryLine(const NinjaFields& fields, int32_t critical, int32_t warning, int32_t info) {
  // Logs without a time taken have no percentile: a "p95 0 ms" would read as
  // fast answers.
  char timing[48] = "no response times";
  if (fields.hasResponseTimes) {
    // A 64-bit number takes at most 20 characters, so this text needs no more than 27 of the 48.
    std::snprintf(timing, sizeof timing, "p95 %lld ms", static_cast<long long>(fields.p95Ms));
  }
  char line[256];
  std::snprintf(line, sizeof line, "%llu %s, server errors %.2f%%, %s, findings %d critical, %d warning, %d info",
                static_cast<unsigned long long>(fields.requests), fields.requests == 1 ? "request" : "requests",
                fields.serverErrorPercent, timing, critical, warning, info);
  // The note is added to a std::string, so the size of the line buffer does not limit it.
  if (fields.wholeFileSummaries == 0) return line;
  if (fields.wholeFileSummaries == 1) {
    return std::string(line) +
           " (1 summary partly outside the window: its time series, requests, status classes and error-log lines "
           "follow the window; its other figures cover the whole file)";
  }
  return std::string(line) + " (" + std::to_string(fields.wholeFileSummaries) +
         " summaries partly outside the window: their time series, requests, status classes and error-log lines "
         "follow the window; their other figures cover the whole files)";
}

// Must name each chapter that FindReportAnalysis is asked for in this code. A chapter read but not
// listed here may be absent from the report, and its values would silently stay at their defaults.
ReportParts NinjaFieldsParts() { return ChapterParts({"inventory", "overview", "performance"}); }

NinjaFields NinjaFieldsOfReport(const std::string& machine, const std::vector<std::string>& sites,
                                const JsonValue& report, const JsonValue& texts) {
  NinjaFields fields;
  fields.machine = machine;
  for (const std::string& site : sites) fields.sites += (fields.sites.empty() ? "" : ", ") + site;
  const JsonValue* summary = report.Find("summary");
  fields.requests = UInt64Field(summary == nullptr ? nullptr : summary->Find("requests"));
  const JsonValue* keyNumbers = FindReportAnalysis(report, "overview", "keyNumbers");
  if (keyNumbers != nullptr) {
    // Without this share the percentage stays 0.
    if (const JsonValue* share = keyNumbers->Find("errorShare5xx"))
      fields.serverErrorPercent = NumberOf(share) * 100;
    const JsonValue* response = keyNumbers->Find("responseMs");
    // The presence of p95 decides, not its value: a measured 0 ms still counts as a response time.
    if (response != nullptr && response->IsObject() && response->Find("p95") != nullptr) {
      fields.p95Ms = Int64Field(response->Find("p95"));
      fields.hasResponseTimes = true;
    }
  }
  if (const JsonValue* lines = FindReportAnalysis(report, "inventory", "lines")) {
    fields.wholeFileSummaries = UInt64Field(lines->Find("wholeFileSummaries"));
  }
  // Needs the figures above already set, and must itself be set before HtmlReport, whose heading
  // repeats it.
  fields.summary =
      SummaryLine(fields, Count(summary, "critical"), Count(summary, "warning"), Count(summary, "info"));
  std::vector<JsonValue> rendered;
  if (const JsonValue* advice = report.Find("advice"); advice != nullptr && advice->kind == JsonKind::Array) {
    for (const JsonValue& item : advice->items) rendered.push_back(RenderAdvice(texts, item));
  }
  fields.findings = FindingsText(rendered);
  fields.report = HtmlReport(fields, report, keyNumbers, rendered);
  return fields;
}

}  // namespace tarv
