#pragma once

// The machine's two services, TarvAgent and TarvServer: install, remove,
// start, stop and query them through the service manager (systemd where it
// runs, else the file-backed stand-in), and grant an account the right to
// run one. Failures are short codes ("noRights", "svc.*") that the command
// line and the page turn into sentences.

#include <cstdint>
#include <string>
#include <vector>

namespace tarv::net {

inline constexpr char kAgentServiceName[] = "TarvAgent";
inline constexpr char kServerServiceName[] = "TarvServer";

struct ServiceInfo {
  bool installed = false;
  std::string state;  // "stopped", "starting", "stopping", "running", "paused", "unknown"; "" when unread
  std::string account;
  std::string startType;  // "auto", "manual", "disabled" or "unknown"
  std::string binaryPath;
  std::string error;
};

// The code of a service manager error number (the Windows numbers, which
// both managers report in): "noRights", "svc.exists", ..., "svc.error <n>".
std::string ServiceErrorCode(uint32_t win32Error);

// The English sentence of a code; nullptr for a code without one.
const char* ServiceErrorSentence(const std::string& code);

// The state word of a state number, and the start type word of a start type.
const char* ServiceStateWord(int state);
const char* ServiceStartTypeWord(int startType);

ServiceInfo QueryService(const std::string& name);

// This process may create services: it is the administrator test.
bool CanOpenServiceManager();

// `roleArguments` follow "--service" (and "--agent", "--port") on the
// service's command line: options of the role that hold no secret.
bool InstallService(const std::string& name, bool agent, int port, const std::string& account,
                    const std::string& password, std::string& error,
                    const std::vector<std::string>& roleArguments = {});
bool RemoveService(const std::string& name, std::string& error);
bool StartStopService(const std::string& name, bool start, std::string& error);

// The command that restarts the installed services with the service manager
// in use, so that they read their settings again; empty when neither is
// installed.
std::string RestartServiceCommand();

// The error here is an English sentence, not a code.
bool GrantServiceLogonRight(const std::string& account, std::string& error);

}  // namespace tarv::net
