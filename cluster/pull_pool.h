#pragma once

// The workers that pull the configured agents: at most kPullWorkers pulls run
// at once, each agent in at most one of them, so that an agent that answers
// slowly holds one worker and never the round or the other agents.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "net/server_options.h"

namespace tarv::net {

inline constexpr size_t kPullWorkers = 8;

// Queues a pull of every spec whose agent is not being pulled already and
// waits until this round's pulls are done or `waitSeconds` have passed; those
// still running go on in the background up to their own deadline.
void RunPulls(const std::vector<AgentSpec>& specs, const std::function<void(const AgentSpec&)>& pull,
              int32_t waitSeconds);

// Drops the queued pulls, waits for the running ones and ends the workers.
void StopPullWorkers();

}  // namespace tarv::net
