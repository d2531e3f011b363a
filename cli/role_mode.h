#pragma once

// --agent, --server and --service: the checks every run makes of the role
// options, and the role started by hand until it is asked to stop.

#include <optional>

#include "api/start_server.h"
#include "cli/command_line.h"

namespace tarv {

// The refusal of a combination of role options, whether or not a role is
// given; nullopt when they fit.
std::optional<ArgProblem> RoleOptionProblem(const CommandLine& line);

// Refuses what RoleOptionProblem refuses, then runs the asked role.
int RunNetworkRoleMode(CommandLine& line);

// Starts the server, with the stop signals blocked before (they wait for the
// main thread; the role's threads inherit the mask): its port, or 0 once the
// reason is on the console.
int StartServerOrSay(const net::ServerOptions& options);

}  // namespace tarv
