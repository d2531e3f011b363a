#pragma once

// One running server: a thread that owns the listener and every connection,
// reads requests and writes answers without blocking, and a fixed pool that
// runs the handler on requests that are complete.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/http_message.h"
#include "net/http_server.h"
#include "platform/poller.h"
#include "platform/socket.h"

namespace tarv::net {

class WorkerPool;
struct Connection;

// Answers a complete request: the handler's answer, or 500 when none is
// installed or it throws (with a line on standard error).
HttpResponse HandleRequest(const RequestHandler& handler, const HttpRequest& request);

// The limit a request's body may reach, given its key header.
uint64_t BodyLimitFor(const HttpRequest& request);

class ServerLoop {
 public:
  ServerLoop(platform::Socket listener, RequestHandler handler, const HttpLimits& limits);
  ~ServerLoop();
  ServerLoop(const ServerLoop&) = delete;
  ServerLoop& operator=(const ServerLoop&) = delete;

  bool Start();
  // Closes the listener and returns once it is closed; connections already
  // accepted are still served, and the thread ends after the last one.
  void StopAccepting();
  // Stops accepting and closes every connection that is not in the handler,
  // then waits for the thread to end.
  void Abandon();
  // True once the thread has ended.
  bool Finished() const { return finished_.load(); }
  void Join();

 private:
  void Run();
  void AcceptAll(double now);
  void Advance(Connection& c, double now);
  void Dispatch(Connection& c);
  void StartAnswer(Connection& c, HttpResponse response, bool headOnly) const;
  void SetInterest(Connection& c, bool read, bool write);
  void CloseConnection(uint64_t id);
  void TakeCompletions(double now);
  void CheckDeadlines(double now);

  platform::Socket listener_;
  RequestHandler handler_;
  HttpLimits limits_;
  platform::Poller poller_;
  std::unique_ptr<WorkerPool> workers_;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
  uint64_t nextId_ = 1;
  double acceptPausedUntil_ = 0;
  bool listenerInPoller_ = false;

  std::mutex lock_;
  std::condition_variable listenerClosed_;
  bool stopRequested_ = false;
  bool abandon_ = false;
  bool listenerOpen_ = true;
  std::vector<uint64_t> completions_;  // connections whose handler is done

  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace tarv::net
