#pragma once

// The top lists of the rows the report context prepared: clients, user agents
// and referring hosts. Each returns at most n rows, best first, ties by the
// row's text.

#include <cstdint>
#include <vector>

#include "report/context.h"

namespace tarv {

using ClientItems = std::vector<const ClientRow*>;
using AgentItems = std::vector<const UserAgentRow*>;

// Clients answered with a 4xx or 5xx, by how often.
ClientItems TopClientsByErrors(const std::vector<ClientRow>& clients, uint64_t n);
ClientItems TopClientsByRequests(const std::vector<ClientRow>& clients, uint64_t n);
ClientItems TopClientsByBytes(const std::vector<ClientRow>& clients, uint64_t n);
// Clients that sent attack patterns, by how many.
ClientItems TopClientsByAttacks(const std::vector<ClientRow>& clients, uint64_t n);

// Agents answered with a 4xx or 5xx, by how often.
AgentItems TopAgentsByErrors(const std::vector<UserAgentRow>& agents, uint64_t n);
// Agents that sent attack patterns, by how many.
AgentItems TopAgentsByAttacks(const std::vector<UserAgentRow>& agents, uint64_t n);
// Scanners and agent texts too short for a real client, by requests.
AgentItems TopSuspiciousAgents(const std::vector<UserAgentRow>& agents, uint64_t n);

std::vector<const ReferrerRow*> TopReferrersByRequests(const std::vector<ReferrerRow>& referrers, uint64_t n);

}  // namespace tarv
