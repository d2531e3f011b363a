#pragma once

// The server's cluster: its thread, its store of the agents' summaries and
// contexts, and what the API reads of it.

#include <cstdint>
#include <string>
#include <vector>

#include "net/server_options.h"
#include "report/server_context.h"

namespace tarv::net {

// Creates the cluster folder, fills the cluster state and starts the cluster
// thread; false with a sentence.
bool StartCluster(const ClusterOptions& options, std::string& error);
// Signals the cluster thread, joins it and forgets it; nothing when none runs.
void StopCluster();

// The store folder of the running server, else the data folder's "cluster".
std::string ClusterFolder();

struct AgentWithKey {
  std::string address;
  std::string key;
  std::string fingerprint;
  std::string machine;
};

// The pulled agents whose machine name is known, in configured order.
std::vector<AgentWithKey> AgentsWithKeys();
// The machines with summaries of the site (ASCII case ignored), store order.
std::vector<std::string> MachinesOfSite(const std::string& site);
// The summary files of the site, of every machine or of `machine`, by path.
std::vector<std::string> StoreSummariesOfSite(const std::string& site, const std::string& machine);
std::vector<ClockSkew> MachineClockSkews(const std::vector<std::string>& machines);
// The base URL of a pulled agent.
std::string AgentBaseUrl(const std::string& address);

}  // namespace tarv::net
