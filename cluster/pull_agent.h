#pragma once

// Pull mode: the server fetches from each configured agent its status, its
// summary list, every summary that is new or changed, and every changed day
// of its server context, on the cluster thread, one agent after the other.

#include "net/server_options.h"

namespace tarv::net {

// One pull; what it learns goes to the agent table, the key store, the
// configured pulls and the cluster store.
void PullAgent(const AgentSpec& spec);

// Puts the pull into the cluster's step table.
void RegisterPullSteps();

}  // namespace tarv::net
