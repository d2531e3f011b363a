#pragma once

// One running server: a thread that owns the listeners and every connection,
// reads requests and writes answers without blocking, a fixed pool that runs
// TLS handshake steps, and one that parses complete requests and runs the
// handler on them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/body_files.h"
#include "net/http_message.h"
#include "net/http_server.h"
#include "platform/network/poller.h"
#include "platform/network/socket.h"

namespace tarv::net {

class WorkerPool;
struct Connection;
struct SpoolPipe;

// Answers a complete request: the handler's answer, or 500 when none is
// installed or it throws (with a line on standard error).
HttpResponse HandleRequest(const RequestHandler& handler, const HttpRequest& request);

// The limit a request's body may reach, given its X-Tarv-Token value.
uint64_t BodyLimitFor(std::string_view token);
// The bound installed for a path's bodies; the largest number when none is.
uint64_t BodyBoundFor(const std::string& path);

class ServerLoop {
 public:
  // The listeners hold one port on each of their addresses (127.0.0.1 and
  // [::1]); their connections share every bound.
  ServerLoop(std::vector<platform::Socket> listeners, RequestHandler handler, const HttpLimits& limits);
  ~ServerLoop();
  ServerLoop(const ServerLoop&) = delete;
  ServerLoop& operator=(const ServerLoop&) = delete;

  bool Start();
  // Closes the listeners and returns once they are closed; connections already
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
  // Every listener in the poller (under token 0), or out of it.
  bool WatchListeners();
  void UnwatchListeners();
  void AcceptAll(double now);
  // Admit: the connection takes a place; Wait: its address holds its share,
  // so it reads its head without a place (TakePlace); Full: there is no
  // place even for that.
  enum class Room { Admit, Wait, Full };
  Room MakeRoom(const std::string& address, double now);
  // A waiting connection whose head is complete takes a place of its
  // address, from the address's unfinished connection that sent the fewest
  // bytes when all are held; false when every one is in a handler.
  bool TakePlace(Connection& c, double now);
  // The connection gives way: answered 503 when it can be, then closed.
  void Evict(uint64_t id, double now);
  // Answers a connection the server stops reading, within a short deadline.
  void Dismiss(Connection& c, HttpResponse answer, double now);
  template <typename Pick>
  uint64_t OldestWhere(Pick pick) const;
  // Sends the 503 answer in plain HTTP where the socket takes it; the caller
  // closes the socket.
  static void RefuseAtOnce(platform::Socket& socket);
  void Advance(Connection& c, double now);
  // Reads on in the bodies of these connections that are still reading one:
  // those whose turn ended with bytes left, or whose file writer caught up.
  void AdvanceBodies(const std::vector<uint64_t>& ids, double now);
  void StepHandshake(Connection& c);
  // False when the connection was closed or handed to a worker.
  bool HeadComplete(Connection& c, size_t end, double now);
  void StartBody(Connection& c, double now);
  // A keyed body of a path that keeps bodies in files: refused from the head
  // by the path's check, or written to a file as it arrives. False as for
  // HeadComplete.
  bool BeginBodyFile(Connection& c, const BodyFileCheck& check, std::string_view token, size_t end, double now);
  // Hands a piece of a body to the file writer; false when too much waits
  // for the disk and the loop stops reading the peer until it is written.
  bool HandToFile(Connection& c, std::string_view bytes);
  // The body is all in: the writer closes its file, then the loop hands the
  // request to a worker.
  void FinishFile(Connection& c);
  void Dispatch(Connection& c);
  void StartAnswer(Connection& c, HttpResponse response, bool headOnly) const;
  // Answers a request the server will not read any further, then closes.
  void Refuse(Connection& c, HttpResponse answer);
  void SetInterest(Connection& c, bool read, bool write);
  void LeavePoller(Connection& c);
  bool Charge(Connection& c);
  void CloseConnection(uint64_t id);
  void ReleaseAddress(Connection& c);
  // Connections of the address whose worker has made their answer stop
  // counting against it: their completion may still be on its way.
  void ReleaseAnswered(const std::string& address);
  void TakeCompletions(double now);
  void CheckDeadlines(double now);

  std::vector<platform::Socket> listeners_;
  RequestHandler handler_;
  HttpLimits limits_;
  int connectionCap_;
  platform::Poller poller_;
  std::unique_ptr<WorkerPool> handshakes_;
  std::unique_ptr<WorkerPool> workers_;
  // Writes bodies that go to files, so that the disk never holds up the loop.
  std::unique_ptr<WorkerPool> fileWriter_;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
  std::unordered_map<std::string, int> perAddress_;
  uint64_t parkedBytes_ = 0;  // heads and bodies being received in memory
  // Bodies that gave way after their pieces of a turn, read again next turn.
  std::vector<uint64_t> again_;
  uint64_t nextId_ = 1;
  double acceptPausedUntil_ = 0;
  double lastRequest_ = 0;
  bool memoryReturned_ = true;  // since the last request
  bool listenerInPoller_ = false;

  std::mutex lock_;
  std::condition_variable listenerClosed_;
  bool stopRequested_ = false;
  bool abandon_ = false;
  bool listenerOpen_ = true;
  std::vector<uint64_t> completions_;  // connections whose worker is done
  std::vector<uint64_t> resumed_;      // bodies the file writer caught up with
  std::vector<uint64_t> filed_;        // bodies whose file the writer closed

  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace tarv::net
