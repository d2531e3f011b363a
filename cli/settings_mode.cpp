/*
 * Lists, shows, tries and changes settings from the command line. One action is picked per run,
 * and those that take a name look it up first and end with 2 when it is unknown. Stored values
 * pass through ShownValue before they are printed, and error codes through the sentence lookups.
 * After a change the setting is read back and printed, not echoed as typed, except for a newly set
 * secret.
 */
#include <cstdio>
#include <string>

#include "cli/arg_error.h"
#include "cli/settings_modes.h"
#include "config/live_tests.h"
#include "config/settings.h"
#include "core/text.h"
#include "service/services.h"

namespace tarv {
namespace {

bool StandsAlone(const CommandLine& line) {
  return !line.server && !line.service && !line.agent && !line.mcp && !line.showKey &&
         line.reportPaths.empty() && line.searchPaths.empty();
}

// Prints the message itself when the name is unknown and gives null, so callers only have to
// return 2.
const SettingDef* FindOrSay(const std::string& name) {
  const SettingDef* def = FindSetting(name);
  if (def == nullptr)
    std::fprintf(stderr, "unknown setting: %s (use --settings for the list)\n", name.c_str());
  return def;
}

// A stored value on the terminal: control bytes as escapes, so that none can
// forge a line or drive the terminal; the kinds of several lines keep their
// line breaks where the value stands alone.
std::string ShownValue(const SettingDef& def, bool alone) {
  const bool lines = def.kind == SettingKind::Paths || def.kind == SettingKind::Agents;
  return VisibleText(GetSettingValue(def), alone && lines ? "\n" : "");
}

int ListSettings() {
  const SettingDef* previous = nullptr;
  for (const SettingDef& def : SettingsTable()) {
    // A heading is printed when the scope differs from the row before, so the table has to keep
    // the settings of one scope together, or a heading would appear twice.
    if (previous == nullptr || previous->scope != def.scope) {
      std::printf("%s[%s]\n", previous == nullptr ? "" : "\n", SettingScopeWord(def.scope));
    }
    previous = &def;
    // Further lines of a value stand under its column, so that none can pass
    // for a setting's own line.
    const std::string value = ShownValue(def, true);
    const size_t firstEnd = value.find('\n');
    // A value of one line has firstEnd at npos, so substr takes all of it and the loop below does
    // not run. For "a\nb" firstEnd is 1: this row shows a, then the loop starts at 1 and prints b.
    std::printf("  %-18s %-24s %s\n", def.name, value.empty() ? "-" : value.substr(0, firstEnd).c_str(),
                IsSettingSet(def) ? "" : "(default)");
    for (size_t at = firstEnd; at != std::string::npos;) {
      const size_t end = value.find('\n', at + 1);
      std::printf("  %-18s %s\n", "", value.substr(at + 1, end == std::string::npos ? end : end - at - 1).c_str());
      at = end;
    }
  }
  return 0;
}

int GetOne(const std::string& name) {
  const SettingDef* def = FindOrSay(name);
  if (def == nullptr) return 2;
  std::printf("%s\n", ShownValue(*def, true).c_str());
  return 0;
}

int TryOne(const std::string& name, const std::string& value) {
  const SettingDef* def = FindOrSay(name);
  if (def == nullptr) return 2;
  if (!IsTryable(*def)) {
    std::fprintf(stderr,
                 "%s: nothing to try here; --try works on server.agents, agent.server-url, agent.forward, "
                 "alerts.webhook, alerts.syslog and alerts.event-log\n",
                 def->name);
    return 2;
  }
  bool allOk = true;
  // The results after a failure are still printed; one failed target is enough to make the exit
  // code 1.
  for (const TryResult& result : TrySetting(*def, value)) {
    allOk = allOk && result.ok;
    std::printf("%-24s %-4s %s%s%s\n", result.target.empty() ? def->name : result.target.c_str(),
                result.ok ? "ok" : "FAIL", TryCodeSentence(result.code).c_str(),
                result.detail.empty() ? "" : " - ", NetWordSentence(result.detail).c_str());
  }
  return allOk ? 0 : 1;
}

int SetOne(const std::string& name, const std::string& value) {
  const SettingDef* def = FindOrSay(name);
  if (def == nullptr) return 2;
  std::string error;
  if (!SetSetting(*def, value, error)) {
    std::string detail = SettingErrorDetail(*def, value);
    std::fprintf(stderr, "%s: %s%s%s\n", def->name, SettingErrorSentence(error), detail.empty() ? "" : ": ",
                 detail.c_str());
    return 2;
  }
  // A blank value means a reset, so the value read back here is the default.
  if (TrimSpaces(value).empty()) {
    std::printf("%s: back to the default (%s)\n", def->name, ShownValue(*def, true).c_str());
  } else if (def->kind == SettingKind::Secret) {
    // The value of a secret is not repeated on the terminal.
    std::printf("%s: set\n", def->name);
  } else {
    std::printf("%s: %s\n", def->name, ShownValue(*def, true).c_str());
  }
  // The command is asked for only when the setting needs a service restart, and an empty one
  // prints no hint.
  if (const std::string restart = def->restartService ? net::RestartServiceCommand() : ""; !restart.empty()) {
    std::printf("restart the service before it counts: %s\n", restart.c_str());
  }
  return 0;
}

}  // namespace

int RunSettingsMode(CommandLine& line) {
  if (!StandsAlone(line)) return ArgError("--settings, --get and --set stand on their own", "--settings");
  if (line.settings) return ListSettings();
  if (!line.getName.empty()) return GetOne(line.getName);
  if (!line.tryName.empty()) return TryOne(line.tryName, line.tryValue);
  // A name without a value passes an empty string, which SetOne reports as a return to the
  // default.
  return SetOne(line.setName, line.setValue.value_or(""));
}

}  // namespace tarv
