#pragma once

namespace tarv::net {

// Puts the integrity round into the agent's round and the daily review into
// the server's; called once at program start.
void RegisterComplianceSteps();

}  // namespace tarv::net
