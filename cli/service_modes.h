#pragma once

// The local administration of tarv as a program and a service: the settings
// screen, stopping hand-started instances, the services and their logon
// right, and the process the service manager starts. Each returns the exit
// code.

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "net/server_options.h"

namespace tarv {

// --config: the settings screen on 127.0.0.1 until it is closed: 0; 1 it did
// not start; 2 refused.
int RunConfigMode(CommandLine& line);

// --stop: 0 at least one instance asked; 1 none found.
int RunStopMode(CommandLine& line);

// --services and --service-install|remove|start|stop: 0; 1 no rights; 2
// refused or failed.
int RunServicesMode(CommandLine& line);

// --grant-service-logon <account>: 0; 1 refused by the system.
int RunGrantServiceLogonMode(CommandLine& line);

// --service: the role run for the service manager; 1 at once when the
// manager did not start this process.
int RunAsService(const net::ServerOptions& options, const std::string& serviceName);

// The settings screen's quit request: every hand-started tarv is asked to stop.
void QuitRunningInstances();

// The installers' steps, when the whole command line is one of them with its
// folder; nullopt otherwise.
std::optional<int> RunInstallerStep(const std::vector<std::string>& args);

}  // namespace tarv
