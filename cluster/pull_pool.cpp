/*
 * Runs pulls on a shared set of threads that outlive the round that started them. RunPulls queues
 * jobs and starts threads, Worker takes jobs and runs them without the mutex, and StopWorkers
 * drops the queue and joins the threads. One mutex guards the whole pool, and one condition
 * variable signals both new jobs and finished ones.
 */
#include "cluster/pull_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tarv::net {
namespace {

struct PullJob {
  AgentSpec spec;
  std::function<void(const AgentSpec&)> pull;
};

void StopWorkers();

struct PullPool {
  // A process that ran rounds without a cluster thread (a test) ends its
  // workers on the way out.
  ~PullPool() { StopWorkers(); }

  std::mutex lock;
  std::condition_variable changed;
  std::deque<PullJob> queue;
  std::set<std::string> busy;  // the addresses queued or being pulled
  std::vector<std::thread> workers;
  bool stopping = false;
};

PullPool& Pool() {
  static PullPool pool;
  return pool;
}

void Worker() {
  PullPool& pool = Pool();
  std::unique_lock<std::mutex> hold(pool.lock);
  while (true) {
    pool.changed.wait(hold, [&] { return pool.stopping || !pool.queue.empty(); });
    if (pool.queue.empty()) return;
    PullJob job = std::move(pool.queue.front());
    pool.queue.pop_front();
    hold.unlock();
    job.pull(job.spec);
    hold.lock();
    // The address is released only after the pull, so a later round skips an agent still being
    // pulled; the waiting RunPulls sees it go.
    pool.busy.erase(job.spec.address);
    pool.changed.notify_all();
  }
}

void StopWorkers() {
  PullPool& pool = Pool();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    for (const PullJob& job : pool.queue) pool.busy.erase(job.spec.address);
    pool.queue.clear();
    pool.stopping = true;
    workers.swap(pool.workers);
  }
  pool.changed.notify_all();
  // Joined without the mutex, since a worker needs it to finish its job and leave.
  for (std::thread& worker : workers) worker.join();
  std::lock_guard<std::mutex> hold(pool.lock);
  // Cleared so that a later RunPulls can start workers again.
  pool.stopping = false;
}

}  // namespace

void RunPulls(const std::vector<AgentSpec>& specs, const std::function<void(const AgentSpec&)>& pull,
              int32_t waitSeconds) {
  PullPool& pool = Pool();
  std::unique_lock<std::mutex> hold(pool.lock);
  std::vector<std::string> queued;
  for (const AgentSpec& spec : specs) {
    if (!pool.busy.insert(spec.address).second) continue;
    queued.push_back(spec.address);
    // The job holds copies, as it may still run after this call has timed out and returned.
    pool.queue.push_back({spec, pull});
  }
  while (pool.workers.size() < std::min(kPullWorkers, pool.busy.size())) pool.workers.emplace_back(Worker);
  pool.changed.notify_all();
  pool.changed.wait_for(hold, std::chrono::seconds(waitSeconds), [&] {
    return std::none_of(queued.begin(), queued.end(),
                        [&](const std::string& address) { return pool.busy.contains(address); });
  });
}

void StopPullWorkers() { StopWorkers(); }

}  // namespace tarv::net
