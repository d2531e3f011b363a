/*
 * Works out which setup steps a role has and which are done. SetupSteps picks the steps by role
 * name and builds them from counts and setting values read during the call. Service state and the
 * report count come through two registered function pointers; until those are set, services read
 * as not installed and reports as 0. Some counts give -1 when their source is missing or cannot be
 * read, which is why the steps test for at least 1.
 */
#include <algorithm>
#include <atomic>

#include "config/agent_lines.h"
#include "config/key_store.h"
#include "config/log_folders.h"
#include "config/settings.h"
#include "config/setup.h"
#include "logs/iis/iis_config.h"
#include "platform/files/files.h"

namespace tarv {
namespace {

// Atomic, so registering and calling may happen on different threads; null means none is
// registered.
std::atomic<ServiceQueryFunction> serviceQuery{nullptr};
std::atomic<ReportCountFunction> reportCount{nullptr};

SetupStep MakeSetupStep(std::string id, bool done, std::string setting, std::string action,
                        std::string detail, bool optional) {
  // The optional flag comes last in the parameters but third in SetupStep, so the order changes
  // here.
  return SetupStep{std::move(id), done, optional, std::move(setting), std::move(action), std::move(detail)};
}

SetupStep LogsStep() {
  const int sites = CountIisSites();
  // Without IIS the agent reads the folders where nginx and Apache write.
  const size_t webFolders = sites >= 1 ? 0 : WebServerLogFolders().size();
  const bool done =
      IsSettingFilled("agent.paths") || (IsSwitchOn("agent.read-iis") && sites >= 1) || webFolders >= 1;
  // With 3 sites the detail is "3"; with 0 or -1 sites and 2 folders it is "2"; with neither it is
  // empty, even when agent.paths alone makes the step done.
  const std::string found = sites >= 1 ? std::to_string(sites) : webFolders >= 1 ? std::to_string(webFolders) : "";
  return MakeSetupStep("step.logs", done, "agent.paths", "", found, false);
}

SetupStep ServiceStep(const std::string& name) {
  bool installed = false;
  std::string state;
  // The pointer is loaded once, so the null test and the call see the same function.
  if (ServiceQueryFunction query = serviceQuery.load(); query != nullptr) query(name, installed, state);
  return MakeSetupStep("step.service", installed && state == "running", "", "service", name, false);
}

SetupStep ReportsStep(bool optional) {
  int reports = CountScheduledReports();
  return MakeSetupStep("step.reports", reports >= 1, "", "reports", std::to_string(reports), optional);
}

SetupStep AlertsStep() {
  bool done = IsSettingFilled("alerts.webhook") || IsSettingFilled("alerts.syslog");
  return MakeSetupStep("step.alerts", done, "alerts.webhook", "", "", true);
}

SetupStep TlsStep() { return MakeSetupStep("step.tls", IsSwitchOn("tls"), "tls", "", "", true); }

KeyStore LoadedKeys() {
  KeyStore store;
  LoadKeyStore(store);
  return store;
}

}  // namespace

void SetServiceQuery(ServiceQueryFunction function) { serviceQuery.store(function); }
void SetScheduledReportCount(ReportCountFunction function) { reportCount.store(function); }

bool IsSettingFilled(const std::string& key) {
  const SettingDef* def = FindSetting(key);
  // Ports, numbers and switches read as text even when nothing is stored, so the answer is of use
  // for the other kinds only.
  return def != nullptr && !GetSettingValue(*def).empty();
}

bool IsSwitchOn(const std::string& key) {
  const SettingDef* def = FindSetting(key);
  return def != nullptr && GetSettingValue(*def) == "on";
}

int CountIisSites() {
  IisConfig config;
  std::string error;
  if (!ReadIisSites("", config, error)) return -1;
  return static_cast<int>(config.sites.size());
}

int CountScheduledReports() {
  ReportCountFunction count = reportCount.load();
  return count != nullptr ? count() : 0;
}

int CountPullAgents() {
  const int lines = static_cast<int>(AgentSettingLines().size());
  // The larger count, not the sum: an agent may have both a line and a kept key, so 2 lines and 3
  // keys give 3.
  return std::max(lines, static_cast<int>(LoadedKeys().agents.size()));
}

int CountDropFolderFiles() {
  std::string drop = DropFolder();
  platform::FileInfo info;
  // With -1 SetupSteps leaves the detail empty, while a folder without files shows "0".
  if (drop.empty() || !platform::GetFileInfo(drop, info)) return -1;
  std::vector<platform::DirEntry> entries;
  if (!platform::ListDirectory(drop, entries)) return 0;
  int files = 0;
  for (const platform::DirEntry& entry : entries) {
    if (!entry.info.isDirectory) ++files;
  }
  return files;
}

int CountSshTargets() { return static_cast<int>(LoadedKeys().ssh.size()); }

std::vector<SetupStep> SetupSteps(const std::string& role) {
  std::vector<SetupStep> steps;
  if (role == "iis") {
    steps.push_back(LogsStep());
  } else if (role == "folder") {
    int files = CountDropFolderFiles();
    steps.push_back(MakeSetupStep("step.dropFolder", files >= 1, "agent.paths", "",
                                  files >= 0 ? std::to_string(files) : "", false));
  } else if (role == "unc") {
    steps.push_back(
        MakeSetupStep("step.uncPath", IsSettingFilled("agent.paths"), "agent.paths", "", "", false));
  } else if (role == "ssh") {
    int targets = CountSshTargets();
    steps.push_back(MakeSetupStep("step.sshTarget", targets >= 1, "", "ssh", std::to_string(targets), false));
    steps.push_back(
        MakeSetupStep("step.sshKey", IsSettingFilled("agent.ssh-key"), "agent.ssh-key", "", "", true));
  } else if (role == "cluster") {
    int agents = CountPullAgents();
    steps.push_back(ServiceStep("TarvServer"));
    steps.push_back(
        MakeSetupStep("step.connect", agents >= 1, "server.agents", "pair", std::to_string(agents), false));
    steps.push_back(TlsStep());
  } else if (role == "agent") {
    steps.push_back(LogsStep());
    // Read once, so this step and the key step that depends on it agree within a call.
    bool pushing = IsSettingFilled("agent.server-url");
    steps.push_back(MakeSetupStep("step.connect", pushing, "agent.server-url", "", "", false));
    if (pushing) {
      steps.push_back(MakeSetupStep("step.server-key", IsSettingFilled("agent.server-key"),
                                    "agent.server-key", "", "", false));
    }
    steps.push_back(ServiceStep("TarvAgent"));
    steps.push_back(TlsStep());
    // Returning here leaves out the optional reports and alerts steps added at the end.
    return steps;
  } else if (role == "reports") {
    steps.push_back(LogsStep());
    steps.push_back(ReportsStep(false));
    steps.push_back(ServiceStep("TarvServer"));
    return steps;
  } else {
    // "manual", an empty role and an unknown one have no steps.
    return steps;
  }
  steps.push_back(ReportsStep(true));
  steps.push_back(AlertsStep());
  return steps;
}

}  // namespace tarv
