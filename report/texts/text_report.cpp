/*
 * Writes a finished JSON report as plain text for a terminal. WriteTextReport calls the Append
 * functions in the order of the page, and each adds its lines to the same string, reading the
 * report without changing it. Absent members are tolerated throughout: Member passes null along
 * and ScalarText turns it into an empty string, which also serves as the test for leaving out a
 * note. The finished text goes through VisibleText once, at the end.
 */
#include "report/texts/text_report.h"

#include <cstdio>
#include <cstdlib>

#include "core/text.h"
#include "report/report_lookup.h"
#include "report/texts/english_texts.h"

namespace tarv {
namespace {

// Lets lookups be chained without a check at every level: a null object gives a null member.
const JsonValue* Member(const JsonValue* object, std::string_view key) {
  return object == nullptr ? nullptr : object->Find(key);
}

void AppendPeriod(const JsonValue& report, std::string& out) {
  const JsonValue* period = FindReportAnalysis(report, "inventory", "period");
  const JsonValue* from = Member(period, "from");
  // The start time alone decides; without it there is no period to show.
  if (from == nullptr) {
    out += "Period:   no valid lines\n";
    return;
  }
  out += "Period:   " + ShortUtcTime(from) + " to " + ShortUtcTime(Member(period, "to")) + " UTC\n";
}

// Either end may be missing, in which case only the other is printed. Without a window in the
// options the line is left out.
void AppendWindow(const JsonValue& report, std::string& out) {
  const JsonValue* window = Member(report.Find("options"), "window");
  if (window == nullptr) return;
  out += "Window:  ";
  if (const JsonValue* from = window->Find("from")) out += " from " + ShortUtcTime(from);
  if (const JsonValue* to = window->Find("to")) out += " to " + ShortUtcTime(to);
  out += " UTC\n";
}

// What an agent left out of its summaries, as stamped too far from its clock.
void AppendFarDays(const JsonValue* lines, std::string_view key, std::string_view what, std::string& out) {
  const std::string count = ScalarText(Member(lines, key));
  // The presence of the member decides, not its value: a stored 0 would still print the note.
  if (count.empty()) return;
  out += "Note:     " + count + " " + std::string(what) +
         " left out: stamped more than a day ahead of the agent's clock, or further back than its days kept and a "
         "year\n";
}

// Under a window, a summary that reaches outside it gives its day series,
// requests and status classes for the window and its other figures for its
// whole file.
void AppendWholeFiles(const JsonValue& report, std::string& out) {
  const JsonValue* lines = FindReportAnalysis(report, "inventory", "lines");
  AppendFarDays(lines, "farDayRequests", "requests", out);
  AppendFarDays(lines, "farDayErrorLines", "HTTP.sys error-log lines", out);
  const std::string unknown = ScalarText(Member(lines, "unknownLeftOut"));
  if (!unknown.empty()) {
    out += "Note:     " + unknown +
           " requests left out of the window, reason unknown: a summary of an earlier build counts them in no day\n";
  }
  const std::string later = ScalarText(Member(lines, "afterNow"));
  if (!later.empty()) {
    out += "Note:     " + later +
           " requests stamped after the report's moment are left out of the window: a clock is wrong, the server's "
           "or this machine's\n";
  }
  const std::string days = ScalarText(Member(lines, "daysLeftOut"));
  if (!days.empty()) {
    out += "Note:     oldest days of the summaries left out of the time series, not of the totals: " + days +
           "; their requests: " + ScalarText(Member(lines, "daysLeftOutRequests")) +
           " (a report shows the minutes of a year of each summary's days, and of a day for every 512 bytes of "
           "summary beyond)\n";
    // The breakdown per file is optional and follows the totals it belongs to.
    const JsonValue* files = Member(lines, "daysLeftOutFiles");
    if (files != nullptr) {
      for (const JsonValue& file : files->items) {
        out += "          " + ScalarText(Member(&file, "machine")) + " " + ScalarText(Member(&file, "file")) + ": " +
               ScalarText(Member(&file, "days")) + " days, " + ScalarText(Member(&file, "requests")) + " requests\n";
      }
    }
  }
  const std::string count = ScalarText(Member(lines, "wholeFileSummaries"));
  // The lines after this explain how summaries were cut by the window, so they are printed only
  // when some reach outside it. Notes that do not depend on this belong above.
  if (count.empty()) return;
  out += "Note:     " + count +
         " summaries reach outside the window: requests, status classes, error-log lines and time series follow the window; "
         "findings and tables marked \"whole files\" cover their whole files\n";
  const JsonValue* minutes = Member(lines, "summaryMinutes");
  if (minutes == nullptr) return;
  out += "Note:     the summaries it cuts are cut at whole minutes:";
  if (const JsonValue* from = minutes->Find("from")) out += " from " + ScalarText(from);
  if (const JsonValue* to = minutes->Find("to")) out += " to " + ScalarText(to);
  out += '\n';
}

void AppendRequests(const JsonValue& report, std::string& out) {
  out += "Requests: " + ScalarText(Member(report.Find("summary"), "requests"));
  const JsonValue* overview = FindChapter(report, "overview");
  const JsonValue* analyses = Member(overview, "analyses");
  // The type is checked before the lookup, so a chapter without usable analyses still leaves the
  // line with its request count.
  const JsonValue* numbers = analyses != nullptr && analyses->IsObject() ? analyses->Find("keyNumbers") : nullptr;
  if (numbers != nullptr) {
    if (const JsonValue* share = numbers->Find("errorShare5xx")) out += ", server errors " + PercentText(share);
    if (const JsonValue* share = numbers->Find("errorShare4xx")) out += ", client errors " + PercentText(share);
    const JsonValue* times = numbers->Find("responseMs");
    // The presence of p95 stands for both percentiles; without it neither is printed.
    if (times != nullptr && times->IsObject() && times->Find("p95") != nullptr) {
      out += ", response time p50 " + ScalarText(times->Find("p50")) + " ms, p95 " + ScalarText(times->Find("p95")) +
             " ms";
    }
  }
  out += '\n';
}

void AppendAdvice(const JsonValue& report, const JsonValue& texts, std::string& out) {
  const JsonValue* advice = report.Find("advice");
  if (advice == nullptr || advice->kind != JsonKind::Array || advice->items.empty()) {
    out += "\nNo findings.\n";
    return;
  }
  out += '\n';
  for (const JsonValue& item : advice->items) {
    // Rendered one item at a time into a copy that must live for the whole loop body, since the
    // pointers below point into it.
    const JsonValue rendered = RenderAdvice(texts, item);
    const JsonValue* severity = rendered.Find("severity");
    std::string word = severity != nullptr && severity->kind == JsonKind::String ? severity->text : "";
    for (char& c : word) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Nine columns and the blank after them make ten, the same as the indent of the action line:
    // "CRITICAL" gets one blank of padding, "INFO" five.
    if (word.size() < 9) word.resize(9, ' ');
    const JsonValue* title = rendered.Find("title");
    // An item whose code has no title in the texts shows the bare code, so a finding is never
    // dropped for want of a text.
    const JsonValue* headline = title != nullptr ? title : rendered.Find("code");
    out += word + " " + (headline != nullptr && headline->kind == JsonKind::String ? headline->text : "") + "\n";
    const JsonValue* action = rendered.Find("do");
    if (action != nullptr && action->kind == JsonKind::String && !action->text.empty()) {
      out += "          " + action->text + "\n";
    }
  }
}

// Files that could not be read come before any figure: the figures are of
// the others alone.
void AppendNotRead(const JsonValue& report, const JsonValue& texts, std::string& out) {
  const JsonValue* summary = report.Find("summary");
  const std::string files = ScalarText(Member(summary, "filesNotRead"));
  if (files.empty()) return;
  // The reason is stored as a short key and worded by the texts; if they have no entry for it, the
  // sentence goes without a reason.
  const JsonValue* reason = texts.Find("e.reason." + ScalarText(Member(summary, "notReadReason")));
  out += "NOT READ  " + files + (files == "1" ? " file" : " files") + " could not be read" +
         (reason != nullptr && reason->kind == JsonKind::String ? ": " + reason->text : "") +
         "; the figures below are of the others\n";
}

}  // namespace

// The stored text of a number or string, unchanged. Null, booleans, arrays and objects all give an
// empty string, which callers take to mean absent.
std::string ScalarText(const JsonValue* value) {
  if (value == nullptr || (value->kind != JsonKind::Number && value->kind != JsonKind::String)) return "";
  return value->text;
}

// Keeps the first 16 characters, the date with hours and minutes, and puts a blank over the
// separator at position 10: "YYYY-MM-DDThh:mm:ss" becomes "YYYY-MM-DD hh:mm". Shorter text is
// returned as it is, which also keeps that write in range. No time zone is converted.
std::string ShortUtcTime(const JsonValue* value) {
  if (value == nullptr || value->kind != JsonKind::String) return "";
  if (value->text.size() < 16) return value->text;
  std::string text = value->text.substr(0, 16);
  text[10] = ' ';
  return text;
}

// Takes a fraction, not a percentage: 0.0512 gives "5.12%". A missing or non-numeric value shows
// as "0.00%", so callers that want to leave it out must check first.
std::string PercentText(const JsonValue* value) {
  const double share = value != nullptr && value->kind == JsonKind::Number ? std::strtod(value->text.c_str(), nullptr) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", share * 100.0);
  return text;
}

// Names the two chapters that the Append functions look into; one that starts reading another
// chapter needs it added here.
ReportParts TextReportParts() { return ChapterParts({"inventory", "overview"}); }

std::string WriteTextReport(const JsonValue& report, const JsonValue& texts) {
  const JsonValue* sources = report.Find("sources");
  // The heading names only the first source, even when the report has several.
  const JsonValue* first = sources != nullptr && !sources->items.empty() ? &sources->items.front() : nullptr;
  std::string out = "Tarv " + ScalarText(Member(report.Find("tool"), "version")) + " report of " +
                    ScalarText(Member(first, "path")) + "\n";
  AppendNotRead(report, texts, out);
  AppendPeriod(report, out);
  AppendWindow(report, out);
  AppendRequests(report, out);
  AppendWholeFiles(report, out);
  // These counts come from the summary, while the list below is built from the advice array
  // itself.
  if (const JsonValue* summary = report.Find("summary")) {
    out += "Findings: " + ScalarText(summary->Find("critical")) + " critical, " + ScalarText(summary->Find("warning")) +
           " warning, " + ScalarText(summary->Find("info")) + " info\n";
  }
  AppendAdvice(report, texts, out);
  // Headlines and paths carry values from the logs: their control
  // characters would drive the terminal that shows this text.
  return VisibleText(out, "\t\n");
}

}  // namespace tarv
