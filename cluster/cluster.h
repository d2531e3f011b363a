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

// What an agent recorded of its server for one UTC day.
struct ServerContext {
  struct Site {
    std::string name;
    std::string appPool;
  };
  struct Event {
    int64_t time = 0;
    std::string kind;
    std::string appPool;
    std::string detail;
  };
  struct Deploy {
    int64_t time = 0;
    std::string site;
    int64_t count = 0;
    std::vector<std::string> files;
  };
  struct Certificate {
    std::string binding;
    std::vector<std::string> sites;
    std::string subject;
    int64_t notAfter = 0;
    std::string error;
  };
  struct Pool {
    std::string name;
    std::vector<int32_t> cpuPermille;
    std::vector<int32_t> memoryMb;
  };
  std::string machine;
  std::string day;
  std::vector<Site> sites;
  std::vector<Event> events;
  std::vector<Deploy> deploys;
  std::vector<Certificate> certificates;
  std::vector<Pool> pools;
};

// The stored contexts of every machine of the store for the days from `since`.
std::vector<ServerContext> ReadContexts(const std::string& clusterStore, int64_t since);

}  // namespace tarv::net
