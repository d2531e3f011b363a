/*
 * Turns one JSON object into a ReportSchedule and checks it in a second step. Parsing is lenient:
 * it fills fields over the struct's defaults and fails only when the item is no object or has no
 * name. Validation returns the code of the first broken rule, or an empty string, and the table
 * here turns codes into English sentences. Validation can touch the disk, since checking an out
 * folder may create it.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/names.h"
#include "core/text.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "schedules/schedules.h"

namespace tarv::net {
namespace {

struct CodeText {
  std::string_view code;
  std::string_view text;
};

// Holds the codes ValidateReport returns, and rep.outData, which it does not return itself.
constexpr CodeText kCodeTexts[] = {
    {"rep.noName", "every report needs a name, and it has to work as a file name"},
    {"rep.noSource", "needs a site or a path"},
    {"rep.control", "a path, site or out folder holds a control character"},
    {"rep.bothSources", "has both a site and a path; pick one"},
    {"rep.every", "every takes day, week, hour, or a length of time such as 15m"},
    {"rep.at", "at takes a time such as 06:00 (UTC)"},
    {"rep.on", "on takes a day such as monday"},
    {"rep.period", "period takes yesterday, today, lastWeek, or a length of time such as 7d"},
    {"rep.format", "format takes html, json, csv or text"},
    {"rep.table", "table belongs to format csv"},
    {"rep.keep", "keep takes 1 to 3650"},
    {"rep.out", "out is not a folder that can be written"},
    {"rep.outData", "out lies in the data folder; only the command line names other folders"},
};

// The text of a String member that is not empty; nullptr otherwise.
const std::string* NonEmptyString(const JsonValue& item, std::string_view key) {
  const JsonValue* value = item.Find(key);
  if (value == nullptr || value->kind != JsonKind::String || value->text.empty()) return nullptr;
  return &value->text;
}

// A member that is missing, empty or not a string leaves the field as it was, which keeps the
// default set by ParseReportSchedule.
void TakeNonEmpty(const JsonValue& item, std::string_view key, std::string& field) {
  if (const std::string* text = NonEmptyString(item, key)) field = *text;
}

// A number with its fraction dropped, narrowed so that every value outside
// 1..3650 stays outside it.
int32_t KeepOf(const JsonValue* value) {
  if (value == nullptr || value->kind != JsonKind::Number) return 30;
  // Truncation goes toward zero: 0.9 becomes 0 and is refused later, while 3650.7 becomes 3650 and
  // passes.
  double number = std::trunc(JsonNumberValue(*value, 30));
  if (std::isnan(number)) return 0;
  // Clamped before the cast, because converting a double outside the range of int32_t is
  // undefined; 1e12 becomes 2147483647, still above 3650.
  if (number > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (number < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(number);
}

// Takes an unsigned byte, so the bytes of UTF-8 letters, 128 and up, do not fall below 32 as
// negative chars would. The listed marks are those Windows forbids in file names.
bool BadNameByte(unsigned char c) {
  return c < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
         c == '>' || c == '|';
}

bool IsOneOf(const std::string& value, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (value == word) return true;
  }
  return false;
}

// A folder made here holds reports, analyses of whole logs: for the owner
// alone. One that exists keeps its rights.
bool OutFolderUsable(const std::string& out) {
  platform::FileInfo info;
  if (platform::GetFileInfo(out, info)) return info.isDirectory;
  return platform::KeepFolderPrivate(out, 0700);
}

}  // namespace

bool ParseReportSchedule(const JsonValue& item, ReportSchedule& out) {
  // Resetting first keeps a reused object from carrying over fields of an earlier item, also when
  // this one is refused.
  out = ReportSchedule{};
  if (!item.IsObject()) return false;
  out.name = JsonValue::StringOr(item.Find("name"));
  out.site = JsonValue::StringOr(item.Find("site"));
  // The single path goes ahead of the entries of the list, and both may be given together.
  if (const std::string* path = NonEmptyString(item, "path")) out.paths.push_back(*path);
  if (const JsonValue* paths = item.Find("paths"); paths != nullptr && paths->kind == JsonKind::Array) {
    for (const JsonValue& path : paths->items) {
      if (path.kind == JsonKind::String && !path.text.empty()) out.paths.push_back(path.text);
    }
  }
  TakeNonEmpty(item, "every", out.every);
  TakeNonEmpty(item, "at", out.at);
  TakeNonEmpty(item, "period", out.period);
  TakeNonEmpty(item, "format", out.format);
  out.on = JsonValue::StringOr(item.Find("on"));
  out.table = JsonValue::StringOr(item.Find("table"));
  TakeNonEmpty(item, "out", out.out);
  out.keep = KeepOf(item.Find("keep"));
  return !out.name.empty();
}

// The checks run in a fixed order and the first failure decides the code. The out folder comes
// last because its check may create it, which a schedule refused for another reason must not do.
std::string ValidateReport(const ReportSchedule& s) {
  // The name becomes a file name and is shown: the name rule holds for it.
  if (OnlyBlanks(s.name) || !NameFault(s.name).empty()) return "rep.noName";
  for (char c : s.name) {
    if (BadNameByte(static_cast<unsigned char>(c))) return "rep.noName";
  }
  if (s.site.empty() && s.paths.empty()) return "rep.noSource";
  if (!s.site.empty() && !s.paths.empty()) return "rep.bothSources";
  // C1 and the marks that reorder a line hide what a listing shows, as C0 does.
  if (HasControlCharacter(s.site) || HasControlCharacter(s.out) ||
      std::any_of(s.paths.begin(), s.paths.end(), [](const std::string& path) { return HasControlCharacter(path); })) {
    return "rep.control";
  }
  const bool calendar = s.every == "day" || s.every == "week";
  if (!calendar && s.every != "hour" && ParseScheduleDuration(s.every) == 0) return "rep.every";
  // NextRunTime adds this time without checking it: a -1 let through would put the run at
  // 23:59:59.
  if (calendar && ParseScheduleTime(s.at) < 0) return "rep.at";
  if (s.every == "week" && WeekdayIndex(s.on) < 0) return "rep.on";
  // An empty period is valid and leaves the report's window open at both ends.
  if (!s.period.empty() && !IsOneOf(s.period, {"today", "yesterday", "lastWeek"}) &&
      ParseScheduleDuration(s.period) == 0) {
    return "rep.period";
  }
  if (!IsOneOf(s.format, {"html", "json", "csv", "text"})) return "rep.format";
  if (!s.table.empty() && s.format != "csv") return "rep.table";
  if (s.keep < 1 || s.keep > 3650) return "rep.keep";
  if (!s.out.empty() && !OutFolderUsable(s.out)) return "rep.out";
  return "";
}

std::string ReportCodeText(std::string_view code) {
  for (const CodeText& entry : kCodeTexts) {
    if (entry.code == code) return std::string(entry.text);
  }
  // An unknown code is returned as it is, so the caller still has something to show.
  return std::string(code);
}

}  // namespace tarv::net
