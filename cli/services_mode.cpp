/*
 * Shows, installs, removes, starts and stops Tarv's agent and server services from the command
 * line, and tells how to let an account run one. A request is first checked for options that do
 * not belong to it, then handed to the service manager layer, which reports failure as an error
 * string. The text up to that string's first space is a code that picks both the sentence printed
 * and the exit code. After a success the service is queried again, so the state printed is the one
 * found afterwards.
 */
#include <cstdio>

#include "cli/arg_error.h"
#include "cli/service_arguments.h"
#include "cli/service_modes.h"
#include "core/text.h"
#include "platform/env.h"
#include "service/service_manager.h"
#include "service/services.h"

namespace tarv {
namespace {

// A service that is not installed still gets its row, with dashes for start type and account. The
// hints below the table do not change the exit code, which is 0 even when the service manager
// cannot be opened.
int PrintServices() {
  std::printf("%-12s %-14s %-10s %s\n", "SERVICE", "STATE", "START", "ACCOUNT");
  for (const char* name : {net::kAgentServiceName, net::kServerServiceName}) {
    const net::ServiceInfo info = net::QueryService(name);
    if (info.installed) {
      std::printf("%-12s %-14s %-10s %s\n", name, info.state.c_str(), info.startType.c_str(),
                  info.account.c_str());
    } else {
      std::printf("%-12s %-14s %-10s %s\n", name, "not installed", "-", "-");
    }
  }
  if (!net::CanOpenServiceManager()) std::printf("\nrun this as root to install, start or stop them\n");
  if (!net::UsingSystemd()) {
    std::printf(
        "\nsystemd does not run here: Tarv's own stand-in service manager keeps these, and it starts nothing "
        "at boot\n");
  }
  return 0;
}

}  // namespace

int RunServicesMode(CommandLine& line) {
  if (line.server || line.service || line.agent || line.mcp || line.showKey || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("--services stands on its own", "--services");
  }
  if (line.services) return PrintServices();
  const char* name = EqualsIgnoringAsciiCase(line.serviceName, "agent")    ? net::kAgentServiceName
                     : EqualsIgnoringAsciiCase(line.serviceName, "server") ? net::kServerServiceName
                                                                           : nullptr;
  if (name == nullptr) return ArgError("that takes agent or server", "--service-install");
  const std::string& command = line.serviceCommand;
  // Comparing pointers is enough here, since name was taken from one of these two constants just
  // above.
  const bool agent = name == net::kAgentServiceName;
  std::vector<std::string> roleArguments;
  if (command == "install") {
    if (auto problem = ServiceRoleArguments(line, agent, roleArguments)) {
      return ArgError(problem->message, problem->argument);
    }
  } else if (const std::string option = FirstRoleOption(line); !option.empty()) {
    return ArgError("the options of a service's role are given when it is installed, with --service-install", option);
  }
  std::string error;
  bool ok = false;
  if (command == "install") {
    ok = net::InstallService(name, agent, static_cast<int>(line.port), line.account, line.password, error,
                             roleArguments);
  } else if (command == "remove") {
    ok = net::RemoveService(name, error);
  } else {
    // Install and remove are handled by now, so a command other than start counts as stop.
    ok = net::StartStopService(name, command == "start", error);
  }
  if (ok) {
    const net::ServiceInfo info = net::QueryService(name);
    const std::string state = info.installed ? " (" + info.state + ")" : " (removed)";
    std::printf("%s: %s%s\n", name, command.c_str(), state.c_str());
    return 0;
  }
  // With no space in the error, find gives npos and the whole string is the code: "noRights" stays
  // whole, while "x y z" splits into "x" and the detail "y z".
  const std::string code = error.substr(0, error.find(' '));
  const char* sentence = net::ServiceErrorSentence(code);
  std::string text = sentence != nullptr ? sentence : error;
  // The detail after the code says why: the exit of a service that stopped as
  // it started, the account that could not be used, what the manager said.
  if (sentence != nullptr && error.size() > code.size() + 1) text += " (" + error.substr(code.size() + 1) + ")";
  std::fprintf(stderr, "%s: %s\n", name, text.c_str());
  // Missing rights give 1, a failure for another reason 2.
  return code == "noRights" ? 1 : 2;
}

int RunGrantServiceLogonMode(CommandLine& line) {
  const std::string& account = line.grantServiceLogon;
  std::string error;
  if (!net::GrantServiceLogonRight(account, error)) {
    std::fprintf(stderr, "Tarv: %s: %s\n", account.c_str(), error.c_str());
    return 1;
  }
  // What the role writes besides its logs' folders, which the account only reads.
  const std::string data = platform::ProgramDataFolder();
  // The tilde names the home of the account given, not of whoever runs this: for web it prints
  // ~web/.local/share/tarv. A platform root that is set replaces it.
  const std::string local =
      platform::PlatformRoot().empty() ? "~" + account + "/.local/share/tarv" : platform::LocalAppDataFolder();
  std::printf(
      "%s can run a service: any account of this machine can, and no right needs granting.\n"
      "Give that account read access to the log folders, and let it write:\n"
      "  %s/store    the agent's summaries (%s/cluster for the server)\n"
      "  %s/certs    its certificate, unless it may write %s/certs\n"
      "Then point the service at it:\n  tarv --service-install agent --account \"%s\"\n",
      account.c_str(), data.c_str(), data.c_str(), local.c_str(), data.c_str(), account.c_str());
  return 0;
}

}  // namespace tarv
