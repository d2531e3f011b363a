/*
 * Keeps the server's table of agents and answers questions about it: who is silent, whose clock is
 * off, which machine names are taken. FindAgentStatus is the one place here that adds entries, and
 * DropRevokedAgents the one that removes them. FindAgentStatus and PushingAgentStatus leave the
 * cluster mutex to the caller, while functions that lock it themselves must be called without it,
 * since one thread cannot take a std::mutex twice. The key store is read before the mutex is
 * taken.
 */
#include "cluster/agent_table.h"

#include <algorithm>
#include <mutex>

#include "cluster/cluster.h"
#include "cluster/cluster_state.h"
#include "config/keys.h"
#include "core/files.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/machine_name.h"

namespace tarv::net {

AgentStatus& FindAgentStatus(const std::string& address, const std::string& machine) {
  std::vector<AgentStatus>& agents = Cluster().agents;
  const auto found = std::find_if(agents.begin(), agents.end(), [&](const AgentStatus& agent) {
    // Without an address only "push" entries match, so a pulled agent of the same machine keeps
    // its own entry.
    return address.empty() ? agent.machine == machine && agent.mode == "push" : agent.address == address;
  });
  if (found != agents.end()) return *found;
  // The new entry has no mode yet. The caller must set it under the same lock: a pushing entry
  // left without "push" would not be found next time and would be added again.
  AgentStatus& added = agents.emplace_back();
  added.address = address;
  added.machine = machine;
  return added;
}

AgentStatus* PushingAgentStatus(const std::string& machine, bool keyed) {
  if (SameFolderName(machine, platform::MachineName())) return nullptr;
  AgentStatus& agent = FindAgentStatus("", machine);
  agent.mode = "push";
  agent.keyed = keyed;
  return &agent;
}

void DropRevokedAgents() {
  const std::vector<AgentKey> keys = ListAgentKeys();
  std::lock_guard<std::mutex> hold(ClusterLock());
  std::erase_if(Cluster().agents, [&](const AgentStatus& agent) {
    // Entries with keyed false stay, pulled ones among them. A key without a machine name is
    // matched by its address instead.
    return agent.keyed && std::none_of(keys.begin(), keys.end(), [&](const AgentKey& key) {
             return key.address != kServerEntry && (key.machine.empty() ? key.address : key.machine) == agent.machine;
           });
  });
}

void RecordClockSkew(AgentStatus& agent, int64_t agentTime, int64_t serverTime) {
  constexpr int64_t kReach = int64_t{1} << 62;
  // An agent at 1030 against a server at 1000 gives 30, one at 970 gives -30. The largest int64_t
  // is first cut to 1000 + 2^62, so the skew becomes 2^62.
  agent.clockSkewSeconds = std::clamp(agentTime, serverTime - kReach, serverTime + kReach) - serverTime;
  agent.skewKnown = true;
}

void SetAgentError(const AgentSpec& spec, const std::string& error) {
  std::lock_guard<std::mutex> hold(ClusterLock());
  AgentStatus& agent = FindAgentStatus(spec.address, "");
  agent.mode = "pull";
  agent.error = error;
  // With the pull over, AgentIsSilent judges by lastContact again.
  agent.pullingSince = 0;
}

bool AgentIsSilent(const AgentStatus& agent, int32_t serverIntervalSeconds, int64_t now) {
  if (agent.pullingSince != 0) return false;
  if (agent.lastContact == 0) return true;
  // An interval of 60 allows 180 seconds; one of 4 gives 12, raised to 15. RoundWaitSeconds then
  // scales the limit, and an agent exactly at it is not silent yet.
  const int64_t interval = agent.intervalSeconds > 0 ? agent.intervalSeconds : serverIntervalSeconds;
  // Shortened with the rounds under a check's shorter minute.
  return static_cast<double>(now - agent.lastContact) >
         platform::RoundWaitSeconds(std::max<int64_t>(3 * interval, 15));
}

std::string AgentsStatusJson() {
  // Comes before the lock below because it takes the same mutex.
  DropRevokedAgents();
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
    // Left out for an agent never heard, where the difference would count from 1970.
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
  // The outer loop over the pulls gives the configured order; key and fingerprint come from the
  // options, the machine name from the table.
  for (const AgentSpec& spec : cluster.options.pulls) {
    for (const AgentStatus& agent : cluster.agents) {
      if (agent.address == spec.address && !agent.machine.empty())
        out.push_back({spec.address, spec.key, spec.fingerprint, agent.machine});
    }
  }
  return out;
}

bool IsConfiguredPull(const std::string& address) {
  std::lock_guard<std::mutex> hold(ClusterLock());
  for (const AgentSpec& spec : Cluster().options.pulls) {
    if (EqualsIgnoringAsciiCase(spec.address, address)) return true;
  }
  return false;
}

bool IsPushingAgent(const std::string& machine) {
  std::lock_guard<std::mutex> hold(ClusterLock());
  for (const AgentStatus& agent : Cluster().agents) {
    if (agent.mode == "push" && EqualsIgnoringAsciiCase(agent.machine, machine)) return true;
  }
  return false;
}

bool ClusterKnowsMachine(const std::string& name, const std::string& ownAddress) {
  for (const AgentKey& agent : ListAgentKeys()) {
    // The agent's own entries are skipped, or it would clash with itself.
    if (agent.address == kServerEntry || agent.address == ownAddress) continue;
    if (SameFolderName(agent.address, name) || (!agent.machine.empty() && SameFolderName(agent.machine, name)))
      return true;
  }
  std::lock_guard<std::mutex> hold(ClusterLock());
  const ClusterState& cluster = Cluster();
  for (const AgentSpec& spec : cluster.options.pulls) {
    if (spec.address != ownAddress && SameFolderName(spec.address, name)) return true;
  }
  return std::any_of(cluster.agents.begin(), cluster.agents.end(), [&](const AgentStatus& agent) {
    // A pushing agent's address is empty, so an empty ownAddress must not count as a match, or
    // each pushing agent would be passed over.
    const bool own = !ownAddress.empty() && agent.address == ownAddress;
    return !own && !agent.machine.empty() && SameFolderName(agent.machine, name);
  });
}

bool StoreHoldsMachine(const std::string& name) {
  std::vector<platform::DirEntry> entries;
  platform::ListDirectory(ClusterFolder(), entries);
  return std::any_of(entries.begin(), entries.end(), [&](const platform::DirEntry& entry) {
    return entry.info.isDirectory && SameFolderName(entry.name, name);
  });
}

std::vector<ClockSkew> MachineClockSkews(const std::vector<std::string>& machines) {
  std::lock_guard<std::mutex> hold(ClusterLock());
  std::vector<ClockSkew> out;
  for (const std::string& machine : machines) {
    for (const AgentStatus& agent : Cluster().agents) {
      // Gives at most one skew per requested name, spelled as in the table; a machine whose skew
      // is not known is left out.
      if (agent.skewKnown && EqualsIgnoringAsciiCase(agent.machine, machine)) {
        out.push_back({agent.machine, agent.clockSkewSeconds});
        break;
      }
    }
  }
  return out;
}

}  // namespace tarv::net
