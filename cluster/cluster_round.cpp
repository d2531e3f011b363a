#include "cluster/cluster_round.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <mutex>

#include "agent/store.h"
#include "cluster/cluster_state.h"
#include "cluster/entry_points.h"
#include "cluster/pull_pool.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

constexpr int kStoreDepth = 2;
// How long a round waits for its pulls before the alerts and the other steps
// run; a pull still going then lands in the store for the next round.
constexpr int32_t kPullWaitSeconds = 5;

}  // namespace

void RunRoundStep(const char* name, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Tarv: the server's %s ran out of memory\n", name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tarv: the server's %s failed: %s\n", name, e.what());
  } catch (...) {
    std::fprintf(stderr, "Tarv: the server's %s failed\n", name);
  }
}

void PullRound() {
  ClusterOptions options;
  std::string store;
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    options = Cluster().options;
    store = Cluster().store;
  }
  const ClusterEntryPoints steps = ClusterSteps();
  if (const auto pull = steps.pullAgent; pull != nullptr) {
    RunPulls(
        options.pulls, [pull](const AgentSpec& spec) { RunRoundStep("pull", [&] { pull(spec); }); },
        kPullWaitSeconds);
  }
  if (!store.empty()) PruneStore(store, kStoreDepth, options.keepDays);
}

void AlertRound() {
  DropRevokedAgents();
  const int64_t now = platform::NowUnix();
  std::vector<AgentSeen> seen;
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    const ClusterState& cluster = Cluster();
    if (cluster.store.empty()) return;
    for (const AgentStatus& agent : cluster.agents) {
      seen.push_back({agent.machine, agent.lastContact,
                      AgentIsSilent(agent, cluster.options.intervalSeconds, now), agent.address});
    }
  }
  // Taken after the cluster mutex is released: the alerts mutex is never
  // held while the cluster mutex is taken.
  if (const auto evaluate = ClusterSteps().evaluateAlerts; evaluate != nullptr) evaluate(seen, now);
}

void ClusterRound() {
  RunRoundStep("pull", PullRound);
  RunRoundStep("alert step", AlertRound);
}

}  // namespace tarv::net
