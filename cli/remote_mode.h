#pragma once

// --remote: one settings, setup or service command run against another
// machine's tarv through its API, with that machine's key.

#include <string>

#include "cli/command_line.h"

namespace tarv {

struct RemoteOptions {
  std::string host;  // may end in "#FINGERPRINT"
  std::string key;
  bool settings = false;
  std::string getName;
  std::string setName;
  std::string value;
  std::string tryName;
  bool setup = false;
  std::string setupRole;
  bool services = false;
  std::string serviceAction;
  std::string serviceName;
};

int RunRemoteCommand(const RemoteOptions& options);

// The mode of the command line: refuses what does not go with --remote, then
// RunRemoteCommand.
int RunRemoteMode(CommandLine& line);

}  // namespace tarv
