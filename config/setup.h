#pragma once

// First-time setup: a setup role answers "How do you get your logs?", writes
// the settings that suit it (never one the user set) and is remembered in the
// settings key; the role's steps say, computed afresh at every call, what is
// left before the machine does its work.

#include <string>
#include <utility>
#include <vector>

namespace tarv {

struct SetupStep {
  std::string id;
  bool done = false;
  bool optional = false;
  std::string setting;
  std::string action;
  std::string detail;
};

// The roles offered, and the roles accepted ("agent" and "manual" added).
const std::vector<std::string>& SetupRoleChoices();
const std::vector<std::string>& SetupRoles();

// The stored role; "one" reads as "iis", "server" as "cluster", anything not
// accepted as "".
std::string StoredSetupRole();

std::vector<std::pair<std::string, std::string>> RoleSettings(const std::string& role);

// On failure `error` is "setup.badRole", "noRights", "settingsUnreadable" or
// a code of SetSetting; settings written before a failure stay written.
bool ApplySetupRole(const std::string& role, std::string& error);
bool ClearSetupRole(std::string& error);

std::vector<SetupStep> SetupSteps(const std::string& role);

// The program's own folder for copied logs; "" without a data folder.
std::string DropFolder();

// The counts behind the steps, each read afresh; see the step table.
int CountIisSites();
int CountScheduledReports();
int CountPullAgents();
int CountDropFolderFiles();
int CountSshTargets();
bool IsSettingFilled(const std::string& key);
bool IsSwitchOn(const std::string& key);

// The services and the scheduled reports live in folders above this one and
// register here. A service query fills whether the service is installed and
// its state word ("running", ...); without one, no service is installed.
using ServiceQueryFunction = void (*)(const std::string& name, bool& installed, std::string& state);
using ReportCountFunction = int (*)();
void SetServiceQuery(ServiceQueryFunction function);
void SetScheduledReportCount(ReportCountFunction function);

}  // namespace tarv
