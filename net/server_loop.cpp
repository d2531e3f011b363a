#include "net/server_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "net/request_parser.h"
#include "net/tls_accept.h"
#include "net/tls_state.h"
#include "net/worker_pool.h"
#include "platform/clock.h"
#include "platform/tls.h"

namespace tarv::net {

namespace {

constexpr size_t kReceiveSize = 16384;
// After the answer the server reads what the client still sends, so that its
// close does not reset the connection before the client has read the answer.
constexpr double kDrainSeconds = 2.0;
constexpr size_t kDrainBytes = 1048576;
// Answers at most this large go out in one write with their head.
constexpr size_t kJoinedBodyBytes = 16384;

constexpr const char* kPlainHttpMessage =
    "This port speaks HTTPS. Use https:// instead of http:// for the same address.\r\n";

std::string PlainHttpAnswer() {
  std::string message = kPlainHttpMessage;
  return "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
         "Content-Length: " +
         std::to_string(message.size()) + "\r\n\r\n" + message;
}

}  // namespace

enum class Stage { Handshake, Head, Body, Handling, Writing, Draining };

struct Connection {
  uint64_t id = 0;
  platform::Socket socket;
  TlsConnection tls;
  Stage stage = Stage::Head;
  bool readInterest = false;
  bool writeInterest = false;
  bool registered = false;

  std::string buffer;
  HttpRequest request;
  uint64_t declared = 0;
  bool headOnly = false;  // the method is HEAD: the answer goes without its body
  // Set and cleared by the loop: while it is set a worker owns the rest.
  bool inHandler = false;

  std::string head;
  std::string body;
  size_t sent = 0;  // bytes of head, then body, that went out
  bool encrypted = false;
  size_t drained = 0;

  double idleDeadline = 0;
  double stageDeadline = 0;
};

namespace {

// Sends what is left of the answer until it is all out (Done) or the socket
// would block; the idle deadline moves with every piece that goes out.
platform::IoStatus WritePending(Connection& c, double now, int sendIdleMillis) {
  for (;;) {
    std::string& part = c.sent < c.head.size() ? c.head : c.body;
    size_t offset = c.sent < c.head.size() ? c.sent : c.sent - c.head.size();
    if (offset >= part.size()) return platform::IoStatus::Done;
    size_t written = 0;
    const char* data = part.data() + offset;
    const size_t length = part.size() - offset;
    platform::IoStatus status =
        c.encrypted ? c.tls.session->Write(data, length, written) : c.socket.Send(data, length, written);
    if (status != platform::IoStatus::Done) return status;
    c.sent += written;
    c.idleDeadline = now + sendIdleMillis / 1000.0;
  }
}

}  // namespace

HttpResponse HandleRequest(const RequestHandler& handler, const HttpRequest& request) {
  if (!handler) return JsonErrorResponse(500, "noHandler", "");
  try {
    return handler(request);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tarv: %s went wrong: %s\n", request.path.c_str(), e.what());
    return JsonErrorResponse(500, "internalError", e.what());
  } catch (...) {
    std::fprintf(stderr, "Tarv: %s went wrong\n", request.path.c_str());
    return JsonErrorResponse(500, "internalError", "unknown error");
  }
}

ServerLoop::ServerLoop(platform::Socket listener, RequestHandler handler, const HttpLimits& limits)
    : listener_(std::move(listener)), handler_(std::move(handler)), limits_(limits) {}

ServerLoop::~ServerLoop() { Join(); }

bool ServerLoop::Start() {
  if (!poller_.Open() || !poller_.Add(listener_.fd(), 0, true, false)) return false;
  listenerInPoller_ = true;
  workers_ = std::make_unique<WorkerPool>(std::max(1, limits_.handlerThreads));
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ServerLoop::StopAccepting() {
  std::unique_lock<std::mutex> hold(lock_);
  stopRequested_ = true;
  poller_.Wake();
  listenerClosed_.wait(hold, [this] { return !listenerOpen_; });
}

void ServerLoop::Abandon() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopRequested_ = true;
    abandon_ = true;
  }
  poller_.Wake();
  Join();
}

void ServerLoop::Join() {
  if (thread_.joinable()) thread_.join();
}

