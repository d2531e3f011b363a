/*
 * Applies or clears the setup role asked for, then prints the setup guide. The guide's document is
 * built after the change, so it reflects the new role; without a role on the command line nothing
 * is applied and the guide is only shown.
 */
#include <cstdio>

#include "api/setup_routes.h"
#include "cli/arg_error.h"
#include "cli/settings_modes.h"
#include "config/setup.h"

namespace tarv {
namespace {

// May return error's own buffer, so the result is valid only while the caller's string lives and
// is unchanged.
const char* SetupErrorSentence(const std::string& error) {
  if (error == "noRights") return "run this as root";
  if (error == "setup.badRole") return "that is not one of the choices";
  // A settings file or keys.json that cannot be read is named as such.
  if (error == "settingsUnreadable" || error == "keysUnreadable") return SettingErrorSentence(error);
  return error.c_str();
}

}  // namespace

int RunSetupMode(CommandLine& line) {
  if (line.server || line.service || line.agent || line.mcp || line.showKey || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("--setup stands on its own", "--setup");
  }
  if (!line.setupRole.empty()) {
    std::string error;
    bool applied = line.setupRole == "none" ? ClearSetupRole(error) : ApplySetupRole(line.setupRole, error);
    if (!applied) {
      std::fprintf(stderr, "--setup: %s\n", SetupErrorSentence(error));
      return error == "noRights" ? 1 : 2;
    }
    // Clearing the role leaves no role settings to list.
    if (line.setupRole != "none") {
      for (const auto& [name, value] : RoleSettings(line.setupRole)) {
        std::printf("set %s = %s\n", name.c_str(), value.c_str());
      }
    }
  }
  JsonValue document;
  std::string parseError;
  if (!ParseJson(net::SetupJson(), document, parseError, false)) return ArgError("internal error", "--setup");
  PrintSetupWizard(document);
  return 0;
}

}  // namespace tarv
