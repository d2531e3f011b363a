#pragma once

// The role options given with --service-install: those a service's command
// line can carry are written into it, and those it cannot (secrets, which
// every user of the machine could read there) are refused with the setting
// that holds each.

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace tarv {

// The arguments the service of that role carries after "--service" (and
// "--agent"), in the order of the options' table; a refusal when an option
// cannot be carried or does not fit the role.
std::optional<ArgProblem> ServiceRoleArguments(const CommandLine& line, bool agent, std::vector<std::string>& args);

// The first role option given, for the service commands that take none;
// empty when none is.
std::string FirstRoleOption(const CommandLine& line);

}  // namespace tarv
