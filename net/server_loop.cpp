#include "net/server_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>

#include "net/body_files.h"
#include "net/buffer_growth.h"
#include "net/request_parser.h"
#include "net/tls_accept.h"
#include "net/tls_state.h"
#include "net/worker_pool.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/files/spool_file.h"
#include "platform/memory.h"
#include "platform/network/tls.h"
#include "platform/processes/process_info.h"

namespace tarv::net {

namespace {

constexpr size_t kReceiveSize = 16384;
// A body that arrives faster than the loop reads it is read this many pieces
// at a time, the other connections' turns between, so that a large one never
// holds them up.
constexpr int kBodyPiecesPerTurn = 4;
constexpr uint64_t kSpoolAheadBytes = 1048576;
// After the answer the server reads what the client still sends, so that its
// close does not reset the connection before the client has read the answer.
constexpr double kDrainSeconds = 2.0;
constexpr size_t kDrainBytes = 1048576;
// Answers at most this large go out in one write with their head.
constexpr size_t kJoinedBodyBytes = 16384;
// A connection still in its handshake or head may give way to a newcomer of
// another address once it is this old; a newcomer of an address that holds
// its share has this long to complete its head, whatever it sends.
constexpr double kEvictableAfterSeconds = 1.0;
// Once no request has come for this long and none is open, the memory the
// requests freed goes back to the system rather than waiting in the
// allocator for the next peak.
constexpr double kIdleSeconds = 3.0;

constexpr const char* kPlainHttpMessage =
    "This port speaks HTTPS. Use https:// instead of http:// for the same address.\r\n";

// Connections may take at most this share of the descriptors the process may
// open; the rest stay for the files the handlers read and write.
int ConnectionCap(int configured) {
  int cap = std::max(1, configured);
  if (int descriptors = platform::DescriptorLimit(); descriptors > 0)
    cap = std::min(cap, std::max(1, descriptors / 4 * 3));
  return cap;
}

// What a body the disk does not take is told.
HttpResponse StoreFullAnswer() {
  return JsonErrorResponse(507, "storeFull", "the server could not keep the body on its disk");
}

// What a connection over a limit is told instead of being closed unanswered.
HttpResponse BusyAnswer() {
  HttpResponse answer = JsonErrorResponse(503, "busy", "too many connections at once; try again in a second");
  answer.AddHeader("Retry-After", "1");
  return answer;
}

std::string PlainHttpAnswer() {
  std::string message = kPlainHttpMessage;
  return "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
         "Content-Length: " +
         std::to_string(message.size()) + "\r\n\r\n" + message;
}

}  // namespace

enum class Stage { Handshake, Head, Body, Handling, Writing, Draining };

// A body on its way to a file: the loop hands its pieces to the file writer,
// and stops reading the peer while more than kSpoolAheadBytes wait for the
// disk, so that neither the disk's pace nor the peer's holds up the loop.
struct SpoolPipe {
  platform::SpoolFile file;
  std::mutex lock;
  uint64_t waiting = 0;  // bytes handed over and not yet written
  bool failed = false;
  bool paused = false;  // the loop stopped reading until the writer catches up
};

struct Connection {
  uint64_t id = 0;
  platform::Socket socket;
  std::string address;
  bool holdsAddress = false;  // counted among its address's connections
  // Over its address's share: it holds no place and has a second to complete
  // its head, which then takes the place of one of its address's unfinished
  // connections; else it is answered 503.
  bool waiting = false;
  TlsConnection tls;
  Stage stage = Stage::Head;
  bool readInterest = false;
  bool writeInterest = false;
  bool registered = false;

  std::string buffer;  // the head as it arrives, then the head alone
  HttpRequest request;
  uint64_t declared = 0;
  // The head carries a key the server accepts: its body is bounded by silence
  // alone and it holds its place; an unkeyed body has a deadline that bytes
  // do not extend and gives way to a newcomer like a head.
  bool keyed = false;
  // A large keyed body of a path that takes one goes to its file as it
  // arrives, written by the loop's file writer.
  std::shared_ptr<SpoolPipe> spool;
  bool headOnly = false;  // the method is HEAD: the answer goes without its body
  // Set and cleared by the loop: while it is set a worker owns the rest.
  bool busy = false;
  // Set by the worker once the answer is made, before any of it goes out: the
  // peer may have the whole answer, and connect again, before the worker's
  // completion reaches the loop.
  std::atomic<bool> answered{false};
  // A handshake step a worker has taken, for the loop to act on.
  bool stepped = false;
  platform::IoStatus stepStatus = platform::IoStatus::Failed;
  uint64_t charged = 0;  // bytes this connection counts in the parked total

