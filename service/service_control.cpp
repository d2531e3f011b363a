/*
 * Carries out install, remove, start, stop and query by asking the active manager and turning its
 * error and state numbers into short codes and words. The operations connect before they do
 * anything else with the manager, and remove, start and stop also query the service before they
 * act. A start or stop is then polled until the state is reached. Those that change a service
 * return false with a code in `error`, at times followed by a blank and a detail. Nothing is
 * cached here between calls, so each answer is read afresh from the manager.
 */
#include <chrono>
#include <thread>

#include "platform/processes/processes.h"
#include "platform/processes/program_path.h"
#include "service/service_manager.h"
#include "service/services.h"

namespace tarv::net {
namespace {

// How long a start or stop is waited for: 60 rounds of half a second.
constexpr int kWaitRounds = 60;
// 60 rounds of 500 ms make the thirty seconds that the svc.slowStart and svc.slowStop sentences
// name, so change them together.
constexpr auto kWaitStep = std::chrono::milliseconds(500);

struct ServiceTexts {
  const char* name;
  const char* displayName;
  const char* description;
};

constexpr ServiceTexts kServices[] = {
    {kAgentServiceName, "Tarv agent",
     "Reads the web server logs of this machine and keeps summaries for the Tarv server."},
    {kServerServiceName, "Tarv server",
     "Collects summaries from the Tarv agents and serves the report page and the API."},
};

const ServiceTexts* FindTexts(const std::string& name) {
  for (const ServiceTexts& texts : kServices) {
    if (name == texts.name) return &texts;
  }
  return nullptr;
}

// A Windows-style local name (.\user) names the local account user.
std::string LocalAccountName(const std::string& account) {
  // For example .\web gives web, while web itself passes through unchanged.
  return account.starts_with(".\\") ? account.substr(2) : account;
}

bool Fail(std::string& error, uint32_t code) {
  error = ServiceErrorCode(code);
  return false;
}

// Waits for the state; false when the rounds pass or the status cannot be
// read, and at once when a service being started has stopped with an exit
// code (then in `ended`): it will not run by waiting longer.
bool WaitForState(ServiceManager& manager, const std::string& name, int target,
                  ServiceRecord* ended = nullptr) {
  for (int round = 0; round < kWaitRounds; ++round) {
    ServiceRecord record;
    // State 0 means the status could not be read, and waiting on would tell nothing, so it ends
    // the wait like a failed query.
    if (manager.Query(name, record) != kServiceOk || record.state == 0) return false;
    if (record.state == target) return true;
    // Only a start can end early this way. A service seen as stopped with exit code 0 is polled on
    // until the rounds pass, since it gives no sign of having failed.
    if (target == kStateRunning && record.state == kStateStopped && record.exitCode != 0) {
      if (ended != nullptr) *ended = record;
      return false;
    }
    std::this_thread::sleep_for(kWaitStep);
  }
  return false;
}

}  // namespace

std::string ServiceErrorCode(uint32_t win32Error) {
  switch (win32Error) {
    case kAccessDenied: return "noRights";
    case kServiceAlreadyRunning: return "svc.alreadyRunning";
    case kInvalidServiceAccount: return "svc.badAccount";
    case kServiceDoesNotExist: return "svc.notInstalled";
    case kServiceNotActive: return "svc.notRunning";
    case kServiceLogonFailed: return "svc.logonFailed";
    case kServiceMarkedForDelete: return "svc.beingRemoved";
    case kServiceExists: return "svc.exists";
    case kServiceProgramUnsafe: return "svc.unsafeProgram";
    // The number stays in the code, so 1066 gives "svc.error 1066".
    default: return "svc.error " + std::to_string(win32Error);
  }
}

const char* ServiceErrorSentence(const std::string& code) {
  static constexpr struct {
    const char* code;
    const char* sentence;
  } kSentences[] = {
      {"noRights", "no rights; run this as root"},
      {"svc.exists", "that service is already installed"},
      {"svc.unsafeProgram",
       "the program lies where others than root may change it; copy it into a folder that root owns and no "
       "group or other user may write (such as /opt/tarv, with /opt owned by root), and install from there"},
      {"svc.notInstalled", "that service is not installed"},
      {"svc.alreadyRunning", "it is already running"},
      {"svc.notRunning", "it is not running"},
      {"svc.badAccount", "that account cannot be used for a service"},
      {"svc.logonFailed", "the account was refused"},
      {"svc.beingRemoved", "it is being removed; try again in a moment"},
      {"svc.noLogonRight", "that account cannot run a service here"},
      {"svc.slowStart", "it did not start within thirty seconds"},
      {"svc.slowStop", "it did not stop within thirty seconds"},
      {"svc.exited", "it stopped as it started"},
      {"svc.error", "the service manager refused it"},
  };
  for (const auto& entry : kSentences) {
    // The whole text must match: "svc.error" finds its sentence, but "svc.error 1066" gives
    // nullptr unless the detail behind the blank is cut off first.
    if (code == entry.code) return entry.sentence;
  }
  return nullptr;
}

const char* ServiceStateWord(int state) {
  switch (state) {
    case kStateStopped: return "stopped";
    case kStateStartPending: return "starting";
    case kStateStopPending: return "stopping";
    case kStateRunning: return "running";
    case kStatePaused: return "paused";
    default: return "unknown";
  }
}

const char* ServiceStartTypeWord(int startType) {
  switch (startType) {
    case 2: return "auto";
    case 3: return "manual";
    case 4: return "disabled";
    default: return "unknown";
  }
}

ServiceInfo QueryService(const std::string& name) {
  ServiceInfo info;
  ServiceManager& manager = ActiveServiceManager();
  if (uint32_t code = manager.Connect(false); code != kServiceOk) {
    info.error = ServiceErrorCode(code);
    return info;
  }
  ServiceRecord record;
  if (uint32_t code = manager.Query(name, record); code != kServiceOk) {
    // A service that is not installed is an ordinary answer, told by `installed` being false with
    // `error` empty; other failures carry a code.
    if (code != kServiceDoesNotExist) info.error = ServiceErrorCode(code);
    return info;
  }
  info.installed = true;
  // An unread status leaves the word empty, which keeps it apart from "unknown" for a number
  // without a word.
  if (record.state != 0) info.state = ServiceStateWord(record.state);
  info.account = record.account;
  info.startType = ServiceStartTypeWord(record.startType);
  info.binaryPath = record.binaryPath;
  return info;
}

bool CanOpenServiceManager() { return ActiveServiceManager().Connect(true) == kServiceOk; }

bool InstallService(const std::string& name, bool agent, int port, const std::string& account,
                    const std::string& password, std::string& error, const std::vector<std::string>& roleArguments) {
  error.clear();
  // A password has no use on this system: services run as their account
  // without logging on. It is never stored.
  (void)password;
  ServiceManager& manager = ActiveServiceManager();
  if (uint32_t code = manager.Connect(true); code != kServiceOk) return Fail(error, code);
  const ServiceTexts* texts = FindTexts(name);
  if (texts == nullptr) return Fail(error, kServiceDoesNotExist);
  ServiceDefinition definition;
  definition.name = name;
  definition.displayName = texts->displayName;
  definition.description = texts->description;
  // The order is fixed: program, --service, --agent, --port, then the role's own options. An agent
  // on port 8080 gets --service --agent --port 8080; a port of 0 or less leaves the option out.
  definition.command = {platform::ProgramPath(), "--service"};
  if (agent) definition.command.push_back("--agent");
  if (port > 0) {
    definition.command.push_back("--port");
    definition.command.push_back(std::to_string(port));
  }
  definition.command.insert(definition.command.end(), roleArguments.begin(), roleArguments.end());
  // An empty account and "LocalSystem" both mean the system account, which the definition
  // expresses as an empty name, so neither is looked up.
  if (!account.empty() && account != "LocalSystem") {
    std::string reason;
    if (!GrantServiceLogonRight(account, reason)) {
      error = "svc.noLogonRight " + reason;
      return false;
    }
    definition.account = LocalAccountName(account);
  }
  if (uint32_t code = manager.Create(definition); code != kServiceOk) {
    const std::string said = manager.LastReason();
    // The manager's own words are used only for the unspecific error 1066, where the number says
    // little. Other errors have codes that callers can match, so those win over the text.
    if (code != kServiceSpecificError || said.empty()) return Fail(error, code);
    error = "svc.error " + said;
    return false;
  }
  return true;
}

bool RemoveService(const std::string& name, std::string& error) {
  error.clear();
  ServiceManager& manager = ActiveServiceManager();
  if (uint32_t code = manager.Connect(false); code != kServiceOk) return Fail(error, code);
  ServiceRecord record;
  if (uint32_t code = manager.Query(name, record); code != kServiceOk) return Fail(error, code);
  // Stop and the wait are best effort: their results are ignored, and Delete is tried after at
  // most about thirty seconds whatever came of them. A state of 0 also takes this path, but the
  // wait then ends at its first query if the status is still unread.
  if (record.state != kStateStopped) {
    (void)manager.Stop(name);
    WaitForState(manager, name, kStateStopped);
  }
  if (uint32_t code = manager.Delete(name); code != kServiceOk) return Fail(error, code);
  return true;
}

bool StartStopService(const std::string& name, bool start, std::string& error) {
  error.clear();
  ServiceManager& manager = ActiveServiceManager();
  if (uint32_t code = manager.Connect(false); code != kServiceOk) return Fail(error, code);
  ServiceRecord record;
  if (uint32_t code = manager.Query(name, record); code != kServiceOk) return Fail(error, code);
  if (start) {
    uint32_t code = manager.Start(name);
    // Already being in the wanted condition is no failure. The wait below still runs, because a
    // service that counts as already running may only be starting.
    if (code != kServiceOk && code != kServiceAlreadyRunning) return Fail(error, code);
  } else {
    uint32_t code = manager.Stop(name);
    if (code != kServiceOk && code != kServiceNotActive) return Fail(error, code);
  }
  ServiceRecord ended;
  if (WaitForState(manager, name, start ? kStateRunning : kStateStopped, &ended)) return true;
  // `ended` is filled only when a starting service stopped with a nonzero exit code. So 0 here
  // means that the wait ran out or the status could not be read, and both get the slow code.
  if (ended.exitCode != 0) {
    error = "svc.exited exit code " + std::to_string(ended.exitCode) +
            (ended.reason.empty() ? "" : ": " + ended.reason);
    return false;
  }
  error = start ? "svc.slowStart" : "svc.slowStop";
  return false;
}

std::string RestartServiceCommand() {
  const bool agent = QueryService(kAgentServiceName).installed;
  const bool server = QueryService(kServerServiceName).installed;
  if (UsingSystemd()) {
    if (!agent && !server) return "";
    return "systemctl restart" + (agent ? " " + UnitFileName(kAgentServiceName) : std::string()) +
           (server ? " " + UnitFileName(kServerServiceName) : std::string());
  }
  std::string command;
  // With only the agent installed this gives "tarv --service-stop agent && tarv --service-start
  // agent". With both, the server's pair follows behind another &&, so a command that fails keeps
  // the later ones from running.
  for (const auto& [installed, word] : {std::pair{agent, "agent"}, std::pair{server, "server"}}) {
    if (!installed) continue;
    if (!command.empty()) command += " && ";
    command += std::string("tarv --service-stop ") + word + " && tarv --service-start " + word;
  }
  return command;
}

// Changes nothing on the machine: the right counts as granted when the account exists and this
// process may create services. InstallService puts the sentence from here behind its
// svc.noLogonRight code.
bool GrantServiceLogonRight(const std::string& account, std::string& error) {
  error.clear();
  if (account.empty()) {
    error = "no account given";
    return false;
  }
  uint32_t uid = 0;
  if (!platform::LookUpAccount(LocalAccountName(account), uid)) {
    error = "unknown account: no user of that name on this machine";
    return false;
  }
  // Any existing account may run a service here; choosing one for a service
  // is what needs the administrator.
  if (ActiveServiceManager().Connect(true) != kServiceOk) {
    error = "not allowed to install services; run this as root";
    return false;
  }
  return true;
}

}  // namespace tarv::net
