/*
 * Turns one logging event, a JSON object, into one line of W3C fields. EtwEventProperties reduces
 * the event to name and value pairs, and EtwW3cLine then goes through the wanted fields, using
 * EtwFieldOf to find the pair that belongs to each and PlusForBlanks to write its value. The
 * functions share only a constant table, so they need no lock.
 */
#include <string>

#include "core/json.h"
#include "core/text.h"
#include "forward/etw.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

struct MapEntry {
  std::string_view property;
  std::string_view field;
};

// The field names must be spelled exactly as in EtwDefaultFields, or the column shows "-". The
// date and time columns have no entry because EtwW3cLine fills them from the clock.
constexpr MapEntry kEtwFieldMap[] = {
    {"Method", "cs-method"},           {"UriStem", "cs-uri-stem"},
    {"UriQuery", "cs-uri-query"},      {"ServerPort", "s-port"},
    {"UserName", "cs-username"},       {"ClientIp", "c-ip"},
    {"UserAgent", "cs(User-Agent)"},   {"Referer", "cs(Referer)"},
    {"HostHeader", "cs-host"},         {"HttpStatus", "sc-status"},
    {"HttpSubStatus", "sc-substatus"}, {"Win32Status", "sc-win32-status"},
    {"BytesSent", "sc-bytes"},         {"BytesReceived", "cs-bytes"},
    {"TimeTaken", "time-taken"},       {"ServerIp", "s-ip"},
};

// Judges the number by its text: "200" passes, while "-1", "1.5" and "1e3" do not.
bool IsUnsignedWhole(std::string_view number) {
  if (number.empty()) return false;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string_view EtwFieldOf(std::string_view property) {
  for (const MapEntry& entry : kEtwFieldMap) {
    if (entry.property == property) return entry.field;
  }
  return {};
}

std::vector<std::string> EtwDefaultFields() {
  return {"date",         "time",     "s-ip",        "cs-method",    "cs-uri-stem",
          "cs-uri-query", "s-port",   "cs-username", "c-ip",         "cs(User-Agent)",
          "cs(Referer)",  "cs-host",  "sc-status",   "sc-substatus", "sc-win32-status",
          "sc-bytes",     "cs-bytes", "time-taken"};
}

std::string PlusForBlanks(std::string_view value) {
  if (value.empty()) return "-";
  std::string out(value);
  // Tabs and line ends count as blanks: a value never splits the line.
  for (char& c : out) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = '+';
  }
  return out;
}

EtwProperties EtwEventProperties(std::string_view event) {
  JsonValue parsed;
  std::string error;
  EtwProperties out;
  if (!ParseJson(event, parsed, error, false) || !parsed.IsObject()) return out;
  for (const JsonMember& member : parsed.members) {
    if (member.value.kind == JsonKind::String) {
      // A text ends at its first NUL, as the event's strings do.
      out.emplace_back(member.key, member.value.text.substr(0, member.value.text.find('\0')));
    } else if (member.value.kind == JsonKind::Number && IsUnsignedWhole(member.value.text) &&
               member.value.text.size() <= 20) {
      // The length limit is that of the largest uint64_t, 18446744073709551615, which has 20
      // digits. The digits are passed on as text and never converted.
      out.emplace_back(member.key, member.value.text);
    }
  }
  return out;
}

std::string EtwW3cLine(const EtwProperties& properties, const std::vector<std::string>& fields) {
  // The clock is read once for the line, so date and time cannot fall on different sides of
  // midnight.
  const std::string now = FormatUtcIso(platform::NowUnix());  // "2026-09-12T07:05:00Z"
  std::string line;
  for (const std::string& field : fields) {
    // Each field writes at least one character, "-" if nothing else, so the line is empty only
    // before the first field.
    if (!line.empty()) line += ' ';
    if (field == "date") {
      line += now.substr(0, 10);
    } else if (field == "time") {
      line += now.substr(11, 8);
    } else {
      std::string_view value;
      for (const auto& [name, text] : properties) {
        // The first property mapped to the field decides, even when its value is empty; a later
        // duplicate is not looked at.
        if (EtwFieldOf(name) == field) {
          value = text;
          break;
        }
      }
      line += PlusForBlanks(value);
    }
  }
  return line;
}

}  // namespace tarv::net
