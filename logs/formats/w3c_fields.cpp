/*
 * Maps W3C column names to field ids and turns a "#Fields:" line into a LineFormat.
 * ParseFieldsDirective splits the text at blanks, looks each name up through W3cFieldId and fills
 * two arrays that mirror each other, fieldColumn from field to column and columnField from column
 * to field. A hash of the trimmed text becomes the schema id, which SameFormat compares along with
 * the names.
 */
#include "logs/formats/w3c_fields.h"

#include "core/hash.h"
#include "core/text.h"

namespace tarv {
namespace {

// Lower-case names, FieldId 0 to 20 in order.
constexpr std::string_view kW3cNames[21] = {
    "date",           "time",         "s-sitename", "s-computername", "s-ip",         "cs-method",
    "cs-uri-stem",    "cs-uri-query", "s-port",     "cs-username",    "c-ip",         "cs-version",
    "cs(user-agent)", "cs(referer)",  "cs-host",    "sc-status",      "sc-substatus", "sc-win32-status",
    "sc-bytes",       "cs-bytes",     "time-taken",
};

// Indexed by FieldId like kW3cNames, with one entry more, so both must keep the order of the ids.
constexpr const char* kDisplayNames[kFieldCount] = {
    "date",           "time",         "s-sitename", "s-computername",  "s-ip",         "cs-method",
    "cs-uri-stem",    "cs-uri-query", "s-port",     "cs-username",     "c-ip",         "cs-version",
    "cs(User-Agent)", "cs(Referer)",  "cs-host",    "sc-status",       "sc-substatus", "sc-win32-status",
    "sc-bytes",       "cs-bytes",     "time-taken", "X-Forwarded-For",
};

// Whether `name` equals the lower-case `lower` with A-Z folded.
bool EqualsFolded(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (LowerAscii(name[i]) != lower[i]) return false;
  }
  return true;
}

bool ContainsFolded(std::string_view name, std::string_view lower) {
  // Adding to start rather than subtracting sizes keeps the unsigned test right when name is
  // shorter than lower.
  for (size_t start = 0; start + lower.size() <= name.size(); ++start) {
    if (EqualsFolded(name.substr(start, lower.size()), lower)) return true;
  }
  return false;
}

bool IsDirectiveSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The directive text that identifies a layout: trailing CR, blanks and tabs
// removed, then leading blanks and tabs.
std::string_view TrimDirective(std::string_view text) {
  while (!text.empty() && IsDirectiveSpace(text.back())) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

}  // namespace

bool IsFieldsDirective(std::string_view line) {
  if (!line.starts_with("#Fields:")) return false;
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.find('\r') == std::string_view::npos;
}

bool SameFormat(const LineFormat& a, const LineFormat& b) {
  // The schema id hashes the text as spaced, so the same names with different blanks between them
  // count as different formats.
  return a.schemaId == b.schemaId && a.columnNames == b.columnNames && a.ncsa == b.ncsa && a.json == b.json &&
         a.custom == b.custom;
}

int W3cFieldId(std::string_view name) {
  for (int id = 0; id < 21; ++id) {
    if (EqualsFolded(name, kW3cNames[id])) return id;
  }
  // This catches names such as "cs(X-Forwarded-For)"; 13 is the length of "forwarded-for".
  if (name.size() >= 13 && ContainsFolded(name, "forwarded-for")) return kFieldForwardedFor;
  if (EqualsFolded(name, "originalip") || EqualsFolded(name, "original-ip")) return kFieldForwardedFor;
  return -1;
}

const char* FieldName(int id) {
  // As unsigned, a negative id becomes a large index, so one comparison covers both ends.
  unsigned index = static_cast<unsigned>(id);
  return index < static_cast<unsigned>(kFieldCount) ? kDisplayNames[index] : "";
}

LineFormat ParseFieldsDirective(std::string_view line) {
  LineFormat format;
  std::string_view text = line.size() >= 8 ? line.substr(8) : std::string_view();
  size_t pos = 0;
  int32_t column = 0;
  while (true) {
    while (pos < text.size() && IsDirectiveSpace(text[pos])) ++pos;
    if (pos == text.size()) break;
    size_t end = pos;
    while (end < text.size() && !IsDirectiveSpace(text[end])) ++end;
    std::string_view token = text.substr(pos, end - pos);
    format.columnNames.emplace_back(token);
    int field = W3cFieldId(token);
    // For "date time date" the third column keeps its name but is not mapped, as fieldColumn
    // already holds 0 for date.
    if (field >= 0 && column < 128 && format.fieldColumn[field] == -1) {
      format.fieldColumn[field] = column;
      format.columnField[column] = static_cast<int8_t>(field);
      if (column > format.lastColumn) format.lastColumn = column;
    }
    // Unmapped columns count too, which keeps the indices in step with the columns of the data
    // lines.
    ++column;
    pos = end;
  }
  format.valid = format.fieldColumn[kFieldDate] >= 0 && format.fieldColumn[kFieldTime] >= 0 &&
                 format.fieldColumn[kFieldStatus] >= 0;
  // Trimmed first, so a trailing CR does not change the id.
  format.schemaId = HashBytes(TrimDirective(text));
  return format;
}

}  // namespace tarv
