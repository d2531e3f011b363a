/*
 * Turns a chosen setup role into stored settings. ApplySetupRole checks the role and the right to
 * write, fills the values of RoleSettings that are not stored yet and writes the role name last,
 * so a failure on the way leaves the earlier role standing. The values go through SetSetting and
 * meet the same checks as typed ones.
 */
#include <algorithm>

#include "config/registry.h"
#include "config/settings.h"
#include "config/setup.h"
#include "core/files.h"

namespace tarv {
namespace {

constexpr const char* kSetupValue = "Setup";

bool Accepted(const std::string& role) {
  const std::vector<std::string>& roles = SetupRoles();
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// Appends the drop folder to agent.paths unless the value holds it already.
bool AddDropFolderToPaths(std::string& error) {
  const SettingDef* paths = FindSetting("agent.paths");
  std::string drop = DropFolder();
  // Without a data folder there is nothing to add, which counts as success.
  if (paths == nullptr || drop.empty()) return true;
  std::string current = GetSettingValue(*paths);
  if (current.find(drop) != std::string::npos) return true;
  if (!current.empty() && current.back() != '\n') current += '\n';
  // SetSetting checks the lines already there again, so one whose folder is gone makes the whole
  // value fail with "bad.pathMissing".
  return SetSetting(*paths, current + drop, error);
}

}  // namespace

const std::vector<std::string>& SetupRoleChoices() {
  static const std::vector<std::string> roles = {"iis", "folder", "unc", "ssh", "cluster", "reports"};
  return roles;
}

const std::vector<std::string>& SetupRoles() {
  static const std::vector<std::string> roles = {"iis",     "folder",  "unc",   "ssh",
                                                 "cluster", "reports", "agent", "manual"};
  return roles;
}

std::string StoredSetupRole() {
  std::string role = ReadRegString(kSetupValue);
  // Neither "one" nor "server" is in SetupRoles, so both are replaced before Accepted is asked.
  if (role == "one") role = "iis";
  if (role == "server") role = "cluster";
  return Accepted(role) ? role : "";
}

std::string DropFolder() {
  std::string data = DataFolder();
  // Without the test an empty data folder would give "/logs", a folder at the root.
  return data.empty() ? "" : data + "/logs";
}

std::vector<std::pair<std::string, std::string>> RoleSettings(const std::string& role) {
  if (role == "iis") return {{"agent.read-iis", "on"}};
  if (role == "folder") return {{"agent.read-iis", "off"}, {"agent.paths", DropFolder()}};
  if (role == "unc" || role == "ssh") return {{"agent.read-iis", "off"}};
  if (role == "cluster") return {{"tls", "on"}, {"server.interval", "60"}, {"alerts.event-log", "on"}};
  if (role == "agent") return {{"agent.read-iis", "on"}, {"agent.interval", "60"}, {"agent.keep-days", "7"}};
  if (role == "reports") return {{"agent.read-iis", "on"}, {"alerts.event-log", "on"}};
  return {};
}

bool ApplySetupRole(const std::string& role, std::string& error) {
  error.clear();
  if (!Accepted(role)) return error = "setup.badRole", false;
  if (role == "folder") {
    // The folder has to exist first: CheckPathLine refuses a path that is no directory.
    if (std::string drop = DropFolder(); !drop.empty()) CreateDirectories(drop);
  }
  if (!CanWriteSettings()) return error = SettingsWriteError(), false;
  // Done before the loop, which skips agent.paths once it is stored and so would leave out the
  // drop folder for a user with paths of their own.
  if (role == "folder" && !AddDropFolderToPaths(error)) return false;
  for (const auto& [key, value] : RoleSettings(role)) {
    const SettingDef* def = FindSetting(key);
    // A value the user set, even one equal to the default, is never replaced.
    if (def == nullptr || RegValueExists(def->registryValue)) continue;
    if (!SetSetting(*def, value, error)) return false;
  }
  if (!WriteRegString(kSetupValue, role)) return error = SettingsWriteError(), false;
  return true;
}

bool ClearSetupRole(std::string& error) {
  // The role's name goes; the settings it wrote stay.
  if (CanWriteSettings() && DeleteRegValue(kSetupValue)) return true;
  error = SettingsWriteError();
  return false;
}

}  // namespace tarv