void ServerLoop::Run() {
  std::vector<platform::PollEvent> events;
  double lastCheck = platform::MonotonicSeconds();
  for (;;) {
    bool stopping;
    bool abandon;
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping = stopRequested_;
      abandon = abandon_;
    }
    if (abandon) {
      std::vector<uint64_t> idle;
      for (const auto& [id, c] : connections_) {
        if (!c->inHandler) idle.push_back(id);
      }
      for (uint64_t id : idle) CloseConnection(id);
    }
    if (stopping && listenerOpen_) {
      if (listenerInPoller_) poller_.Remove(listener_.fd());
      listener_.Close();
      std::lock_guard<std::mutex> hold(lock_);
      listenerOpen_ = false;
      listenerClosed_.notify_all();
    }
    if (!listenerOpen_ && connections_.empty()) break;

    poller_.Wait(events, 100);
    double now = platform::MonotonicSeconds();
    for (const platform::PollEvent& e : events) {
      if (e.token == platform::Poller::kWakeToken) {
        TakeCompletions(now);
      } else if (e.token == 0) {
        if (listenerOpen_) AcceptAll(now);
      } else if (auto it = connections_.find(e.token); it != connections_.end()) {
        // A connection whose buffers cannot grow is closed; the others go on.
        try {
          Advance(*it->second, now);
        } catch (...) {
          CloseConnection(e.token);
        }
      }
    }
    if (now - lastCheck >= 0.1) {
      lastCheck = now;
      CheckDeadlines(now);
      if (listenerOpen_ && !listenerInPoller_ && now >= acceptPausedUntil_) {
        listenerInPoller_ = poller_.Add(listener_.fd(), 0, true, false);
      }
    }
  }
  workers_.reset();
  finished_.store(true);
}

void ServerLoop::AcceptAll(double now) {
  for (int i = 0; i < 64; ++i) {
    platform::Socket socket;
    std::string peer;
    int error = platform::AcceptTcp(listener_, socket, peer);
    if (error == EAGAIN) return;
    if (error != 0) {
      // Out of descriptors or memory: stop accepting for a moment instead of
      // spinning on a listener that stays readable.
      poller_.Remove(listener_.fd());
      listenerInPoller_ = false;
      acceptPausedUntil_ = now + 0.1;
      return;
    }
    if (static_cast<int>(connections_.size()) >= limits_.maxConnections) continue;  // closed at once
    auto c = std::make_unique<Connection>();
    c->id = nextId_++;
    c->socket = std::move(socket);
    c->request.peer = std::move(peer);
    c->idleDeadline = now + limits_.receiveIdleMillis / 1000.0;
    c->stageDeadline = now + limits_.headDeadlineMillis / 1000.0;
    c->stage = TlsActive() ? Stage::Handshake : Stage::Head;
    Connection& ref = *c;
    uint64_t id = c->id;
    connections_.emplace(id, std::move(c));
    try {
      Advance(ref, now);
    } catch (...) {
      CloseConnection(id);
    }
  }
}

void ServerLoop::SetInterest(Connection& c, bool read, bool write) {
  if (c.registered && c.readInterest == read && c.writeInterest == write) return;
  if (c.registered) {
    poller_.Change(c.socket.fd(), c.id, read, write);
  } else {
    c.registered = poller_.Add(c.socket.fd(), c.id, read, write);
  }
  c.readInterest = read;
  c.writeInterest = write;
}

void ServerLoop::CloseConnection(uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  if (it->second->registered) poller_.Remove(it->second->socket.fd());
  connections_.erase(it);
}

void ServerLoop::Dispatch(Connection& c) {
  c.stage = Stage::Handling;
  c.inHandler = true;
  c.headOnly = c.request.method == "HEAD";
  // Out of the poller while the handler runs: a peer that hangs up meanwhile
  // would otherwise be reported again and again.
  if (c.registered) poller_.Remove(c.socket.fd());
  c.registered = false;
  c.buffer.clear();
  c.buffer.shrink_to_fit();
  uint64_t id = c.id;
  Connection* connection = &c;
  auto request = std::make_shared<HttpRequest>(std::move(c.request));
  // While the handler runs the connection belongs to the worker: the loop
  // leaves connections in this stage alone until the completion arrives. The
  // worker also sends what the socket takes at once, which spares the answer
  // a trip through the loop.
  workers_->Post([this, id, connection, request] {
    try {
      StartAnswer(*connection, HandleRequest(handler_, *request), connection->headOnly);
      WritePending(*connection, platform::MonotonicSeconds(), limits_.sendIdleMillis);
    } catch (...) {
      // Out of memory while building the answer: the connection closes
      // without one.
      connection->head.clear();
      connection->body.clear();
      connection->sent = 0;
      connection->stage = Stage::Writing;
    }
    std::lock_guard<std::mutex> hold(lock_);
    completions_.push_back(id);
    poller_.Wake();
  });
}

void ServerLoop::StartAnswer(Connection& c, HttpResponse response, bool headOnly) const {
  c.head = ResponseHead(response);
  if (!headOnly) c.body = std::move(response.body);
  if (!c.body.empty() && c.body.size() <= kJoinedBodyBytes) {
    c.head += c.body;
    c.body.clear();
  }
  c.sent = 0;
  c.stage = Stage::Writing;
  double now = platform::MonotonicSeconds();
  c.idleDeadline = now + limits_.sendIdleMillis / 1000.0;
  c.stageDeadline = c.idleDeadline + static_cast<double>(c.head.size() + c.body.size()) /
                                         std::max(1, limits_.minimumBytesPerSecond);
}

