#pragma once

// How many relays to agents may wait at once: each holds a handler thread
// while its agent answers, so a hung agent must not take them all.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tarv::net {

class RelayGate {
 public:
  // Relays to one agent at once (the settings screen of an agent sends nine
  // together), relays in all, and how long an agent that did not answer in
  // time is answered for at once instead of waited for.
  RelayGate(int perAgent, int total, double quietSeconds);

  enum class Entry { Go, Busy, Quiet };
  // Go: the caller relays and calls Leave after; Busy: the bounds are
  // reached; Quiet: the agent timed out less than `quietSeconds` ago, and
  // `secondsLeft` says for how much longer.
  Entry Enter(const std::string& agent, double now, double& secondsLeft);
  // Ends a relay that Enter let go; `timedOut` starts the agent's quiet time.
  void Leave(const std::string& agent, bool timedOut, double now);

 private:
  const int perAgent_;
  const int total_;
  const double quietSeconds_;
  std::mutex lock_;
  int running_ = 0;
  std::map<std::string, int> perAgentRunning_;
  std::map<std::string, double> quietUntil_;
};

}  // namespace tarv::net
