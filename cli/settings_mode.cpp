#include <cstdio>
#include <string>

#include "cli/arg_error.h"
#include "cli/settings_modes.h"
#include "config/live_tests.h"
#include "config/settings.h"
#include "service/services.h"

namespace tarv {
namespace {

bool StandsAlone(const CommandLine& line) {
  return !line.server && !line.service && !line.agent && !line.mcp && !line.showKey &&
         line.reportPaths.empty() && line.searchPaths.empty();
}

const SettingDef* FindOrSay(const std::string& name) {
  const SettingDef* def = FindSetting(name);
  if (def == nullptr)
    std::fprintf(stderr, "unknown setting: %s (use --settings for the list)\n", name.c_str());
  return def;
}

int ListSettings() {
  const SettingDef* previous = nullptr;
  for (const SettingDef& def : SettingsTable()) {
    if (previous == nullptr || previous->scope != def.scope) {
      std::printf("%s[%s]\n", previous == nullptr ? "" : "\n", SettingScopeWord(def.scope));
    }
    previous = &def;
    std::string value = GetSettingValue(def);
    std::printf("  %-18s %-24s %s\n", def.name, value.empty() ? "-" : value.c_str(),
                IsSettingSet(def) ? "" : "(default)");
  }
  return 0;
}

int GetOne(const std::string& name) {
  const SettingDef* def = FindOrSay(name);
  if (def == nullptr) return 2;
  std::printf("%s\n", GetSettingValue(*def).c_str());
  return 0;
}

int TryOne(const std::string& name, const std::string& value) {
  const SettingDef* def = FindOrSay(name);
  if (def == nullptr) return 2;
  if (!IsTryable(*def)) {
    std::fprintf(stderr,
                 "%s: nothing to try here; --try works on server.agents, agent.server-url, alerts.webhook, "
                 "alerts.syslog and alerts.event-log\n",
                 def->name);
    return 2;
  }
  bool allOk = true;
  for (const TryResult& result : TrySetting(*def, value)) {
    allOk = allOk && result.ok;
    std::printf("%-24s %-4s %s%s%s\n", result.target.empty() ? def->name : result.target.c_str(),
                result.ok ? "ok" : "FAIL", TryCodeSentence(result.code).c_str(),
                result.detail.empty() ? "" : " - ", result.detail.c_str());
  }
  return allOk ? 0 : 1;
}

int SetOne(const std::string& name, const std::string& value) {
  const SettingDef* def = FindOrSay(name);
  if (def == nullptr) return 2;
  std::string error;
  if (!SetSetting(*def, value, error)) {
    std::fprintf(stderr, "%s: %s (%s)\n", def->name, SettingErrorSentence(error), error.c_str());
    return 2;
  }
  if (TrimSpaces(value).empty()) {
    std::printf("%s: back to the default (%s)\n", def->name, GetSettingValue(*def).c_str());
  } else if (def->kind == SettingKind::Secret) {
    std::printf("%s: set\n", def->name);
  } else {
    std::printf("%s: %s\n", def->name, GetSettingValue(*def).c_str());
  }
  if (def->restartService) {
    std::printf("restart the service before it counts: %s\n", net::RestartServiceCommand().c_str());
  }
  return 0;
}

}  // namespace

int RunSettingsMode(CommandLine& line) {
  if (!StandsAlone(line)) return ArgError("--settings, --get and --set stand on their own", "--settings");
  if (line.settings) return ListSettings();
  if (!line.getName.empty()) return GetOne(line.getName);
  if (!line.tryName.empty()) return TryOne(line.tryName, line.tryValue);
  return SetOne(line.setName, line.setValue.value_or(""));
}

}  // namespace tarv
