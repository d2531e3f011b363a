#include "agent/agent.h"

namespace tarv::net {

// Nothing runs beside the API until the agent is built in.
bool StartAgent(const AgentOptions&, std::string&) { return true; }

void StopAgent() {}

int AgentRound(const AgentOptions&) { return 0; }

bool AgentSitePath(const std::string&, std::string&) { return false; }

std::string AgentStatusJson() { return R"({"error":"notEnabled"})"; }

std::string AgentManifestJson() { return R"({"error":"notEnabled"})"; }

std::string AgentContextJson(const std::string&) { return {}; }

bool ReadStoredSummary(const std::string&, const std::string&, std::string&, int64_t&) { return false; }

}  // namespace tarv::net
