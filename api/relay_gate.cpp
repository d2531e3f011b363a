/*
 * Counts the running relays, per agent and in all, and remembers until when an agent is quiet.
 * Each Enter that returns Go needs one Leave for the same agent, or its place stays taken; case in
 * the name does not matter.
 */
#include "api/relay_gate.h"

#include "core/text.h"

namespace tarv::net {

RelayGate::RelayGate(int perAgent, int total, double quietSeconds)
    : perAgent_(perAgent), total_(total), quietSeconds_(quietSeconds) {}

RelayGate::Entry RelayGate::Enter(const std::string& agent, double now, double& secondsLeft) {
  const std::string key = ToLowerAscii(agent);
  std::lock_guard<std::mutex> hold(lock_);
  if (auto quiet = quietUntil_.find(key); quiet != quietUntil_.end()) {
    if (now < quiet->second) {
      secondsLeft = quiet->second - now;
      return Entry::Quiet;
    }
    quietUntil_.erase(quiet);
  }
  int& mine = perAgentRunning_[key];
  if (running_ >= total_ || mine >= perAgent_) {
    // The lookup above made a zero entry for an agent without relays, so a refusal removes it
    // again.
    if (mine == 0) perAgentRunning_.erase(key);
    return Entry::Busy;
  }
  ++mine;
  ++running_;
  return Entry::Go;
}

void RelayGate::Leave(const std::string& agent, bool timedOut, double now) {
  const std::string key = ToLowerAscii(agent);
  std::lock_guard<std::mutex> hold(lock_);
  --running_;
  if (auto mine = perAgentRunning_.find(key); mine != perAgentRunning_.end() && --mine->second <= 0) {
    perAgentRunning_.erase(mine);
  }
  if (timedOut) quietUntil_[key] = now + quietSeconds_;
}

}  // namespace tarv::net