  std::string head;
  std::string body;
  // In place of body: a text kept elsewhere, sent as it is.
  std::shared_ptr<const std::string> sharedBody;
  size_t sent = 0;  // bytes of head, then body, that went out
  bool encrypted = false;
  size_t drained = 0;

  double idleDeadline = 0;
  double stageDeadline = 0;
  // While the handshake, head or body come in: the stage's start, its grace
  // and the bytes received in it, which buy time at the minimum rate.
  double stageStart = 0;
  double stageGrace = 0;
  uint64_t stageReceived = 0;
};

namespace {

// Still sending what any peer could send without a key: its handshake, its
// head or an unkeyed body. Such a connection may give way to a newcomer.
bool Unfinished(const Connection& c) {
  return c.stage == Stage::Handshake || c.stage == Stage::Head || (c.stage == Stage::Body && !c.keyed);
}

std::string_view Body(const Connection& c) { return c.sharedBody ? std::string_view(*c.sharedBody) : c.body; }

// Sends what is left of the answer until it is all out (Done) or the socket
// would block; the idle deadline moves with every piece that goes out.
platform::IoStatus WritePending(Connection& c, double now, int sendIdleMillis) {
  for (;;) {
    const std::string_view part = c.sent < c.head.size() ? std::string_view(c.head) : Body(c);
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
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Tarv: %s ran out of memory\n", request.path.c_str());
    return JsonErrorResponse(500, "outOfMemory", "the server ran out of memory for this request");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tarv: %s went wrong: %s\n", request.path.c_str(), e.what());
    return JsonErrorResponse(500, "internalError", e.what());
  } catch (...) {
    std::fprintf(stderr, "Tarv: %s went wrong\n", request.path.c_str());
    return JsonErrorResponse(500, "internalError", "unknown error");
  }
}

ServerLoop::ServerLoop(std::vector<platform::Socket> listeners, RequestHandler handler, const HttpLimits& limits)
    : listeners_(std::move(listeners)),
      handler_(std::move(handler)),
      limits_(limits),
      connectionCap_(ConnectionCap(limits.maxConnections)) {}

ServerLoop::~ServerLoop() { Join(); }

bool ServerLoop::Start() {
  if (!poller_.Open() || !WatchListeners()) return false;
  handshakes_ = std::make_unique<WorkerPool>(std::max(1, limits_.handshakeThreads));
  workers_ = std::make_unique<WorkerPool>(std::max(1, limits_.handlerThreads));
  fileWriter_ = std::make_unique<WorkerPool>(1);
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
        if (!c->busy) idle.push_back(id);
      }
      for (uint64_t id : idle) CloseConnection(id);
    }
    if (stopping && listenerOpen_) {
      UnwatchListeners();
      for (platform::Socket& listener : listeners_) listener.Close();
      std::lock_guard<std::mutex> hold(lock_);
      listenerOpen_ = false;
      listenerClosed_.notify_all();
    }
    if (!listenerOpen_ && connections_.empty()) break;

    poller_.Wait(events, again_.empty() ? 100 : 0);
    double now = platform::MonotonicSeconds();
    std::vector<uint64_t> again;
    again.swap(again_);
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
    AdvanceBodies(again, now);
    if (now - lastCheck >= 0.1) {
      lastCheck = now;
      CheckDeadlines(now);
      if (!memoryReturned_ && connections_.empty() && now - lastRequest_ >= kIdleSeconds) {
        memoryReturned_ = true;
        workers_->Post([] { platform::ReturnFreedMemory(); });
      }
      if (listenerOpen_ && !listenerInPoller_ && now >= acceptPausedUntil_) {
        WatchListeners();
      }
    }
  }
  fileWriter_.reset();
  handshakes_.reset();
  workers_.reset();
  finished_.store(true);
}

