/*
 * Hands alert notices to two background senders, one for the event log and syslog and one for the
 * webhook. QueueAlertNotices picks the queues from the options, Enqueue inserts under the queue's
 * lock and starts the thread at first use, and Sender takes notices from the front and sends them
 * with the lock released. The waiting list keeps critical notices ahead of the others, with the
 * oldest first within each group; both inserting and dropping rely on that order.
 */
#include "alerts/alert_notices.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "alerts/alert_outputs.h"

namespace tarv::net {
namespace {

// The end of a critical alert ranks as an ordinary notice.
bool IsCritical(const AlertNotice& notice) { return !notice.resolved && notice.alert.severity == "critical"; }

struct OutputQueue {
  explicit OutputQueue(const char* what) : name(what) {}
  // A process ends its senders on the way out; a call in progress ends at
  // its time-out.
  ~OutputQueue() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    changed.notify_all();
    if (sender.joinable()) sender.join();
  }

  const char* name;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<AlertNotice> waiting;
  AlertOptions options;
  // True while a notice has left `waiting` but its send has not returned; without it that notice
  // would go uncounted.
  bool sending = false;
  bool stopping = false;
  size_t dropped = 0;
  std::thread sender;
};

OutputQueue& LocalQueue() {
  static OutputQueue queue("event log and syslog");
  return queue;
}

OutputQueue& WebhookQueue() {
  static OutputQueue queue("webhook");
  return queue;
}

void SendLocal(const AlertOptions& options, const AlertNotice& notice) {
  if (options.eventLog) ReportAlertEvent(notice.alert, notice.resolved);
  if (!options.syslog.empty()) SendAlertSyslog(notice.alert, notice.resolved, options.syslog);
}

void SendWebhook(const AlertOptions& options, const AlertNotice& notice) {
  if (!options.webhook.empty()) PostAlertWebhook(options.webhook, notice.alert, notice.resolved, kAlertWebhookMillis);
}

void Sender(OutputQueue* queue, void (*send)(const AlertOptions&, const AlertNotice&)) {
  std::unique_lock<std::mutex> hold(queue->lock);
  while (true) {
    queue->changed.wait(hold, [&] { return queue->stopping || !queue->waiting.empty(); });
    // Stopping wins over waiting notices: what is still queued at shutdown is not sent.
    if (queue->stopping) return;
    const AlertNotice notice = std::move(queue->waiting.front());
    queue->waiting.pop_front();
    // A copy, because Enqueue may replace queue->options while the lock is released for the send.
    const AlertOptions options = queue->options;
    queue->sending = true;
    hold.unlock();
    send(options, notice);
    hold.lock();
    queue->sending = false;
  }
}

void Enqueue(OutputQueue& queue, const std::vector<AlertNotice>& notices, const AlertOptions& options,
             void (*send)(const AlertOptions&, const AlertNotice&)) {
  size_t dropped = 0;
  size_t total = 0;
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    for (const AlertNotice& notice : notices) {
      // Critical notices wait only behind earlier critical ones.
      auto at = queue.waiting.end();
      // The first non-critical notice marks the end of the critical group, so a new critical one
      // lands behind its equals and before the rest.
      if (IsCritical(notice)) at = std::find_if_not(queue.waiting.begin(), queue.waiting.end(), IsCritical);
      queue.waiting.insert(at, notice);
    }
    while (queue.waiting.size() > kMaxWaitingNotices) {
      auto oldest = std::find_if_not(queue.waiting.begin(), queue.waiting.end(), IsCritical);
      // The first non-critical notice is also the oldest of its kind. If only critical ones wait,
      // the front one goes.
      queue.waiting.erase(oldest != queue.waiting.end() ? oldest : queue.waiting.begin());
      ++dropped;
    }
    queue.dropped += dropped;
    total = queue.dropped;
    // The newest options also apply to notices queued earlier and not yet taken.
    queue.options = options;
    // Checked under the lock, so two callers cannot both start a sender.
    if (!queue.sender.joinable()) queue.sender = std::thread(Sender, &queue, send);
  }
  if (dropped != 0) {
    std::fprintf(stderr,
                 "Tarv: %zu alert notices for the %s were dropped, %zu since the start: %zu still wait to be sent\n",
                 dropped, queue.name, total, kMaxWaitingNotices);
  }
  queue.changed.notify_all();
}

size_t Waiting(OutputQueue& queue) {
  std::lock_guard<std::mutex> hold(queue.lock);
  return queue.waiting.size() + (queue.sending ? 1 : 0);
}

}  // namespace

void QueueAlertNotices(std::vector<AlertNotice> notices, const AlertOptions& options) {
  if (notices.empty()) return;
  if (options.eventLog || !options.syslog.empty()) Enqueue(LocalQueue(), notices, options, SendLocal);
  if (!options.webhook.empty()) Enqueue(WebhookQueue(), notices, options, SendWebhook);
}

size_t WaitingAlertNotices() { return Waiting(LocalQueue()) + Waiting(WebhookQueue()); }

}  // namespace tarv::net
