/*
 * Runs the server's cluster thread and starts and stops it. The thread does a round, wakes the
 * duty worker and waits for the interval or the stop event, over and over. Three mutexes divide
 * the work: one guards the thread object, so starts and stops run one at a time, one the stop
 * flag, and the cluster mutex the shared state. The thread never takes the first, so StopCluster
 * can hold it while joining.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cluster/cluster.h"
#include "cluster/cluster_round.h"
#include "cluster/cluster_state.h"
#include "cluster/duty_worker.h"
#include "cluster/entry_points.h"
#include "cluster/pull_pool.h"
#include "config/registry.h"
#include "core/files.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace tarv::net {
namespace {

constexpr int32_t kShortestWaitSeconds = 5;

// The stop event: set by the stop, waited on between rounds, polled by the
// pulls; armed again by the next start.
struct StopEvent {
  std::mutex lock;
  std::condition_variable changed;
  bool set = false;
};

StopEvent& Stop() {
  static StopEvent stop;
  return stop;
}

std::mutex& ThreadLock() {
  static std::mutex lock;
  return lock;
}

std::thread& Thread() {
  static std::thread thread;
  return thread;
}

// True when the event is signalled before the time is up.
bool WaitForStop(double seconds) {
  StopEvent& stop = Stop();
  std::unique_lock<std::mutex> lock(stop.lock);
  // The flag is tested before waiting, so a stop set during the round ends the wait at once.
  stop.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stop.set; });
  return stop.set;
}

void SetStop(bool set) {
  StopEvent& stop = Stop();
  {
    std::lock_guard<std::mutex> lock(stop.lock);
    stop.set = set;
  }
  stop.changed.notify_all();
}

void ClusterThread() {
  while (true) {
    ClusterRound();
    WakeDutyWorker();
    int32_t interval = 0;
    {
      std::lock_guard<std::mutex> hold(ClusterLock());
      interval = Cluster().options.intervalSeconds;
    }
    // The interval is read anew after each round; one of 2 is raised to 5 before scaling.
    if (WaitForStop(platform::RoundWaitSeconds(std::max(interval, kShortestWaitSeconds)))) return;
  }
}

}  // namespace

bool StartCluster(const ClusterOptions& options, std::string& error) {
  const std::string folder = !options.store.empty() ? options.store : DataFolder("cluster");
  if (folder.empty() || !CreateDirectories(folder)) {
    error = "the server cannot create its cluster folder (" +
            (folder.empty() ? platform::ProgramDataFolder() + "/cluster" : folder) +
            "); run it as root or give --store";
    return false;
  }
  std::lock_guard<std::mutex> threadLock(ThreadLock());
  // A thread stays joinable until StopCluster joins it.
  if (Thread().joinable()) {
    error = "the server is running already";
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    ClusterState& cluster = Cluster();
    cluster.options = options;
    cluster.store = folder;
    if (const auto configure = ClusterSteps().configureAlerts; configure != nullptr)
      configure(options.alerts, folder);
    // Every configured agent is listed, never heard, before its first pull.
    for (const AgentSpec& spec : options.pulls) FindAgentStatus(spec.address, "").mode = "pull";
  }
  // Must come before the thread starts: a flag left from the last stop would end it after one
  // round.
  SetStop(false);
  try {
    StartDutyWorker();
    Thread() = std::thread(ClusterThread);
  } catch (...) {
    error = "the server's cluster thread could not be started";
    return false;
  }
  return true;
}

void StopCluster() {
  std::lock_guard<std::mutex> threadLock(ThreadLock());
  SetStop(true);
  // Joined before the workers stop, because a round in progress still uses them.
  if (Thread().joinable()) Thread().join();
  StopDutyWorker();
  StopPullWorkers();
}

bool ClusterStopRequested() {
  StopEvent& stop = Stop();
  std::lock_guard<std::mutex> lock(stop.lock);
  return stop.set;
}

std::string ClusterFolder() {
  // Unlike ClusterStore, falls back to the default folder when no store is set.
  std::string store = ClusterStore();
  return store.empty() ? DataFolder("cluster") : store;
}

void SetClusterFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(ClusterLock());
  Cluster().store = folder;
}

}  // namespace tarv::net
