#pragma once

// The records that describe a network role: the command line and the service
// host fill one ServerOptions, the role's start keeps a copy, and the agent
// and the server take their own parts from it.

#include <cstdint>
#include <string>
#include <vector>

#include "logs/scan.h"

namespace tarv::net {

// An agent the server pulls from.
struct AgentSpec {
  std::string address;      // host or host:port
  std::string key;          // the agent's key
  std::string fingerprint;  // upper-case hexadecimal SHA-1 of its certificate; may be empty
};

struct AlertOptions {
  bool eventLog = true;
  std::string webhook;
  std::string syslog;
  std::string path;  // empty: alerts.json in the cluster folder
};

struct AgentOptions {
  std::string store;  // empty: the agent's default folder
  int32_t intervalSeconds = 60;
  int32_t keepDays = 7;
  int32_t cpuPercent = 10;
  bool readIis = true;
  std::vector<std::string> paths;
  std::string sshKeyFile;
  std::string sshKnownHosts;
  std::string machine;
  std::string pushUrl;  // empty: no pushing
  std::string pushKey;
  std::string pairCode;
  ScanOptions read;
  bool context = true;
};

struct ClusterOptions {
  std::string store;  // empty: the default cluster folder
  std::vector<AgentSpec> pulls;
  int32_t intervalSeconds = 60;
  int32_t keepDays = 7;
  // What the summaries of one machine may take in the store together; a
  // push past it is refused.
  uint64_t machineStoreBytes = uint64_t{20} << 30;
  AlertOptions alerts;
};

// A default record describes the settings screen.
struct ServerOptions {
  bool serve = false;       // a network role; false: the settings screen
  bool configOnly = false;  // the settings screen
  std::string bindAddress;  // empty: by role
  bool tls = true;
  int32_t port = 0;  // 0: the role's port setting
  std::string key;   // empty: the stored key, or a new one
  bool mask = false;
  bool audit = true;  // only effective in a network role
  ScanOptions read;
  bool agent = false;  // with serve: the agent role, else the server role
  AgentOptions agentOptions;
  ClusterOptions clusterOptions;
};

}  // namespace tarv::net
