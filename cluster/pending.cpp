/*
 * Answers for the cluster in a program built without it: starting succeeds, the lists are empty
 * and the agent routes return 404, so callers need no case of their own.
 */
#include "cluster/agent_table.h"
#include "cluster/cluster.h"
#include "cluster/ingest.h"
#include "cluster/sites.h"
#include "config/registry.h"

namespace tarv::net {
namespace {

HttpResponse NotEnabled() { return JsonErrorResponse(404, "notEnabled", "the cluster is not built in"); }

}  // namespace

// Nothing runs beside the API until the cluster is built in.
bool StartCluster(const ClusterOptions&, std::string&) { return true; }

void StopCluster() {}

// Still names a real folder under the data folder, unlike the empty answers around it.
std::string ClusterFolder() { return DataFolder("cluster"); }

std::vector<AgentWithKey> AgentsWithKeys() { return {}; }

std::vector<std::string> MachinesOfSite(const std::string&) { return {}; }

std::vector<std::string> StoreSummariesOfSite(const std::string&, const std::string&) { return {}; }

std::vector<ClockSkew> MachineClockSkews(const std::vector<std::string>&) { return {}; }

// Passed through unchanged: no scheme is added and nothing is checked.
std::string AgentBaseUrl(const std::string& address) { return address; }

HttpResponse HandleIngest(const HttpRequest&) { return NotEnabled(); }

HttpResponse HandleAgentHeartbeat(const HttpRequest&) { return NotEnabled(); }

HttpResponse HandleAgentContext(const HttpRequest&) { return NotEnabled(); }

// An empty array under its usual name, so a reader still finds a list.
std::string AgentsStatusJson() { return R"({"agents":[]})"; }

std::string ClusterSitesJson() { return R"({"sites":[]})"; }

}  // namespace tarv::net
