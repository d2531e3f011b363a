/*
 * Keeps the fixed table of settings and the small parsers for their text. SettingsTable and
 * FindSetting hand out views into the table, which is constant and lives as long as the program,
 * so callers may keep the pointers. Validation accepts values with these parsers and WriteValue
 * reads the accepted text with them again, so a change to what they accept moves both together.
 */
#include <string>

#include "config/settings.h"
#include "core/host_port.h"
#include "core/text.h"

namespace tarv {
namespace {

using K = SettingKind;
using S = SettingScope;

// Names must be lower case, since FindSetting folds the name it is given and not the row.
// GetSettingValue uses the default for ports, numbers and switches only. Other code compares
// "Token", "AlertWebhook" and "agent.forward-what" literally, so renaming those changes how the
// rows are handled.
constexpr SettingDef kSettings[] = {
    {"page-port", "PagePort", K::Port, S::Machine, 7668, 1, 65535, true, nullptr},
    {"server-port", "ServerPort", K::Port, S::Machine, 7788, 1, 65535, true, nullptr},
    {"tls", "Tls", K::Switch, S::Machine, 1, 0, 1, true, nullptr},
    {"mask", "MaskSensitive", K::Switch, S::Machine, 0, 0, 1, false, nullptr},
    {"remote-config", "RemoteConfig", K::Switch, S::Machine, 0, 0, 1, false, nullptr},
    {"key", "Token", K::Secret, S::Machine, 0, 0, 0, true, nullptr},
    {"agent.paths", "AgentPaths", K::Paths, S::Agent, 0, 0, 0, true, nullptr},
    {"agent.read-iis", "AgentReadIis", K::Switch, S::Agent, 1, 0, 1, true, nullptr},
    {"agent.interval", "AgentInterval", K::Number, S::Agent, 60, 5, 86400, true, nullptr},
    {"agent.keep-days", "AgentKeepDays", K::Number, S::Agent, 7, 1, 3650, true, nullptr},
    {"agent.cpu", "AgentCpuPercent", K::Number, S::Agent, 10, 0, 100, true, nullptr},
    {"agent.server-url", "AgentServerUrl", K::Url, S::Agent, 0, 0, 0, true, nullptr},
    {"agent.server-key", "AgentServerKey", K::Secret, S::Agent, 0, 0, 0, true, nullptr},
    {"agent.forward", "ForwardTo", K::Forward, S::Agent, 0, 0, 0, true, nullptr},
    {"agent.forward-what", "ForwardWhat", K::Text, S::Agent, 0, 0, 0, true, nullptr},
    {"agent.forward-format", "ForwardFormat", K::Choice, S::Agent, 0, 0, 0, true, "raw,cef"},
    {"agent.ssh-key", "SshKeyFile", K::File, S::Agent, 0, 0, 0, true, nullptr},
    {"agent.ssh-known-hosts", "SshKnownHosts", K::File, S::Agent, 0, 0, 0, true, nullptr},
    {"server.agents", "Agents", K::Agents, S::Server, 0, 0, 0, true, nullptr},
    {"server.interval", "PullInterval", K::Number, S::Server, 60, 5, 86400, true, nullptr},
    {"server.keep-days", "ClusterKeepDays", K::Number, S::Server, 7, 1, 3650, true, nullptr},
    {"server.machine-mib", "ClusterMachineMib", K::Number, S::Server, 20480, 1, 16777216, true, nullptr},
    {"alerts.event-log", "AlertEventLog", K::Switch, S::Alerts, 1, 0, 1, true, nullptr},
    {"alerts.webhook", "AlertWebhook", K::Url, S::Alerts, 0, 0, 0, true, nullptr},
    {"alerts.syslog", "AlertSyslog", K::HostPort, S::Alerts, 0, 0, 0, true, nullptr},
};

}  // namespace

std::span<const SettingDef> SettingsTable() { return kSettings; }

const char* SettingKindWord(SettingKind kind) {
  // The words stand in the order of the enum, whose value is the index; a new kind goes at the
  // same place in both. A negative value turns into a huge index and gives "".
  static constexpr const char* kWords[] = {"port",  "number", "switch", "url",    "hostPort", "secret",
                                           "paths", "agents", "text",   "choice", "forward",  "file"};
  auto index = static_cast<size_t>(kind);
  return index < std::size(kWords) ? kWords[index] : "";
}

const char* SettingScopeWord(SettingScope scope) {
  static constexpr const char* kWords[] = {"machine", "agent", "server", "alerts"};
  auto index = static_cast<size_t>(scope);
  return index < std::size(kWords) ? kWords[index] : "";
}

const SettingDef* FindSetting(const std::string& name) {
  std::string lower = ToLowerAscii(name);
  for (const SettingDef& def : kSettings) {
    if (lower == def.name) return &def;
  }
  return nullptr;
}

std::string TrimSpaces(std::string text) {
  constexpr const char* kBlanks = " \t\n\v\f\r";
  size_t end = text.find_last_not_of(kBlanks);
  // A text of nothing but blanks ends here, so the search for the first other character below
  // always finds one.
  if (end == std::string::npos) return {};
  text.erase(end + 1);
  text.erase(0, text.find_first_not_of(kBlanks));
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // With <= a text ending in a line feed gets one more pass at its end, where substr gives an
  // empty piece that is dropped. A text of "a", an empty line and "b" yields two lines.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = TrimSpaces(text.substr(at, end - at));
    if (!line.empty()) lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

bool ParseSwitch(const std::string& text, bool& on) {
  static constexpr const char* kOn[] = {"on", "1", "true", "yes", "aan", "ja"};
  static constexpr const char* kOff[] = {"off", "0", "false", "no", "uit", "nee"};
  std::string lower = ToLowerAscii(text);
  for (const char* word : kOn) {
    // The comma sets the result and then returns true; an unknown word leaves on as it was.
    if (lower == word) return on = true, true;
  }
  for (const char* word : kOff) {
    if (lower == word) return on = false, true;
  }
  return false;
}

bool ParseDigits(const std::string& text, uint32_t& out) {
  // Nine digits reach 999999999, which fits in 32 bits, so the sum cannot overflow. Leading zeros
  // count as digits: "007" gives 7, ten zeros are refused. On failure out keeps its value.
  if (text.empty() || text.size() > 9) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  out = value;
  return true;
}

bool IsHostPort(const std::string& text, bool portRequired) {
  HostPort parts;
  return SplitHostPort(text, parts) && (!portRequired || !parts.port.empty());
}

}  // namespace tarv
