#pragma once

// The options of the agent role: what the command line, the service host and
// the API fill, and what every agent round works from (a copy of its own).

#include <cstdint>
#include <string>
#include <vector>

#include "logs/scan.h"

namespace tarv::net {

struct AgentOptions {
  std::string store;  // empty: the data folder's "store"
  int32_t intervalSeconds = 60;
  int32_t keepDays = 7;
  int32_t cpuPercent = 10;  // 0 and 100: no cap
  bool readIis = true;
  std::vector<std::string> paths;  // [name=]folder or an ssh:// address
  std::string sshKeyFile;
  std::string sshKnownHosts;
  std::string machine;  // empty: this computer's name
  std::string pushUrl;  // empty: pull mode
  std::string pushKey;
  std::string pairCode;
  ScanOptions read;
  bool context = true;
};

}  // namespace tarv::net