bool ServerLoop::WatchListeners() {
  bool all = true;
  for (const platform::Socket& listener : listeners_) all = poller_.Add(listener.fd(), 0, true, false) && all;
  listenerInPoller_ = true;
  if (!all) UnwatchListeners();
  return all;
}

void ServerLoop::UnwatchListeners() {
  if (listenerInPoller_) {
    for (const platform::Socket& listener : listeners_) poller_.Remove(listener.fd());
  }
  listenerInPoller_ = false;
}

void ServerLoop::AcceptAll(double now) {
  for (int i = 0, listener = 0; i < 64 && listener < static_cast<int>(listeners_.size()); ++i) {
    platform::Socket socket;
    std::string peer;
    int error = platform::AcceptTcp(listeners_[listener], socket, peer);
    if (error == EAGAIN) {
      ++listener;
      continue;
    }
    if (error != 0) {
      // Out of descriptors or memory: stop accepting for a moment instead of
      // spinning on a listener that stays readable.
      UnwatchListeners();
      acceptPausedUntil_ = now + 0.1;
      return;
    }
    const Room room = MakeRoom(peer, now);
    if (room == Room::Full) {
      RefuseAtOnce(socket);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->id = nextId_++;
    c->socket = std::move(socket);
    c->address = peer;
    c->request.peer = std::move(peer);
    c->idleDeadline = now + limits_.receiveIdleMillis / 1000.0;
    c->stageStart = now;
    c->stageGrace = limits_.headDeadlineMillis / 1000.0;
    c->stage = TlsActive() ? Stage::Handshake : Stage::Head;
    if (room == Room::Wait) {
      c->waiting = true;
      c->stageGrace = kEvictableAfterSeconds;
    } else {
      ++perAddress_[c->address];
      c->holdsAddress = true;
    }
    Connection& ref = *c;
    uint64_t id = c->id;
    connections_.emplace(id, std::move(c));
    // A handshake waits for the client's first bytes before a worker takes it.
    if (ref.stage == Stage::Handshake) {
      SetInterest(ref, true, false);
      continue;
    }
    try {
      Advance(ref, now);
    } catch (...) {
      CloseConnection(id);
    }
  }
}

ServerLoop::Room ServerLoop::MakeRoom(const std::string& address, double now) {
  const auto held = [this](const std::string& of) {
    auto it = perAddress_.find(of);
    return it == perAddress_.end() ? 0 : it->second;
  };
  const auto addressFull = [&] { return held(address) >= std::max(1, limits_.maxConnectionsPerAddress); };
  const auto full = [&] { return static_cast<int>(connections_.size()) >= connectionCap_; };
  const auto unfinished = [](const Connection& c) { return !c.busy && Unfinished(c); };
  // Under a burst of honest clients every handshake is young: a connection
  // gives way to one of its own address only once it has had its first
  // second, rather than each newcomer ending the one before.
  const auto graceful = [&](const Connection& c) {
    return unfinished(c) && now - c.stageStart >= kEvictableAfterSeconds;
  };
  if (addressFull() || full()) {
    // Workers that finished while the loop was accepting still mark their
    // connections busy; once taken, answered connections stop counting.
    TakeCompletions(now);
    ReleaseAnswered(address);
  }
  // Over its address's share the newcomer waits without a place: a peer that
  // reconnects whenever it is closed must not renew the places of its
  // address faster than an honest client of it can finish a head.
  const Room admitted = addressFull() ? Room::Wait : Room::Admit;
  if (!full()) return admitted;
  // A connection that only waits for its peer to close gives way first; then
  // an unfinished one of an address that holds more places than the
  // newcomer's, whatever its age, so that peers that never finish a request
  // cannot keep other addresses out; then the oldest unfinished one past its
  // grace.
  uint64_t victim = OldestWhere([](const Connection& c) { return !c.busy && c.stage == Stage::Draining; });
  if (victim == 0) victim = OldestWhere([&](const Connection& c) { return unfinished(c) && c.waiting; });
  if (victim == 0) {
    // Taking a place of an address that holds one more than the newcomer's
    // would only swap the two.
    const int floor = held(address) + 1;
    int most = 0;
    for (const auto& [id, c] : connections_) {
      const int theirs = c->holdsAddress ? held(c->address) : 0;
      if (!unfinished(*c) || theirs <= floor) continue;
      if (theirs > most || (theirs == most && id < victim)) {
        victim = id;
        most = theirs;
      }
    }
  }
  if (victim == 0) victim = OldestWhere(graceful);
  if (victim == 0) return Room::Full;
  Evict(victim, now);
  return admitted;
}

bool ServerLoop::TakePlace(Connection& c, double now) {
  const int share = std::max(1, limits_.maxConnectionsPerAddress);
  auto count = perAddress_.find(c.address);
  if (count != perAddress_.end() && count->second >= share) {
    TakeCompletions(now);
    ReleaseAnswered(c.address);
    count = perAddress_.find(c.address);
  }
  if (count != perAddress_.end() && count->second >= share) {
    // The unfinished connection of the address that has sent the least
    // gives way, however young: it is the one furthest from a request.
    uint64_t victim = 0;
    uint64_t fewest = 0;
    for (const auto& [id, other] : connections_) {
      if (other->busy || !other->holdsAddress || other->address != c.address || !Unfinished(*other)) continue;
      const uint64_t bytes = other->stage == Stage::Handshake ? 0 : other->stageReceived;
      if (victim == 0 || bytes < fewest || (bytes == fewest && id < victim)) {
        victim = id;
        fewest = bytes;
      }
    }
    if (victim == 0) return false;
    Evict(victim, now);
  }
  c.waiting = false;
  ++perAddress_[c.address];
  c.holdsAddress = true;
  return true;
}

void ServerLoop::Evict(uint64_t id, double now) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  ReleaseAddress(c);
  // Before a TLS handshake nothing can be said; everyone else is told why.
  if (c.stage == Stage::Handshake) return CloseConnection(id);
  Dismiss(c, BusyAnswer(), now);
}

