#pragma once

// The process-wide state of the server role: its options, the store folder
// in use (empty: this process collects nothing) and the agent table, all
// under the one cluster mutex. It lives from program start to exit; a stop
// leaves it as it was.

#include <mutex>
#include <string>
#include <vector>

#include "cluster/agent_table.h"
#include "net/server_options.h"

namespace tarv::net {

struct ClusterState {
  ClusterOptions options;
  std::string store;
  std::vector<AgentStatus> agents;
};

// Lock order: the reports mutex before this one, this one before the alerts
// mutex. Never held across a network request or a summary's decoding.
std::mutex& ClusterLock();
// Use only while ClusterLock() is held.
ClusterState& Cluster();

// The store folder, copied under the mutex; empty when nothing is collected.
std::string ClusterStore();

}  // namespace tarv::net
