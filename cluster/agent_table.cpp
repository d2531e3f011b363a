#include "cluster/agent_table.h"

#include <algorithm>
#include <mutex>

#include "cluster/cluster.h"
#include "cluster/cluster_state.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "platform/clock.h"

namespace tarv::net {

AgentStatus& FindAgentStatus(const std::string& address, const std::string& machine) {
  std::vector<AgentStatus>& agents = Cluster().agents;
  const auto found = std::find_if(agents.begin(), agents.end(), [&](const AgentStatus& agent) {
    return address.empty() ? agent.machine == machine && agent.mode == "push" : agent.address == address;
  });
  if (found != agents.end()) return *found;
  AgentStatus& added = agents.emplace_back();
  added.address = address;
  added.machine = machine;
  return added;
}

void RecordClockSkew(AgentStatus& agent, int64_t agentTime, int64_t serverTime) {
  constexpr int64_t kReach = int64_t{1} << 62;
  agent.clockSkewSeconds = std::clamp(agentTime, serverTime - kReach, serverTime + kReach) - serverTime;
  agent.skewKnown = true;
}

void SetAgentError(const AgentSpec& spec, const std::string& error) {
  std::lock_guard<std::mutex> hold(ClusterLock());
  AgentStatus& agent = FindAgentStatus(spec.address, "");
  agent.mode = "pull";
  agent.error = error;
}

bool AgentIsSilent(const AgentStatus& agent, int32_t serverIntervalSeconds, int64_t now) {
  if (agent.lastContact == 0) return true;
  const int64_t interval = agent.intervalSeconds > 0 ? agent.intervalSeconds : serverIntervalSeconds;
  return now - agent.lastContact > std::max<int64_t>(3 * interval, 15);
}

std::string AgentsStatusJson() {
  const int64_t now = platform::NowUnix();
  std::lock_guard<std::mutex> hold(ClusterLock());
  const ClusterState& cluster = Cluster();
  JsonWriter w;
  w.BeginObject(false);
  w.KeyString("time", FormatUtcIso(now));
  w.Key("intervalSeconds").Int64(cluster.options.intervalSeconds);
  w.Key("agents").BeginArray(false);
  for (const AgentStatus& agent : cluster.agents) {
    w.BeginObject(true);
    w.KeyString("address", agent.address);
    w.KeyString("machine", agent.machine);
    w.KeyString("mode", agent.mode);
    if (!agent.version.empty()) w.KeyString("version", agent.version);
    w.KeyString("lastContact", FormatUtcIso(agent.lastContact));
    if (agent.lastContact != 0) w.Key("secondsSinceContact").Int64(now - agent.lastContact);
    w.KeyBool("silent", AgentIsSilent(agent, cluster.options.intervalSeconds, now));
    if (agent.skewKnown) w.Key("clockSkewSeconds").Int64(agent.clockSkewSeconds);
    w.Key("summariesReceived").UInt64(agent.summariesReceived);
    w.Key("upToDateLastRound").UInt64(agent.upToDateLastRound);
    if (!agent.error.empty()) w.KeyString("error", agent.error);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.TakeText();
}

std::vector<AgentWithKey> AgentsWithKeys() {
  std::lock_guard<std::mutex> hold(ClusterLock());
  const ClusterState& cluster = Cluster();
  std::vector<AgentWithKey> out;
  for (const AgentSpec& spec : cluster.options.pulls) {
    for (const AgentStatus& agent : cluster.agents) {
      if (agent.address == spec.address && !agent.machine.empty())
        out.push_back({spec.address, spec.key, spec.fingerprint, agent.machine});
    }
  }
  return out;
}

bool IsPulledAgentName(const std::string& name) {
  std::lock_guard<std::mutex> hold(ClusterLock());
  const ClusterState& cluster = Cluster();
  for (const AgentSpec& spec : cluster.options.pulls) {
    if (EqualsIgnoringAsciiCase(spec.address, name)) return true;
  }
  for (const AgentStatus& agent : cluster.agents) {
    if (!agent.address.empty() && EqualsIgnoringAsciiCase(agent.machine, name)) return true;
  }
  return false;
}

std::vector<ClockSkew> MachineClockSkews(const std::vector<std::string>& machines) {
  std::lock_guard<std::mutex> hold(ClusterLock());
  std::vector<ClockSkew> out;
  for (const std::string& machine : machines) {
    for (const AgentStatus& agent : Cluster().agents) {
      if (agent.skewKnown && EqualsIgnoringAsciiCase(agent.machine, machine)) {
        out.push_back({agent.machine, agent.clockSkewSeconds});
        break;
      }
    }
  }
  return out;
}

}  // namespace tarv::net