void ServerLoop::Dismiss(Connection& c, HttpResponse answer, double now) {
  Refuse(c, std::move(answer));
  // A peer that does not read its answer keeps the socket no longer than a
  // peer that has read it.
  c.stageDeadline = now + kDrainSeconds;
  try {
    Advance(c, now);
  } catch (...) {
    CloseConnection(c.id);
  }
}

template <typename Pick>
uint64_t ServerLoop::OldestWhere(Pick pick) const {
  uint64_t oldest = 0;
  for (const auto& [id, c] : connections_) {
    if ((oldest == 0 || id < oldest) && pick(*c)) oldest = id;
  }
  return oldest;
}

void ServerLoop::RefuseAtOnce(platform::Socket& socket) {
  // Over TLS nothing can be said before a handshake the server has no room for.
  if (TlsActive()) return;
  const std::string answer = [] {
    HttpResponse busy = BusyAnswer();
    return ResponseHead(busy) + busy.body;
  }();
  size_t written = 0;
  socket.Send(answer.data(), answer.size(), written);
  socket.ShutdownSend();
  // The request already received is read, so that closing does not reset the
  // connection before the peer has the answer.
  char chunk[kReceiveSize];
  size_t received = 0;
  socket.Receive(chunk, sizeof chunk, received);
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

void ServerLoop::LeavePoller(Connection& c) {
  if (c.registered) poller_.Remove(c.socket.fd());
  c.registered = false;
}

bool ServerLoop::Charge(Connection& c) {
  uint64_t now = c.buffer.capacity() + c.request.body.capacity();
  parkedBytes_ = parkedBytes_ - c.charged + now;
  c.charged = now;
  return parkedBytes_ <= limits_.maxParkedBytes;
}

void ServerLoop::CloseConnection(uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  LeavePoller(c);
  parkedBytes_ -= c.charged;
  ReleaseAddress(c);
  connections_.erase(it);
}

void ServerLoop::ReleaseAddress(Connection& c) {
  if (!c.holdsAddress) return;
  c.holdsAddress = false;
  if (auto count = perAddress_.find(c.address); count != perAddress_.end() && --count->second <= 0) {
    perAddress_.erase(count);
  }
}

void ServerLoop::ReleaseAnswered(const std::string& address) {
  for (auto& [id, c] : connections_) {
    if (c->busy && c->address == address && c->answered.load(std::memory_order_acquire)) ReleaseAddress(*c);
  }
}

void ServerLoop::StepHandshake(Connection& c) {
  c.busy = true;
  // Out of the poller while a worker has it, as with the handler.
  LeavePoller(c);
  uint64_t id = c.id;
  Connection* connection = &c;
  handshakes_->Post([this, id, connection] {
    std::string error;
    try {
      connection->stepStatus =
          TlsAccept(connection->tls, connection->socket, ServerCredentials().get(), error);
    } catch (...) {
      connection->stepStatus = platform::IoStatus::Failed;
    }
    connection->stepped = true;
    std::lock_guard<std::mutex> hold(lock_);
    completions_.push_back(id);
    poller_.Wake();
  });
}

void ServerLoop::Dispatch(Connection& c) {
  lastRequest_ = platform::MonotonicSeconds();
  memoryReturned_ = false;
  c.stage = Stage::Handling;
  c.busy = true;
  LeavePoller(c);
  parkedBytes_ -= c.charged;
  c.charged = 0;
  uint64_t id = c.id;
  Connection* connection = &c;
  auto request = std::make_shared<HttpRequest>(std::move(c.request));
  auto head = std::make_shared<std::string>(std::move(c.buffer));
  c.buffer = std::string();
  // While the handler runs the connection belongs to the worker: the loop
  // leaves connections in this stage alone until the completion arrives. The
  // worker also parses the head into the request's maps, and sends what the
  // socket takes at once, which spares the answer a trip through the loop.
  workers_->Post([this, id, connection, request, head] {
    try {
      uint64_t declared = 0;
      ParseRequestHead(*head, *request, declared);
      head->clear();
      head->shrink_to_fit();
      HttpResponse answer = HandleRequest(handler_, *request);
      if (!request->bodyFile.empty()) platform::RemoveFile(request->bodyFile);
      StartAnswer(*connection, std::move(answer), connection->headOnly);
      connection->answered.store(true, std::memory_order_release);
      WritePending(*connection, platform::MonotonicSeconds(), limits_.sendIdleMillis);
    } catch (...) {
      // Out of memory while building the answer: the connection closes
      // without one.
      if (!request->bodyFile.empty()) platform::RemoveFile(request->bodyFile);
      connection->head.clear();
      connection->body.clear();
      connection->sharedBody.reset();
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
  if (!headOnly) {
    c.body = std::move(response.body);
    c.sharedBody = std::move(response.sharedBody);
  }
  if (const std::string_view body = Body(c); !body.empty() && body.size() <= kJoinedBodyBytes) {
    c.head += body;
    c.body.clear();
    c.sharedBody.reset();
  }
  c.sent = 0;
  c.stage = Stage::Writing;
  double now = platform::MonotonicSeconds();
  c.idleDeadline = now + limits_.sendIdleMillis / 1000.0;
  c.stageDeadline = c.idleDeadline + static_cast<double>(c.head.size() + Body(c).size()) /
                                         std::max(1, limits_.minimumBytesPerSecond);
}

void ServerLoop::Refuse(Connection& c, HttpResponse answer) {
  c.buffer = std::string();
  c.request.body = std::string();
  if (c.spool) {
    // What the writer still holds of it is not written; the file goes with
    // the writer's last piece.
    std::lock_guard<std::mutex> hold(c.spool->lock);
    c.spool->failed = true;
  }
  c.spool.reset();
  Charge(c);
  StartAnswer(c, std::move(answer), false);
}

void ServerLoop::AdvanceBodies(const std::vector<uint64_t>& ids, double now) {
  for (uint64_t id : ids) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second->busy || it->second->stage != Stage::Body) continue;
    try {
      Advance(*it->second, now);
    } catch (...) {
      CloseConnection(id);
    }
  }
}

void ServerLoop::TakeCompletions(double now) {
  std::vector<uint64_t> done;
  std::vector<uint64_t> resumed;
  std::vector<uint64_t> filed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    done.swap(completions_);
    resumed.swap(resumed_);
    filed.swap(filed_);
  }
  for (uint64_t id : filed) {
    auto it = connections_.find(id);
    if (it == connections_.end()) continue;
    Connection& c = *it->second;
    c.busy = false;
    if (c.spool->failed) {
      Dismiss(c, StoreFullAnswer(), now);
      continue;
    }
    c.request.bodyFile = c.spool->file.path();
    c.spool.reset();
    Dispatch(c);
  }
  AdvanceBodies(resumed, now);
  for (uint64_t id : done) {
    auto it = connections_.find(id);
    if (it == connections_.end()) continue;
    it->second->busy = false;
    try {
      Advance(*it->second, now);
    } catch (...) {
      CloseConnection(id);
    }
  }
}

void ServerLoop::CheckDeadlines(double now) {
  const double rate = std::max(1, limits_.minimumBytesPerSecond);
  std::vector<uint64_t> expired;
  for (const auto& [id, c] : connections_) {
    if (c->busy) continue;
    bool receiving = c->stage == Stage::Handshake || c->stage == Stage::Head || c->stage == Stage::Body;
    // A waiting newcomer's bytes buy it no time, nor do an unkeyed body's: a
    // peer without a key cannot hold a place by trickling. A keyed body is
    // bounded by silence alone, so a slow link still delivers it.
    const bool body = c->stage == Stage::Body;
    const double bought = c->waiting || body ? 0.0 : static_cast<double>(c->stageReceived) / rate;
    double deadline = !receiving ? c->stageDeadline
                      : body && c->keyed ? c->idleDeadline
                                         : c->stageStart + c->stageGrace + bought;
    if (now > c->idleDeadline || now > deadline) expired.push_back(id);
  }
  for (uint64_t id : expired) {
    Connection& c = *connections_.at(id);
    // A request cut at its deadline is told so; a waiting newcomer that
    // found no place is told to come again. Once answering, it just closes.
    if (c.stage != Stage::Head && c.stage != Stage::Body) {
      CloseConnection(id);
      continue;
    }
    Dismiss(c,
            c.waiting ? BusyAnswer()
                      : JsonErrorResponse(408, "requestTimeout", "the request did not arrive in time"),
            now);
  }
}

bool ServerLoop::HeadComplete(Connection& c, size_t end, double now) {
  std::string_view head = std::string_view(c.buffer).substr(0, end);
  const bool headOnly = head.substr(0, 5) == "HEAD ";
  if (c.waiting && !TakePlace(c, now)) {
    Refuse(c, BusyAnswer());
    return true;
  }
  HeadFacts facts;
  switch (ScanRequestHead(head, facts)) {
    case HeadCheck::Malformed:
      CloseConnection(c.id);
      return false;
    case HeadCheck::TooManyHeaders:
      StartAnswer(c,
                  JsonErrorResponse(
                      431, "tooManyHeaders",
                      "a request may carry at most " + std::to_string(kMaxHeaderLines) + " header lines"),
                  headOnly);
      return true;
    case HeadCheck::BadContentLength:
      StartAnswer(c,
                  JsonErrorResponse(400, "badContentLength",
                                    "Content-Length is decimal digits alone, given once or with one value"),
                  headOnly);
      return true;
    case HeadCheck::FoldedHeader:
      StartAnswer(c,
                  JsonErrorResponse(400, "foldedHeader",
                                    "a header line may not start with a blank; folded headers are not read"),
                  headOnly);
      return true;
    case HeadCheck::RepeatedKey:
      StartAnswer(c,
                  JsonErrorResponse(400, "repeatedKey",
                                    "X-Tarv-Token, X-Tarv-Session and X-Tarv-Pair may each be given once"),
                  headOnly);
      return true;
    case HeadCheck::TransferEncoding:
      StartAnswer(c,
                  JsonErrorResponse(411, "lengthRequired",
                                    "a body is sent with Content-Length; Transfer-Encoding is not read"),
                  headOnly);
      return true;
    case HeadCheck::TooManyParameters:
      StartAnswer(c,
                  JsonErrorResponse(400, "tooManyParameters",
                                    "a request may carry at most " + std::to_string(kMaxQueryParameters) +
                                        " query parameters"),
                  headOnly);
      return true;
    case HeadCheck::Ok:
      break;
  }
  c.declared = facts.contentLength;
  const uint64_t limit = BodyLimitFor(facts.token);
  c.keyed = limit > kMaxBodyBytes;
  // Only a path that keeps its bodies in files takes a large one, and only
  // with a key: every other body is read into memory, so it stays small.
  // A path with a bound of its own answers a body past it from the head.
  const BodyFileCheck toFile = BodyFileCheckFor(facts.path);
  const uint64_t pathBound = BodyBoundFor(facts.path);
  const uint64_t most = c.keyed && (toFile || pathBound < limit) ? limit : kMaxBodyBytes;
  if (c.declared > most) {
    c.request.bodyTooLarge = true;
    const std::string bound = std::to_string(most);
    StartAnswer(c,
                JsonErrorResponse(413, "bodyTooLarge",
                                  !c.keyed ? "a large body needs the key of this server in X-Tarv-Token"
                                  : toFile ? "a body may take at most " + bound + " bytes, with the key too"
                                           : "a body to this path may take at most " + bound + " bytes"),
                headOnly);
    return true;
  }
  c.headOnly = headOnly;
  if (toFile && c.keyed && c.declared > 0) return BeginBodyFile(c, toFile, facts.token, end, now);
  // A body past its path's bound is never read: the handler answers from the
  // head at once, and the close drains what the peer sends meanwhile.
  c.request.bodyTooLarge = c.declared > pathBound;
  c.request.body.assign(c.buffer, end + 4);
  c.buffer.resize(end);
  c.stageReceived = c.request.body.size();
  if (c.request.bodyTooLarge) {
    c.request.body = std::string();
    Dispatch(c);
    return false;
  }
  if (c.stageReceived >= c.declared) {
    Dispatch(c);
    return false;
  }
  // A keyed body has its room at once, rather than growing in steps that
  // copy it; an unkeyed one takes memory only as its bytes arrive.
  if (c.keyed) c.request.body.reserve(static_cast<size_t>(c.declared));
  StartBody(c, now);
  if (!Charge(c)) Refuse(c, BusyAnswer());
  return true;
}

void ServerLoop::StartBody(Connection& c, double now) {
  c.stage = Stage::Body;
  c.stageStart = now;
  c.stageGrace = limits_.bodyDeadlineMillis / 1000.0;
}

bool ServerLoop::BeginBodyFile(Connection& c, const BodyFileCheck& check, std::string_view token, size_t end,
                               double now) {
  std::string folder;
  HttpResponse refusal;
  if (!check(std::string(token), c.declared, folder, refusal)) {
    StartAnswer(c, std::move(refusal), c.headOnly);
    return true;
  }
  auto spool = std::make_shared<SpoolPipe>();
  std::string error;
  if (!spool->file.Create(folder, error)) {
    StartAnswer(c, StoreFullAnswer(), c.headOnly);
    return true;
  }
  c.spool = std::move(spool);
  const std::string_view first = std::string_view(c.buffer).substr(end + 4);
  c.stageReceived = first.size();
  HandToFile(c, first);
  c.buffer.resize(end);
  StartBody(c, now);
  if (c.stageReceived >= c.declared) {
    FinishFile(c);
    return false;
  }
  if (!Charge(c)) Refuse(c, BusyAnswer());
  return true;
}

bool ServerLoop::HandToFile(Connection& c, std::string_view bytes) {
  std::shared_ptr<SpoolPipe> pipe = c.spool;
  bool keepReading = true;
  {
    std::lock_guard<std::mutex> hold(pipe->lock);
    pipe->waiting += bytes.size();
    if (pipe->waiting >= kSpoolAheadBytes) pipe->paused = true;
    keepReading = !pipe->paused;
  }
  fileWriter_->Post([this, pipe, id = c.id, piece = std::string(bytes)] {
    bool failed;
    {
      std::lock_guard<std::mutex> hold(pipe->lock);
      failed = pipe->failed;
    }
    const bool written = failed || pipe->file.Write(piece.data(), piece.size());
    bool resume = false;
    {
      std::lock_guard<std::mutex> hold(pipe->lock);
      pipe->waiting -= piece.size();
      pipe->failed = pipe->failed || !written;
      if (pipe->paused && pipe->waiting <= kSpoolAheadBytes / 2) {
        pipe->paused = false;
        resume = true;
      }
    }
    if (!resume) return;
    std::lock_guard<std::mutex> hold(lock_);
    resumed_.push_back(id);
    poller_.Wake();
  });
  return keepReading;
}

void ServerLoop::FinishFile(Connection& c) {
  // The writer closes the file after its last piece; until then the
  // connection is left alone, as one in its handler is.
  c.busy = true;
  LeavePoller(c);
  fileWriter_->Post([this, pipe = c.spool, id = c.id] {
    pipe->file.Keep();
    std::lock_guard<std::mutex> hold(lock_);
    filed_.push_back(id);
    poller_.Wake();
  });
}

void ServerLoop::Advance(Connection& c, double now) {
  char chunk[kReceiveSize];
  int bodyPieces = 0;
  for (;;) {
    switch (c.stage) {
      case Stage::Handshake: {
        if (!c.stepped) return StepHandshake(c);
        c.stepped = false;
        platform::IoStatus status = c.stepStatus;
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
        c.stageReceived += received;
        if (c.stage == Stage::Body) {
          const bool keepReading = !c.spool || HandToFile(c, std::string_view(chunk, received));
          if (!c.spool) AppendGrowing(c.request.body, std::string_view(chunk, received), static_cast<size_t>(c.declared));
          if (c.stageReceived >= c.declared) return c.spool ? FinishFile(c) : Dispatch(c);
          // The disk has fallen behind: the peer waits until the writer
          // catches up and the loop comes back to it.
          if (!keepReading) return SetInterest(c, false, false);
          if (!Charge(c)) {
            Refuse(c, BusyAnswer());
            break;
          }
          if (++bodyPieces >= kBodyPiecesPerTurn) {
            // TLS may hold bytes the poller does not see: the loop comes back
            // to this connection after one turn of the others.
            again_.push_back(c.id);
            return SetInterest(c, true, false);
          }
          break;
        }
        const size_t fresh = c.buffer.size();
        size_t from = fresh < 3 ? 0 : fresh - 3;
        AppendGrowing(c.buffer, std::string_view(chunk, received), kMaxHeadBytes + kReceiveSize);
        size_t end = FindHeadEnd(c.buffer, from);
        // Only CR LF ends a line: a head with a bare line feed would never end.
        if (FindBareLineFeed(c.buffer, fresh, end == std::string::npos ? c.buffer.size() : end + 4) !=
            std::string::npos) {
          Refuse(c, JsonErrorResponse(400, "badLineEnd", "the lines of a request end with CR LF"));
          break;
        }
        if ((end == std::string::npos ? c.buffer.size() : end) > kMaxHeadBytes) {
          const bool lineEnded = c.buffer.find("\r\n") != std::string::npos;
          const std::string most = std::to_string(kMaxHeadBytes);
          Refuse(c, lineEnded ? JsonErrorResponse(431, "headTooLarge",
                                                  "a request head may take at most " + most + " bytes")
                              : JsonErrorResponse(414, "requestLineTooLong",
                                                  "a request line may take at most " + most + " bytes"));
          break;
        }
        if (end == std::string::npos) {
          if (!Charge(c)) Refuse(c, BusyAnswer());
          break;
        }
        // Past this the connection may be gone or a worker's.
        if (!HeadComplete(c, end, now)) return;
        break;
      }
      case Stage::Handling:
        return;
      case Stage::Writing: {
        platform::IoStatus status = WritePending(c, now, limits_.sendIdleMillis);
        if (status == platform::IoStatus::WantWrite) return SetInterest(c, false, true);
        if (status == platform::IoStatus::WantRead) return SetInterest(c, true, false);
        if (status != platform::IoStatus::Done) return CloseConnection(c.id);
        if (c.encrypted) c.tls.session->Close();
        c.socket.ShutdownSend();
        c.stage = Stage::Draining;
        // What went out is not needed while the peer's last bytes are read.
        c.head = std::string();
        c.body = std::string();
        c.sharedBody.reset();
        // An answered connection no longer counts against its address.
        ReleaseAddress(c);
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
