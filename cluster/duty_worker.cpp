/*
 * Runs the slow duties in passes on one background thread, driven by flags that a mutex guards and
 * a condition variable announces. A wake sets a flag and returns; the thread clears it, runs a
 * pass with the mutex released and looks again, so requests made during a pass merge into one
 * more. A stop wins over a waiting request but lets the pass in progress finish.
 */
#include "cluster/duty_worker.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cluster/cluster_round.h"
#include "cluster/entry_points.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

struct DutyWorker {
  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
  bool wanted = false;    // a pass was asked for and has not started
  bool running = false;   // a pass is in progress
  bool stopping = false;
  bool saidLate = false;  // the lateness of the pass in progress was said
  double passStarted = 0;
};

DutyWorker& Worker() {
  static DutyWorker worker;
  return worker;
}

void WorkerThread() {
  DutyWorker& worker = Worker();
  std::unique_lock<std::mutex> hold(worker.lock);
  while (true) {
    worker.changed.wait(hold, [&] { return worker.stopping || worker.wanted; });
    if (worker.stopping) return;
    // Cleared before the pass, not after, so that a wake arriving during it is kept for the next
    // one.
    worker.wanted = false;
    worker.running = true;
    worker.passStarted = platform::MonotonicSeconds();
    // Held through the pass, the mutex would block WakeDutyWorker for its whole length.
    hold.unlock();
    DutyRound();
    hold.lock();
    worker.running = false;
    if (worker.saidLate) {
      std::fprintf(stderr, "Tarv: the server's scheduled reports, NinjaOne and daily review have caught up\n");
      worker.saidLate = false;
    }
  }
}

}  // namespace

void DutyRound() {
  const ClusterEntryPoints steps = ClusterSteps();
  if (steps.runDueReports != nullptr) RunRoundStep("scheduled reports", steps.runDueReports);
  if (steps.ninjaRound != nullptr) RunRoundStep("NinjaOne round", steps.ninjaRound);
  if (steps.dailyReviewJob != nullptr) RunRoundStep("daily review", steps.dailyReviewJob);
}

void StartDutyWorker() {
  DutyWorker& worker = Worker();
  std::lock_guard<std::mutex> hold(worker.lock);
  if (worker.thread.joinable()) return;
  // A flag left from an earlier stop would end the new thread at once.
  worker.stopping = false;
  worker.wanted = false;
  worker.thread = std::thread(WorkerThread);
}

void WakeDutyWorker() {
  DutyWorker& worker = Worker();
  {
    std::lock_guard<std::mutex> hold(worker.lock);
    if (worker.running && !worker.saidLate) {
      std::fprintf(stderr,
                   "Tarv: the server's scheduled reports, NinjaOne and daily review are late: their last pass "
                   "has been running for %.0f seconds; the alerts go on meanwhile\n",
                   platform::MonotonicSeconds() - worker.passStarted);
      worker.saidLate = true;
    }
    // One pass waits at most: rounds that come while it waits ask for the
    // same pass.
    worker.wanted = true;
  }
  worker.changed.notify_all();
}

void StopDutyWorker() {
  DutyWorker& worker = Worker();
  std::thread ending;
  {
    std::lock_guard<std::mutex> hold(worker.lock);
    worker.stopping = true;
    // Joined below without the mutex, which the thread needs to finish its pass; a second stop
    // finds an empty handle and skips the join.
    ending = std::move(worker.thread);
  }
  worker.changed.notify_all();
  if (ending.joinable()) ending.join();
}

}  // namespace tarv::net
