/*
 * Turns one named list of a report into CSV text. WriteCsvTable resolves the name to row objects,
 * and Render flattens each into pairs of column and cell and lines them up under the union of
 * their columns. Rows are held as pointers, into the report or into a local list of rendered
 * objects, so both must stay in place until Render returns. Text is quoted while a row is
 * flattened, so Render copies cells as they are. ListTables walks the same report to tell which
 * names can be asked for.
 */
#include "report/texts/csv_table.h"

#include <algorithm>

#include "core/text.h"
#include "report/report_lookup.h"
#include "report/texts/english_texts.h"

namespace tarv {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Elements joined by single blanks; an empty element adds nothing.
std::string JoinArray(const JsonValue& array) {
  std::string joined;
  for (const JsonValue& element : array.items) {
    // A number's text is taken as it stands in the document, so the array 1, true, null, "a"
    // becomes "1 true a".
    const std::string text = element.kind == JsonKind::Bool ? (element.boolean ? "true" : "false")
                             : element.kind == JsonKind::Null ? ""
                                                              : element.text;
    if (text.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  return joined;
}

bool FlattensToColumn(const JsonValue& array) {
  // A list of more than 48 values, or one with an object or array in it, gets no column at all. An
  // empty list passes and becomes an empty quoted cell.
  if (array.items.size() > 48) return false;
  for (const JsonValue& element : array.items) {
    if (element.kind == JsonKind::Object || element.kind == JsonKind::Array) return false;
  }
  return true;
}

uint64_t ElementCount(const JsonValue* value) {
  return value != nullptr && value->kind == JsonKind::Array ? value->items.size() : 0;
}

bool IsSkipped(const JsonValue& analysis) {
  const JsonValue* status = analysis.Find("status");
  return status != nullptr && status->kind == JsonKind::String && status->text == "skipped";
}

void AddObjectRows(const JsonValue& array, std::vector<const JsonValue*>& rows) {
  for (const JsonValue& element : array.items) {
    if (element.IsObject()) rows.push_back(&element);
  }
}

// A list of plain values (names, numbers) is a table of one column, "value":
// each value becomes a row of its own.
bool AddValueRows(const JsonValue& array, std::vector<JsonValue>& rendered) {
  // The whole list is checked before a row is made, so false leaves rendered empty and the caller
  // can turn to the object rows instead. An empty list passes and gives no rows.
  for (const JsonValue& element : array.items) {
    if (element.IsObject() || element.kind == JsonKind::Array) return false;
  }
  rendered.reserve(array.items.size());
  for (const JsonValue& element : array.items) {
    JsonValue row = JsonValue::Object();
    JsonObjectSet(row, "value", element);
    rendered.push_back(std::move(row));
  }
  return true;
}

// Whether an analysis of the window names its list `member` among those that
// cover whole files.
bool NamedWholeFile(const JsonValue& analysis, std::string_view member) {
  const JsonValue* named = analysis.Find("wholeFileMembers");
  if (named == nullptr) return false;
  return std::any_of(named->items.begin(), named->items.end(), [member](const JsonValue& name) {
    return name.kind == JsonKind::String && name.text == member;
  });
}

// wholeFile: the rows come from an analysis, or a list of one, that covers
// whole files, which each row then says in a column of that name.
std::string Render(const std::vector<const JsonValue*>& rows, char separator, bool wholeFile) {
  std::vector<Pairs> flat(rows.size());
  std::vector<std::string> columns;
  for (size_t i = 0; i < rows.size(); ++i) {
    FlattenJson(*rows[i], "", flat[i], 0);
    const bool marked = std::any_of(flat[i].begin(), flat[i].end(), [](const auto& p) { return p.first == "wholeFile"; });
    // A row with a wholeFile member of its own keeps that value; a second pair would be ignored,
    // as Render takes the first match.
    if (wholeFile && !marked) flat[i].emplace_back("wholeFile", "true");
    for (const auto& pair : flat[i]) {
      bool known = false;
      // Columns stand in the order they are first met: a row with a and b followed by one with a
      // and c gives a, b, c.
      for (const std::string& column : columns) known = known || column == pair.first;
      if (!known) columns.push_back(pair.first);
    }
  }
  std::string out;
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c != 0) out += separator;
    out += CsvCell(columns[c]);
  }
  // Without rows there are no columns either, and the whole output is this one line end.
  out += "\r\n";
  for (const Pairs& row : flat) {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c != 0) out += separator;
      // A row that lacks the column leaves its cell empty between the separators, which keeps
      // later cells under their headings.
      for (const auto& pair : row) {
        if (pair.first == columns[c]) {
          out += pair.second;
          break;
        }
      }
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace

std::string CsvCell(std::string_view text) {
  std::string cell = "\"";
  if (!text.empty()) {
    const char first = text.front();
    // The test looks at the raw first character, before escaping. A lone "-" stays as it is, while
    // the string "-5" becomes '-5 inside the quotes. JSON numbers do not pass through here, so
    // negative ones stay numbers.
    if (first == '=' || first == '+' || first == '@' || first == '\t' || first == '\r' ||
        (first == '-' && text.size() >= 2)) {
      cell += '\'';
    }
  }
  // Line ends and tabs stay inside the quotes; other control characters from
  // log values are shown as escapes, so that they cannot reach a terminal.
  for (const char c : VisibleText(text, "\t\r\n")) {
    // A quote inside a quoted cell is written twice: a"b becomes "a""b".
    if (c == '"') cell += '"';
    cell += c;
  }
  cell += '"';
  return cell;
}

void FlattenJson(const JsonValue& object, const std::string& prefix, Pairs& pairs, int32_t depth) {
  for (const JsonMember& member : object.members) {
    const std::string column = prefix + member.key;
    const JsonValue& value = member.value;
    switch (value.kind) {
      case JsonKind::Null: pairs.emplace_back(column, ""); break;
      case JsonKind::Bool: pairs.emplace_back(column, value.boolean ? "true" : "false"); break;
      case JsonKind::Number: pairs.emplace_back(column, value.text); break;
      case JsonKind::String: pairs.emplace_back(column, CsvCell(value.text)); break;
      case JsonKind::Array:
        if (FlattensToColumn(value)) pairs.emplace_back(column, CsvCell(JoinArray(value)));
        break;
      case JsonKind::Object:
        // Render starts at depth 0, so a value at a.b.c.d still gets its column, while an object
        // at that place is dropped with all it holds. An empty object gives no column.
        if (depth < 3) FlattenJson(value, column + ".", pairs, depth + 1);
        break;
    }
  }
}

std::vector<CsvTableInfo> ListTables(const JsonValue& report) {
  std::vector<CsvTableInfo> tables;
  if (const JsonValue* advice = report.Find("advice")) tables.push_back({"advice", ElementCount(advice)});
  if (const JsonValue* skipped = report.Find("skipped")) tables.push_back({"skipped", ElementCount(skipped)});
  const JsonValue* chapters = report.Find("chapters");
  if (chapters == nullptr) return tables;
  for (const JsonValue& chapter : chapters->items) {
    const JsonValue* id = chapter.Find("id");
    const JsonValue* analyses = chapter.Find("analyses");
    if (id == nullptr || analyses == nullptr) continue;
    const std::string chapterId = id->kind == JsonKind::String ? id->text : "";
    for (const JsonMember& analysis : analyses->members) {
      if (analysis.value.IsObject() && IsSkipped(analysis.value)) continue;
      const std::string name = chapterId + "." + analysis.key;
      const JsonValue* items = analysis.value.Find("items");
      // An analysis without an items array counts as one row because WriteCsvTable then writes the
      // analysis object itself as the row.
      tables.push_back({name, items != nullptr && items->kind == JsonKind::Array ? items->items.size() : 1});
      for (const JsonMember& member : analysis.value.members) {
        // The items are already listed under the analysis's own name.
        if (member.key == "items" || member.key == "lines") continue;
        const JsonValue& rows = member.value;
        // The first element decides for the whole list. Lists of plain values are not offered as
        // tables of their own; short ones appear as a column of the row that holds them.
        if (rows.kind == JsonKind::Array && !rows.items.empty() && rows.items.front().IsObject()) {
          tables.push_back({name + "." + member.key, rows.items.size()});
        }
      }
    }
  }
  return tables;
}

// Returns false in every case, so that a caller can set the message and fail in one statement.
bool UnknownTableError(std::string_view name, std::string& error) {
  error = "unknown table: " + std::string(name) + " (--tables lists the tables in this report)";
  return false;
}

ReportParts CsvTableParts(std::string_view name) {
  if (name == "skipped") return ReportParts();
  // The chapter is the text before the first dot, or the whole name when there is none.
  return ChapterParts({name.substr(0, name.find('.'))});
}

bool WriteCsvTable(const JsonValue& report, std::string_view name, const JsonValue& texts, std::string& output,
                   std::string& error, char separator) {
  if (name.empty()) name = "advice";
  std::vector<const JsonValue*> rows;
  // Owns the rows made here instead of found in the report. It must be filled completely before
  // pointers to its elements are taken, since growing would move them.
  std::vector<JsonValue> rendered;
  bool wholeFile = false;
  if (name == "advice" || name == "skipped") {
    const JsonValue* list = report.Find(name);
    if (list == nullptr || list->kind != JsonKind::Array) return UnknownTableError(name, error);
    if (name == "skipped") {
      for (const JsonValue& element : list->items) rows.push_back(&element);
    } else {
      rendered.reserve(list->items.size());
      for (const JsonValue& element : list->items) rendered.push_back(RenderAdvice(texts, element));
      for (const JsonValue& element : rendered) rows.push_back(&element);
    }
  } else {
    // For "web.errors.urls" the dots are at 3 and 10, which gives chapter "web", analysis "errors"
    // (6 characters from 4) and member "urls". Further dots stay in the member; "web.errors" has
    // none and means the analysis's items.
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return UnknownTableError(name, error);
    const size_t second = name.find('.', dot + 1);
    const std::string_view chapterId = name.substr(0, dot);
    const std::string_view analysisId =
        name.substr(dot + 1, second == std::string_view::npos ? std::string_view::npos : second - dot - 1);
    const std::string_view member = second == std::string_view::npos ? "" : name.substr(second + 1);
    const JsonValue* analysis = FindReportAnalysis(report, chapterId, analysisId);
    if (analysis == nullptr || !analysis->IsObject()) return UnknownTableError(name, error);
    // The mark may stand on the whole analysis or name single lists, so a table without a member
    // is looked up as "items".
    wholeFile = IsTrueMember(*analysis, "wholeFile") || NamedWholeFile(*analysis, member.empty() ? "items" : member);
    // A skipped analysis has no table, so the caller gets the recorded reason, with the field in
    // parentheses when there is one, instead of an unknown name.
    if (IsSkipped(*analysis)) {
      const JsonValue* reason = analysis->Find("reason");
      error = std::string(name) + " was skipped: " +
              (reason != nullptr && reason->kind == JsonKind::String ? reason->text : "");
      if (const JsonValue* field = analysis->Find("field")) {
        error += " (" + (field->kind == JsonKind::String ? field->text : std::string()) + ")";
      }
      return false;
    }
    if (member.empty()) {
      const JsonValue* items = analysis->Find("items");
      if (items != nullptr && items->kind == JsonKind::Array) {
        if (AddValueRows(*items, rendered)) {
          for (const JsonValue& row : rendered) rows.push_back(&row);
        } else {
          // Reached when the list holds at least one object or array; only its objects become
          // rows.
          AddObjectRows(*items, rows);
        }
      } else {
        rows.push_back(analysis);
      }
    } else {
      const JsonValue* array = analysis->Find(member);
      if (array == nullptr || array->kind != JsonKind::Array) return UnknownTableError(name, error);
      AddObjectRows(*array, rows);
    }
  }
  output = Render(rows, separator, wholeFile);
  return true;
}

}  // namespace tarv
