/*
 * Judges a text offered as a setting's value and answers with "" or a "bad." code, writing
 * nothing. ValidateSetting trims the text, lets a blank one pass and sends the rest through
 * CheckKind, CheckControls and, for the search query setting, QueryError; the first code found
 * wins. Paths, files and kept agent keys are looked up at the moment of the call, so a value that
 * passes now can be refused later.
 */
#include <algorithm>
#include <string>

#include "config/agent_address.h"
#include "config/agent_lines.h"
#include "config/settings.h"
#include "config/ssh_target.h"
#include "core/text.h"
#include "logs/query/query.h"
#include "platform/files/files.h"

namespace tarv {
namespace {

bool StartsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

std::string CheckPort(const std::string& v) {
  uint32_t port = 0;
  // The range is fixed here and does not come from the row. ParseDigits takes up to 9 digits, so
  // "65536" parses and is refused by the range.
  return ParseDigits(v, port) && port >= 1 && port <= 65535 ? "" : "bad.port";
}

std::string CheckNumber(const SettingDef& def, const std::string& v) {
  uint32_t value = 0;
  if (!ParseDigits(v, value)) return "bad.number";
  // The number is unsigned and the bounds are signed; in 64 bits both keep their value, while a
  // plain comparison would turn a negative bound into a huge one.
  bool inRange = static_cast<int64_t>(value) >= def.low && static_cast<int64_t>(value) <= def.high;
  return inRange ? "" : "bad.range";
}

std::string CheckUrl(const std::string& v) {
  if (!StartsWithIgnoringAsciiCase(v, "http://") && !StartsWithIgnoringAsciiCase(v, "https://"))
    return "bad.url";
  // The length counts the scheme: 8 characters for https leave at least 4 for the rest, 7 for http
  // leave 5.
  if (v.size() < 12 || v.find(' ') != std::string::npos) return "bad.url";
  return UrlHoldsUserInfo(v) ? "bad.urlUser" : "";
}

std::string CheckSecret(const std::string& v) {
  if (v.size() < 12) return "bad.keyShort";
  return v.find(' ') == std::string::npos ? "" : "bad.keySpace";
}

std::string CheckPathLine(const std::string& line) {
  std::string path = line;
  size_t equals = line.find('=');
  // An '=' before the first slash ends a name: "web=C:\logs" has '=' at 3 and the slash at 6, so
  // the path is "C:\logs". In "C:\a=b" the slash at 2 comes first and the whole line is the path.
  // Without a slash npos exceeds the position, so "a=b" gives "b".
  if (equals != std::string::npos && line.find_first_of("\\/") > equals) {
    if (equals == 0) return "bad.pathName";
    path = line.substr(equals + 1);
  }
  if (path.empty()) return "bad.path";
  if (IsSshUrl(path)) {
    SshTarget target;
    return ParseSshUrl(path, target) ? "" : "bad.sshPath";
  }
  platform::FileInfo info;
  return platform::GetFileInfo(path, info) && info.isDirectory ? "" : "bad.pathMissing";
}

std::string CheckAgentLine(const std::string& line) {
  size_t space = line.find(' ');
  if (space == std::string::npos) return "bad.agent";
  std::string address = line.substr(0, space);
  if (!IsAgentAddress(address)) return "bad.agentAddress";
  std::string key = TrimSpaces(line.substr(space + 1));
  // "set" stands for the key already kept for that address, so that a listing
  // can be sent back unchanged.
  if (key == kKeptKeyWord && !KeptAgentKey(address).empty()) return "";
  return key.size() >= 12 ? "" : "bad.agentKey";
}

std::string CheckChoice(const SettingDef& def, const std::string& v) {
  std::string_view choices = def.choices != nullptr ? def.choices : "";
  size_t at = 0;
  // The last piece has no comma: for "raw,cef" its end becomes 7, at becomes 8 and the loop stops.
  // A match ignores case, and WriteValue later stores the text as typed.
  while (at <= choices.size()) {
    size_t comma = choices.find(',', at);
    if (comma == std::string_view::npos) comma = choices.size();
    if (EqualsIgnoringAsciiCase(choices.substr(at, comma - at), v)) return "";
    at = comma + 1;
  }
  return "bad.choice";
}

std::string CheckForward(const std::string& v) {
  if (!StartsWith(v, "udp://") && !StartsWith(v, "tcp://")) return "bad.forward";
  std::string rest = v.substr(6);
  return !rest.empty() && IsHostPort(rest, true) ? "" : "bad.forward";
}

std::string CheckFile(const std::string& v) {
  platform::FileInfo info;
  if (!platform::GetFileInfo(v, info)) return "bad.fileMissing";
  return info.isDirectory ? "bad.notAFile" : "";
}

// The first failing line decides.
template <typename Check>
std::string CheckLines(const std::string& v, Check check) {
  for (const std::string& line : SplitLines(v)) {
    if (std::string code = check(line); !code.empty()) return code;
  }
  return "";
}

// A value shown in a listing or on a terminal holds no control character,
// nor a mark that reorders the line; the kinds of several lines keep their
// line breaks.
std::string CheckControls(const SettingDef& def, const std::string& v) {
  if (def.kind != SettingKind::Paths && def.kind != SettingKind::Agents)
    return HasControlCharacter(v) ? "bad.control" : "";
  // SplitLines trims, so the carriage return of a CRLF line end is gone before a line is checked.
  return CheckLines(v, [](const std::string& line) { return HasControlCharacter(line) ? "bad.control" : ""; });
}

// The lines an agent forwards are chosen by a search query: one that cannot
// be parsed is refused when it is saved, not when the agent starts.
bool IsQuerySetting(const SettingDef& def) { return std::string_view(def.name) == "agent.forward-what"; }

std::string QueryError(const std::string& v) {
  Query query;
  std::string error;
  // An empty answer means the query parsed, so a failed parse has to leave words in error for
  // ValidateSetting to notice it.
  return ParseQuery(v, query, error) ? std::string() : error;
}

std::string CheckKind(const SettingDef& def, const std::string& v) {
  // There is no default case: a new kind without its own case would reach the last return and
  // pass.
  switch (def.kind) {
    case SettingKind::Port:
      return CheckPort(v);
    case SettingKind::Number:
      return CheckNumber(def, v);
    case SettingKind::Switch: {
      bool on = false;
      return ParseSwitch(v, on) ? "" : "bad.switch";
    }
    case SettingKind::Url:
      return CheckUrl(v);
    case SettingKind::HostPort:
      return IsHostPort(v, false) ? "" : "bad.hostPort";
    case SettingKind::Secret:
      return CheckSecret(v);
    case SettingKind::Paths:
      return CheckLines(v, CheckPathLine);
    case SettingKind::Agents:
      return CheckLines(v, CheckAgentLine);
    case SettingKind::Text:
      return v.size() <= 2000 ? "" : "bad.long";
    case SettingKind::Choice:
      return CheckChoice(def, v);
    case SettingKind::Forward:
      return CheckForward(v);
    case SettingKind::File:
      return CheckFile(v);
  }
  return "";
}

}  // namespace

bool UrlHoldsUserInfo(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  // The search stops at the path, query or fragment, so an '@' further on does not count:
  // "u:pw@host/x" is searched up to 9 and holds one, "host/a@b" up to 4 and holds none.
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  return url.substr(start, end - start).find('@') != std::string_view::npos;
}

std::string ValidateSetting(const SettingDef& def, const std::string& value) {
  std::string v = TrimSpaces(value);
  if (v.empty()) return "";
  std::string code = CheckKind(def, v);
  // The kind is judged first, so its code wins over "bad.control"; the query is parsed last, after
  // the length limit of Text has held.
  if (code.empty()) code = CheckControls(def, v);
  if (code.empty() && IsQuerySetting(def) && !QueryError(v).empty()) code = "bad.query";
  return code;
}

std::string SettingErrorDetail(const SettingDef& def, const std::string& value) {
  return ValidateSetting(def, value) == "bad.query" ? QueryError(TrimSpaces(value)) : std::string();
}

}  // namespace tarv
