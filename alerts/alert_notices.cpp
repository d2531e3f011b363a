#include "alerts/alert_notices.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "alerts/alert_outputs.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

constexpr double kWebhookBudgetSeconds = 10.0;

struct NoticeQueue {
  // A process ends its sender on the way out; a call in progress ends at
  // its time-out.
  ~NoticeQueue() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    changed.notify_all();
    if (sender.joinable()) sender.join();
  }

  std::mutex lock;
  std::condition_variable changed;
  std::deque<AlertNotice> waiting;
  AlertOptions options;
  uint64_t rounds = 0;  // counts the rounds that queued, each a new budget
  bool sending = false;
  bool stopping = false;
  double budgetSeconds = kWebhookBudgetSeconds;
  std::thread sender;
};

NoticeQueue& Queue() {
  static NoticeQueue queue;
  return queue;
}

void Sender() {
  NoticeQueue& queue = Queue();
  std::unique_lock<std::mutex> hold(queue.lock);
  uint64_t served = 0;
  while (true) {
    queue.changed.wait(hold,
                       [&] { return queue.stopping || (queue.rounds != served && !queue.waiting.empty()); });
    if (queue.stopping) return;
    served = queue.rounds;
    const double end = platform::MonotonicSeconds() + queue.budgetSeconds;
    while (!queue.waiting.empty() && !queue.stopping) {
      // A call with a sliver of time left could only fail, and the notice
      // would be lost rather than wait.
      const double left = end - platform::MonotonicSeconds();
      if (left < queue.budgetSeconds / 10) break;
      const AlertNotice notice = std::move(queue.waiting.front());
      queue.waiting.pop_front();
      const AlertOptions options = queue.options;
      queue.sending = true;
      hold.unlock();
      NotifyAlert(options, notice.alert, notice.resolved, static_cast<int32_t>(std::max(1.0, left * 1000)));
      hold.lock();
      queue.sending = false;
    }
    if (!queue.waiting.empty()) {
      std::fprintf(stderr, "Tarv: %zu alert notices wait for the next round\n", queue.waiting.size());
    }
  }
}

}  // namespace

void QueueAlertNotices(std::vector<AlertNotice> notices, const AlertOptions& options) {
  NoticeQueue& queue = Queue();
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    for (AlertNotice& notice : notices) queue.waiting.push_back(std::move(notice));
    while (queue.waiting.size() > kMaxWaitingNotices) queue.waiting.pop_front();
    queue.options = options;
    ++queue.rounds;
    if (!queue.sender.joinable() && !queue.waiting.empty()) queue.sender = std::thread(Sender);
  }
  queue.changed.notify_all();
}

size_t WaitingAlertNotices() {
  NoticeQueue& queue = Queue();
  std::lock_guard<std::mutex> hold(queue.lock);
  return queue.waiting.size() + (queue.sending ? 1 : 0);
}

void SetNoticeBudgetForTesting(double seconds) {
  NoticeQueue& queue = Queue();
  std::lock_guard<std::mutex> hold(queue.lock);
  queue.budgetSeconds = seconds;
}

}  // namespace tarv::net
