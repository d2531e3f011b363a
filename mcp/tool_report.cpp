/*
 * Answers the report tool as a list of contents, one chapter, the whole report, plain text, a CSV
 * table or a new HTML file. ToolReport hands html to WriteHtmlReport, which checks permission and
 * target before it asks for a report. For the other forms ShownParts picks the chapters to request
 * and the branches of ToolReport then read them, so both must judge format and chapter alike. A
 * failure leaves as a ToolError.
 */
#include <algorithm>
#include <utility>

#include "core/text.h"
#include "mcp/mcp_server.h"
#include "mcp/tool_error.h"
#include "mcp/tool_json.h"
#include "mcp/tool_sources.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "report/report_lookup.h"
#include "report/service/report_page.h"
#include "report/texts/csv_table.h"
#include "report/texts/english_texts.h"
#include "report/texts/text_report.h"

namespace tarv {
namespace {

// Compares in lower case, so Report.HTML passes as well.
bool EndsWithHtml(const std::string& path) {
  const std::string lower = ToLowerAscii(path);
  return lower.ends_with(".html") || lower.ends_with(".htm");
}

// Cuts a report down to its summary and, for each chapter, the analyses with their status and
// reason. In the report the analyses are an object keyed by id; here each key becomes the id of an
// array entry. Missing chapters or analyses give an empty array, not a missing member.
JsonValue Contents(const JsonValue& report) {
  JsonValue out = JsonValue::Object();
  CopyMember(out, "summary", &report);
  JsonValue chapters = JsonValue::Array();
  if (const JsonValue* list = report.Find("chapters"); list != nullptr && list->kind == JsonKind::Array) {
    for (const JsonValue& chapter : list->items) {
      JsonValue entry = JsonValue::Object();
      CopyMember(entry, "id", &chapter);
      CopyMember(entry, "number", &chapter);
      JsonValue analyses = JsonValue::Array();
      if (const JsonValue* members = chapter.Find("analyses"); members != nullptr && members->IsObject()) {
        for (const JsonMember& member : members->members) {
          JsonValue analysis = JsonValue::Object();
          JsonObjectSet(analysis, "id", TextValue(member.key));
          CopyMember(analysis, "status", &member.value);
          CopyMember(analysis, "reason", &member.value);
          analyses.items.push_back(std::move(analysis));
        }
      }
      JsonObjectSet(entry, "analyses", std::move(analyses));
      chapters.items.push_back(std::move(entry));
    }
  }
  JsonObjectSet(out, "chapters", std::move(chapters));
  return out;
}

// The CSV table asked for; the advice when none is.
std::string TableArgument(const JsonValue& arguments) {
  const std::string* given = StringMember(arguments, "table");
  // An empty name counts as not given. ShownParts and ToolReport both come here, so the chapters
  // requested fit the table written.
  return given != nullptr && !given->empty() ? *given : "advice";
}

// The chapters a call shows: the contents, "all" and HTML every one.
ReportParts ShownParts(const JsonValue& arguments) {
  // Format is tested before chapter, as in ToolReport: a chapter given along with text or csv has
  // no effect.
  const std::string* format = StringMember(arguments, "format");
  if (format != nullptr && *format == "text") return TextReportParts();
  if (format != nullptr && *format == "csv") return CsvTableParts(TableArgument(arguments));
  const std::string* chapter = StringMember(arguments, "chapter");
  if (chapter == nullptr || *chapter == "contents" || *chapter == "all") return ReportParts();
  // The name is not checked here; ToolReport refuses one that FindChapter does not know. The value
  // "advice" also comes this way, though ToolReport reads it from the top level of the report.
  return ChapterParts({*chapter});
}

}  // namespace

void McpServer::ToolReport(JsonValue& out, const JsonValue& arguments) {
  const std::string* format = StringMember(arguments, "format");
  // Leaves before a report is made, because WriteHtmlReport requests its own once the target is
  // accepted.
  if (format != nullptr && *format == "html") {
    WriteHtmlReport(out, arguments);
    return;
  }
  // The report is shared and const: held keeps it alive while the branches below copy from it.
  const std::shared_ptr<const JsonValue> held = GetReport(arguments, ShownParts(arguments));
  const JsonValue& report = *held;
  out = JsonValue::Object();
  JsonObjectSet(out, "source", ReportSourceInfo(report));
  if (format != nullptr && *format == "text") {
    JsonObjectSet(out, "text", TextValue(WriteTextReport(report, texts_)));
    return;
  }
  if (format != nullptr && *format == "csv") {
    const std::string table = TableArgument(arguments);
    char separator = ',';
    // A separator that is missing or not a string leaves the comma; an empty string is refused.
    // Tab may come as the word or as the character itself.
    if (const std::string* text = StringMember(arguments, "separator")) {
      if (*text == ";") {
        separator = ';';
      } else if (*text == "tab" || *text == "\t") {
        separator = '\t';
      } else if (*text != ",") {
        throw ToolError{"separator takes a comma, a semicolon or tab"};
      }
    }
    std::string csv;
    std::string error;
    if (!WriteCsvTable(report, table, texts_, csv, error, separator)) throw ToolError{error};
    JsonObjectSet(out, "table", TextValue(table));
    JsonObjectSet(out, "csv", TextValue(csv));
    return;
  }
  const std::string* given = StringMember(arguments, "chapter");
  const std::string chapter = given != nullptr ? *given : "contents";
  const JsonValue* include = arguments.Find("includeSeries");
  // Only a JSON true counts. The string "true" or the number 1 leaves long series stripped.
  const bool includeSeries = include != nullptr && include->kind == JsonKind::Bool && include->boolean;
  if (chapter == "all") {
    JsonObjectSet(out, "report", SeriesFilter(includeSeries, report));
  } else if (chapter == "advice") {
    JsonValue advice = JsonValue::Array();
    if (const JsonValue* items = report.Find("advice"); items != nullptr && items->kind == JsonKind::Array) {
      for (const JsonValue& item : items->items) advice.items.push_back(RenderAdvice(texts_, item));
    }
    JsonObjectSet(out, "advice", std::move(advice));
  } else if (chapter == "contents") {
    // Moved over one by one, because out already holds source and must keep it.
    for (JsonMember& member : Contents(report).members) out.members.push_back(std::move(member));
  } else {
    const JsonValue* found = FindChapter(report, chapter);
    if (found == nullptr) throw ToolError{"unknown chapter: " + chapter};
    JsonObjectSet(out, "chapter", SeriesFilter(includeSeries, *found));
  }
}

// Puts the report as JSON in place of the marker in the page template and stores the result under
// a new name. The answer holds the path and size, not the page. The checks on the target come
// first, so a bad name does not cost an analysis.
void McpServer::WriteHtmlReport(JsonValue& out, const JsonValue& arguments) {
  if (!options_->allowWrite) {
    throw ToolError{
        "writing files is off: start the server with tarv --mcp --allow-write to let tarv_report write an HTML "
        "report"};
  }
  const std::string* target = StringMember(arguments, "out");
  if (target == nullptr) throw ToolError{"out is required for format html: the full path of a new .html file"};
  const std::string path = *target;
  if (HoldsControlByte(path)) throw ToolError{"out holds a control character"};
  if (!EndsWithHtml(path)) throw ToolError{"out must end in .html"};
  platform::FileInfo info;
  // A link at the name counts as taken, also one that points nowhere.
  if (platform::GetFileInfo(path, info, false)) throw ToolError{"out already exists; choose a new file name"};
  const std::string json = JsonToText(*GetReport(arguments, ReportParts()));
  const std::string& page = options_->reportPage;
  const size_t marker = page.find(kReportMarker);
  // Without the marker there is no place for the data. Only its first occurrence is replaced.
  if (page.empty() || marker == std::string::npos) throw ToolError{"the report page is missing from this build"};
  std::string filled;
  // The two script tags take 58 characters, so 64 leaves room for them and the text is built
  // without growing again.
  filled.reserve(page.size() + json.size() + 64);
  filled.append(page, 0, marker);
  filled += "<script id=\"tarv-report\" type=\"application/json\">";
  filled += json;
  filled += "</script>";
  filled.append(page, marker + kReportMarker.size());
  // Created new, never through a link: a file that appeared meanwhile is
  // left alone, and a failed write leaves nothing behind.
  bool opened = false;
  // The check for an existing name above gives the clearer message, but this call decides, since a
  // file can appear while the report is made. The opened flag tells a file that could not be
  // created from one that could not be filled.
  if (!platform::CreateNewFile(path, filled, 0644, nullptr, &opened)) {
    throw ToolError{(opened ? "cannot write " : "cannot create ") + path};
  }
  out = JsonValue::Object();
  JsonObjectSet(out, "written", TextValue(path));
  JsonObjectSet(out, "bytes", JsonValue(static_cast<uint64_t>(filled.size())));
}

}  // namespace tarv
