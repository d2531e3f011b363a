/*
 * Holds what the agent's parts share for the life of the process: the agent record, the stop
 * signal, the logs of unrecognised format and the processor pacing. Each has a mutex of its own,
 * so waiting for a stop does not block a reader of the record. The signal goes through ArmStop,
 * SignalStop and DisarmStop in that order; a round asks StopRequested between logs, a scan watches
 * the flag, and the thread sits in WaitForStop between rounds.
 */
#include "agent/agent_state.h"

#include <condition_variable>
#include <memory>
#include <vector>

#include "core/text.h"
#include "platform/machine_name.h"
#include "platform/processes/processor_share.h"

namespace tarv::net {
namespace {

// The flag repeats set as an atomic, so that a scan can poll it without the lock; the two are
// changed together, under the lock.
struct StopSignal {
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false;
  bool set = false;
  std::atomic<bool> flag{false};
};

StopSignal& Stop() {
  static StopSignal signal;
  return signal;
}

struct UnrecognizedLog {
  std::string path;
  int64_t since = 0;
};

struct UnrecognizedList {
  std::mutex lock;
  std::vector<UnrecognizedLog> logs;
};

UnrecognizedList& Unrecognized() {
  static UnrecognizedList list;
  return list;
}

struct Pacing {
  std::mutex lock;
  std::unique_ptr<platform::DutyCycle> cycle;
};

Pacing& Pace() {
  static Pacing pacing;
  return pacing;
}

}  // namespace

AgentState& SharedAgentState() {
  static AgentState state;
  return state;
}

std::mutex& AgentLock() {
  static std::mutex lock;
  return lock;
}

AgentState AgentStateCopy() {
  std::lock_guard<std::mutex> lock(AgentLock());
  return SharedAgentState();
}

// The change runs with the agent lock held, and that mutex is not recursive: it must not call
// AgentStateCopy, AgentSitePath or UpdateAgentState itself.
void UpdateAgentState(const std::function<void(AgentState&)>& change) {
  std::lock_guard<std::mutex> lock(AgentLock());
  change(SharedAgentState());
}

std::string AgentSitePath(const std::string& name) {
  std::lock_guard<std::mutex> lock(AgentLock());
  for (const AgentSite& site : SharedAgentState().sites) {
    if (EqualsIgnoringAsciiCase(site.name, name)) return site.path;
  }
  return {};
}

std::string MachineName() {
  std::string name = platform::MachineName();
  return name.empty() ? "unknown" : name;
}

bool StopRequested() {
  StopSignal& stop = Stop();
  std::lock_guard<std::mutex> lock(stop.lock);
  return stop.armed && stop.set;
}

const std::atomic<bool>* StopFlag() { return &Stop().flag; }

bool WaitForStop(double seconds) {
  StopSignal& stop = Stop();
  std::unique_lock<std::mutex> lock(stop.lock);
  if (seconds > 0) {
    // The predicate is tested before sleeping, so a signal sent before the wait is not missed, and
    // a spurious wake-up does not end it.
    stop.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stop.set; });
  }
  return stop.set;
}

void ArmStop() {
  StopSignal& stop = Stop();
  std::lock_guard<std::mutex> lock(stop.lock);
  stop.armed = true;
  stop.set = false;
  stop.flag = false;
}

void SignalStop() {
  StopSignal& stop = Stop();
  {
    std::lock_guard<std::mutex> lock(stop.lock);
    if (!stop.armed) return;
    stop.set = true;
    stop.flag = true;
  }
  stop.changed.notify_all();
}

// Clearing the flag matters because AgentRound hands it to its scans even without an agent thread;
// left set, it would cut a later single round short.
void DisarmStop() {
  StopSignal& stop = Stop();
  std::lock_guard<std::mutex> lock(stop.lock);
  stop.armed = false;
  stop.set = false;
  stop.flag = false;
}

double DutyCyclePause() {
  Pacing& pacing = Pace();
  std::lock_guard<std::mutex> lock(pacing.lock);
  // Asked under the lock so that SetDutyCycle cannot free the cycle during the call; the caller
  // sleeps the pause after the lock is released.
  return pacing.cycle ? pacing.cycle->PauseSeconds() : 0;
}

void SetDutyCycle(int percent) {
  Pacing& pacing = Pace();
  std::lock_guard<std::mutex> lock(pacing.lock);
  pacing.cycle = percent > 0 ? std::make_unique<platform::DutyCycle>(percent) : nullptr;
}

bool SkipUnrecognized(const std::string& path, int64_t mtime) {
  UnrecognizedList& list = Unrecognized();
  std::lock_guard<std::mutex> lock(list.lock);
  for (const UnrecognizedLog& log : list.logs) {
    // With a failure noted at 1000, a log written at 990 is skipped and one written at 1000 or
    // later is tried again; a write in the same second counts as new.
    if (log.path == path) return mtime < log.since;
  }
  return false;
}

void NoteUnrecognized(const std::string& path, int64_t since) {
  UnrecognizedList& list = Unrecognized();
  std::lock_guard<std::mutex> lock(list.lock);
  for (UnrecognizedLog& log : list.logs) {
    if (log.path == path) {
      // A log that fails again moves its time forward, so it waits for yet another write, and each
      // path keeps a single entry.
      log.since = since;
      return;
    }
  }
  list.logs.push_back({path, since});
}

void ClearUnrecognizedLogs() {
  UnrecognizedList& list = Unrecognized();
  std::lock_guard<std::mutex> lock(list.lock);
  list.logs.clear();
}

}  // namespace tarv::net
