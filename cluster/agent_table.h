#pragma once

// The server's table of its agents: one entry per pulled agent (by address)
// and per pushing agent (by machine), kept while the process runs and never
// stored. Every access holds the cluster mutex.

#include <cstdint>
#include <string>

#include "net/server_options.h"

namespace tarv::net {

struct AgentStatus {
  std::string address;  // as configured for a pulled agent; empty for one that pushes
  std::string machine;
  std::string version;
  std::string mode;              // "pull" or "push"
  int64_t lastContact = 0;       // Unix seconds of the last successful contact; 0 = never heard
  std::string error;             // the last error word; empty = none
  int64_t clockSkewSeconds = 0;  // agent minus server; positive when the agent is ahead
  bool skewKnown = false;
  uint64_t summariesReceived = 0;
  uint64_t upToDateLastRound = 0;
  int32_t intervalSeconds = 0;  // the agent's own round interval; 0 = not reported
  bool keyed = false;           // a pushing agent last heard with a key of its own
  // A pull of the agent is on, and it answered (Unix seconds of its first
  // answer); 0 otherwise. The pull ends once its answers fall silent.
  int64_t pullingSince = 0;
};

// With an address: the first entry with that address; without: the first
// pushing entry of that machine; appended when there is none. The caller
// holds the cluster mutex and drops the reference with it (appending moves
// the entries).
AgentStatus& FindAgentStatus(const std::string& address, const std::string& machine);

// The entry of a pushing agent, as FindAgentStatus finds or adds it, marked
// with whether it came with a key of its own. Null for this server's own
// name: what reaches the server under it (with the server's key) is no agent
// that could fall silent.
AgentStatus* PushingAgentStatus(const std::string& machine, bool keyed);

// Drops the entries of pushing agents whose key was revoked: heard with a
// key of their own, which the key store no longer holds for their machine.
void DropRevokedAgents();

// Records the agent's clock against the server's (both Unix seconds),
// saturating so that a hostile time cannot overflow the difference.
void RecordClockSkew(AgentStatus& agent, int64_t agentTime, int64_t serverTime);

// Marks the pulled agent's entry with an error word and its pull as over;
// lastContact stays.
void SetAgentError(const AgentSpec& spec, const std::string& error);

// Never heard, or quiet for longer than three of its intervals (the
// server's when it reported none), and never less than 15 seconds; never
// while a pull that it answered is on.
bool AgentIsSilent(const AgentStatus& agent, int32_t serverIntervalSeconds, int64_t now);

// {"time", "intervalSeconds", "agents": [...]}
std::string AgentsStatusJson();

}  // namespace tarv::net
