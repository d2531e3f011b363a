/*
 * Runs the agent's rounds on one background thread and controls its start and stop. StartAgent
 * prepares the store folder, the record, the processor limit and the stop signal before it creates
 * the thread, which uses them from its first round on. AgentThread then alternates rounds and
 * waits until StopAgent signals and joins it.
 */
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <thread>

#include "agent/agent_state.h"
#include "agent/push.h"
#include "config/registry.h"
#include "core/files.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/processes/processor_share.h"

namespace tarv::net {
namespace {

// An interval of 1 second is therefore treated as 5.
constexpr int kShortestWaitSeconds = 5;

std::mutex& ThreadLock() {
  static std::mutex lock;
  return lock;
}

// Joinable means started and not yet stopped. StopAgent must run before the process exits, since
// destroying a joinable std::thread calls std::terminate.
std::thread& Thread() {
  static std::thread thread;
  return thread;
}

// Below-normal priority, and a cap on the processor share of the whole
// process: by the kernel where it lets this process set one, else a duty
// cycle the rounds pace themselves with.
void LimitProcess(int cpuPercent) {
  platform::LowerProcessPriority();
  // Drops a duty cycle left by an earlier start, so that 0 and 100 leave none in force.
  SetDutyCycle(0);
  if (cpuPercent < 1 || cpuPercent > 99) return;
  if (!platform::CapProcessorShare(cpuPercent)) SetDutyCycle(cpuPercent);
}

}  // namespace

bool StartAgent(const AgentOptions& options, std::string& error) {
  const std::string store = !options.store.empty() ? options.store : DataFolder("store");
  if (store.empty() || !CreateDirectories(store)) {
    error = "the agent cannot create its store folder (" +
            (store.empty() ? platform::ProgramDataFolder() + "/store" : store) +
            "); run it as root or give --store";
    return false;
  }
  std::lock_guard<std::mutex> threadLock(ThreadLock());
  // Checked before the record is touched, so a refused second start leaves the running agent's
  // options as they are.
  if (Thread().joinable()) {
    error = "the agent is running already";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(AgentLock());
    SharedAgentState().options = options;
    SharedAgentState().store = store;
  }
  LimitProcess(options.cpuPercent);
  ArmStop();
  try {
    Thread() = std::thread(AgentThread);
  } catch (...) {
    DisarmStop();
    error = "the agent thread could not be started";
    return false;
  }
  return true;
}

// The order matters: without the signal the join would not return, and disarming before the join
// could wipe the signal before the thread sees it. The thread lock is held throughout, so a new
// start waits until the old thread is gone; the agent thread must not call this, as it would join
// itself.
void StopAgent() {
  std::lock_guard<std::mutex> threadLock(ThreadLock());
  SignalStop();
  if (Thread().joinable()) Thread().join();
  DisarmStop();
}

void NoteStoreOutcome(const std::string& store, const std::vector<AgentSite>& sites) {
  static bool full = false;  // only the agent thread asks
  const bool now = std::any_of(sites.begin(), sites.end(),
                               [](const AgentSite& site) { return site.error == "storeFull"; });
  if (now == full) return;
  full = now;
  if (full) {
    std::fprintf(stderr, "Tarv: the store %s is full: summaries are not written until space is freed\n",
                 store.c_str());
  } else {
    std::fprintf(stderr, "Tarv: the store %s takes summaries again\n", store.c_str());
  }
}

void AgentThread() {
  while (true) {
    AgentOptions copy;
    {
      std::lock_guard<std::mutex> lock(AgentLock());
      copy = SharedAgentState().options;
    }
    // An exception that left the thread's function would end the whole process. After a failed
    // round the record can still hold the sites of an earlier one, and the notes below then go by
    // those.
    try {
      AgentRound(copy);
    } catch (const std::bad_alloc&) {
      // A round that ran out of memory is given up; the next one tries again.
      std::fputs("Tarv: the agent round ran out of memory\n", stderr);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Tarv: the agent round failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Tarv: the agent round failed\n");
    }
    const AgentState after = AgentStateCopy();
    NotePushOutcome(after.options.pushUrl, after.push.error);
    NoteStoreOutcome(!copy.store.empty() ? copy.store : DataFolder("store"), after.sites);
    // The loop's only way out: a stop that came during the round makes this return at once.
    if (WaitForStop(platform::RoundWaitSeconds(std::max(copy.intervalSeconds, kShortestWaitSeconds)))) return;
  }
}

}  // namespace tarv::net