void ServerLoop::TakeCompletions(double now) {
  std::vector<uint64_t> done;
  {
    std::lock_guard<std::mutex> hold(lock_);
    done.swap(completions_);
  }
  for (uint64_t id : done) {
    auto it = connections_.find(id);
    if (it == connections_.end()) continue;
    it->second->inHandler = false;
    try {
      Advance(*it->second, now);
    } catch (...) {
      CloseConnection(id);
    }
  }
}

void ServerLoop::CheckDeadlines(double now) {
  std::vector<uint64_t> expired;
  for (const auto& [id, c] : connections_) {
    if (c->inHandler) continue;
    if (now > c->idleDeadline || now > c->stageDeadline) expired.push_back(id);
  }
  for (uint64_t id : expired) CloseConnection(id);
}

void ServerLoop::Advance(Connection& c, double now) {
  char chunk[kReceiveSize];
  for (;;) {
    switch (c.stage) {
      case Stage::Handshake: {
        std::string error;
        platform::IoStatus status = TlsAccept(c.tls, c.socket, ServerCredentials().get(), error);
        if (status == platform::IoStatus::WantRead) return SetInterest(c, true, false);
        if (status == platform::IoStatus::WantWrite) return SetInterest(c, false, true);
        if (status != platform::IoStatus::Done && c.tls.plainHttpSeen) {
          // A browser or script that spoke plain HTTP to the TLS port is told
          // so in plain text.
          c.head = PlainHttpAnswer();
          c.sent = 0;
          c.stage = Stage::Writing;
          c.idleDeadline = now + limits_.sendIdleMillis / 1000.0;
          c.stageDeadline = c.idleDeadline;
          break;
        }
        // Any other failed handshake just closes; its reason is reported
        // nowhere, so probes of the port cannot fill a log.
        if (status != platform::IoStatus::Done) return CloseConnection(c.id);
        c.encrypted = true;
        c.idleDeadline = now + limits_.receiveIdleMillis / 1000.0;
        c.stage = Stage::Head;
        break;
      }
      case Stage::Head:
      case Stage::Body: {
        size_t received = 0;
        platform::IoStatus status = c.encrypted ? c.tls.session->Read(chunk, sizeof chunk, received)
                                                : c.socket.Receive(chunk, sizeof chunk, received);
        if (status == platform::IoStatus::WantRead) return SetInterest(c, true, false);
        if (status == platform::IoStatus::WantWrite) return SetInterest(c, false, true);
        // Input that ends before the head or the declared body is complete
        // is not a request: the connection closes without calling the handler.
        if (status != platform::IoStatus::Done) return CloseConnection(c.id);
        c.idleDeadline = now + limits_.receiveIdleMillis / 1000.0;
        if (c.stage == Stage::Body) {
          c.request.body.append(chunk, received);
          if (c.request.body.size() >= c.declared) return Dispatch(c);
          break;
        }
        size_t from = c.buffer.size() < 3 ? 0 : c.buffer.size() - 3;
        c.buffer.append(chunk, received);
        size_t end = FindHeadEnd(c.buffer, from);
        if (c.buffer.size() > kMaxHeadBytes) return CloseConnection(c.id);
        if (end == std::string::npos) break;
        if (!ParseRequestHead(std::string_view(c.buffer).substr(0, end), c.request, c.declared)) {
          return CloseConnection(c.id);
        }
        if (c.declared > BodyLimitFor(c.request)) {
          c.request.bodyTooLarge = true;
          StartAnswer(c,
                      JsonErrorResponse(413, "bodyTooLarge", "a large body needs the key of this server in X-Tarv-Token"),
                      c.request.method == "HEAD");
          break;
        }
        c.request.body = c.buffer.substr(end + 4);
        if (c.request.body.size() >= c.declared) return Dispatch(c);
        c.stage = Stage::Body;
        c.stageDeadline = now + limits_.bodyDeadlineMillis / 1000.0 +
                          static_cast<double>(c.declared) / std::max(1, limits_.minimumBytesPerSecond);
        c.buffer.clear();
        c.buffer.shrink_to_fit();
        break;
      }
      case Stage::Handling: return;
      case Stage::Writing: {
        platform::IoStatus status = WritePending(c, now, limits_.sendIdleMillis);
        if (status == platform::IoStatus::WantWrite) return SetInterest(c, false, true);
        if (status == platform::IoStatus::WantRead) return SetInterest(c, true, false);
        if (status != platform::IoStatus::Done) return CloseConnection(c.id);
        if (c.encrypted) c.tls.session->Close();
        c.socket.ShutdownSend();
        c.stage = Stage::Draining;
        c.stageDeadline = now + kDrainSeconds;
        c.idleDeadline = c.stageDeadline;
        break;
      }
      case Stage::Draining: {
        size_t received = 0;
        platform::IoStatus status = c.socket.Receive(chunk, sizeof chunk, received);
        if (status == platform::IoStatus::WantRead) return SetInterest(c, true, false);
        c.drained += received;
        if (status != platform::IoStatus::Done || c.drained > kDrainBytes) return CloseConnection(c.id);
        break;
      }
    }
  }
}

}  // namespace tarv::net
