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
// Points the cluster at a store without starting anything (the commands
// that read a --store folder).
void SetClusterFolder(const std::string& folder);

struct AgentWithKey {
  std::string address;
  std::string key;
  std::string fingerprint;
  std::string machine;
};

// The pulled agents whose machine name is known, in configured order.
std::vector<AgentWithKey> AgentsWithKeys();
// Whether `address` is that of an agent this server is set to pull (ASCII
// case ignored), answered or not.
bool IsConfiguredPull(const std::string& address);
// Whether `machine` (ASCII case ignored) is known only as an agent that pushes
// its summaries: it keeps its lines, and this server does not reach it.
bool IsPushingAgent(const std::string& machine);
// Whether another machine than the pulled agent at `ownAddress` goes by
// `name`, compared as the folder its data goes to: an agent entry of the key
// store (by address or machine), the address of a configured pull, or a
// machine an agent reported, pulled or pushing.
bool ClusterKnowsMachine(const std::string& name, const std::string& ownAddress = "");
// Whether the store holds a machine's folder under `name` (compared the
// same way), however its summaries arrived.
bool StoreHoldsMachine(const std::string& name);
// The machines with summaries of the site (ASCII case ignored), store order.
std::vector<std::string> MachinesOfSite(const std::string& site);
// The store folders holding summaries of the site, of every machine or of
// `machine` (both ASCII case ignored), each once, in store order.
std::vector<std::string> StoreSummariesOfSite(const std::string& site, const std::string& machine);
std::vector<ClockSkew> MachineClockSkews(const std::vector<std::string>& machines);
// The base URL of an agent: https:// unless the address says http://; empty
// when the address is not host[:port] or scheme://host[:port].
std::string AgentBaseUrl(const std::string& address);

}  // namespace tarv::net
