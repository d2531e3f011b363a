/*
 * Opens, connects, accepts and uses TCP and datagram sockets, with failures handed back as errno
 * values or an IoStatus. Connecting first resolves the host on a helper thread, then tries the
 * addresses against one shared deadline. Results are built in a local Socket and moved to the
 * caller only on success, so an early return closes the descriptor. Listening and accepted sockets
 * are non-blocking, while connected ones are handed over blocking. The process-wide state is the
 * count of running lookups and the SIGPIPE setting.
 */
#include "platform/network/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/fault.h"

namespace tarv::platform {
namespace {

bool Retry(long result) { return result < 0 && errno == EINTR; }

// Works from a fixed end time, so signals cannot stretch the wait: with 500 ms asked for and a
// signal after 200, the next poll gets about 300. A negative time-out becomes a single check, not
// an endless wait. True also covers an error or hang-up, which poll reports unasked, so callers
// must still look at the socket.
bool WaitFor(int fd, short events, int timeoutMillis) {
  pollfd p{fd, events, 0};
  double end = MonotonicSeconds() + timeoutMillis / 1000.0;
  for (;;) {
    int left = static_cast<int>((end - MonotonicSeconds()) * 1000.0);
    if (left < 0) left = 0;
    int n = poll(&p, 1, left);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// One non-blocking connect to one address, finished within the time left.
int ConnectOne(const addrinfo& address, double end, Socket& out) {
  // Non-blocking so that connect returns at once and the deadline, not the system's own longer
  // limit, bounds the wait.
  Socket s(socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                  address.ai_protocol));
  if (!s.IsOpen()) return errno;
  int r;
  do {
    r = connect(s.fd(), address.ai_addr, address.ai_addrlen);
  } while (Retry(r));
  if (r != 0) {
    if (errno != EINPROGRESS) return errno;
    int left = static_cast<int>((end - MonotonicSeconds()) * 1000.0);
    if (left <= 0 || !WaitFor(s.fd(), POLLOUT, left)) return ETIMEDOUT;
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded or, for
    // example, was refused.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    if (error != 0) return error;
  }
  // Back to blocking, so that the receive and send time-outs of the finished socket take effect.
  int flags = fcntl(s.fd(), F_GETFL);
  if (flags < 0 || fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  int one = 1;
  setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  out = std::move(s);
  return 0;
}

// Counts helper threads, not waiting callers: a lookup whose caller gave up still holds its place
// until the resolver returns.
std::atomic<int> runningLookups{0};

// One lookup, shared by the caller and the helper thread that runs it.
struct Lookup {
  std::string host;
  std::string service;
  int type = SOCK_STREAM;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;  // the caller stopped waiting; the helper frees the result
  int result = 0;
  int error = 0;
  addrinfo* list = nullptr;
};

addrinfo LookupHints(int flags, int type = SOCK_STREAM) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  hints.ai_flags = AI_ADDRCONFIG | flags;
  return hints;
}

// Runs on the helper thread. Whichever comes first under the lock, the caller's abandoned or this
// function's done, settles who frees the list, so it is freed once.
void RunLookup(const std::shared_ptr<Lookup>& lookup) {
  if (int delay = NameLookupDelay(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  const addrinfo hints = LookupHints(0, lookup->type);
  addrinfo* list = nullptr;
  int result = getaddrinfo(lookup->host.c_str(), lookup->service.c_str(), &hints, &list);
  // Saved at once, because later calls may change errno, which holds the real cause when the
  // result is EAI_SYSTEM.
  int error = errno;
  // Lowered before the result is published, so a caller that has its answer no longer finds its
  // own lookup in the count.
  runningLookups.fetch_sub(1);
  std::lock_guard<std::mutex> hold(lookup->lock);
  if (lookup->abandoned) {
    if (result == 0) freeaddrinfo(list);
    return;
  }
  lookup->result = result;
  lookup->error = error;
  lookup->list = list;
  lookup->done = true;
  lookup->finished.notify_all();
}

// The system resolver can wait far longer than the caller's time-out (a name
// server that does not answer), so the lookup runs on a helper thread and the
// caller stops waiting at `end` with ETIMEDOUT; the helper then finishes on its
// own and frees what it found. 0 with `list` to free, or an error as
// ConnectTcp gives it.
int ResolveBefore(const std::string& host, const std::string& service, int type, double end, addrinfo*& list) {
  auto lookup = std::make_shared<Lookup>();
  lookup->host = host;
  lookup->service = service;
  lookup->type = type;
  // An address asks no name server: it is read at once, without a helper.
  const addrinfo numeric = LookupHints(AI_NUMERICHOST, type);
  if (getaddrinfo(host.c_str(), lookup->service.c_str(), &numeric, &list) == 0) return 0;
  // Adding first and checking the old value lets two callers not both take the last place. With 16
  // running, the next one reads 16, takes its addition back and gets EAGAIN.
  if (runningLookups.fetch_add(1) >= kMaxNameLookups) {
    runningLookups.fetch_sub(1);
    return EAGAIN;
  }
  try {
    // The lambda holds its own shared_ptr, so the Lookup outlives a caller that timed out. The
    // thread is detached because nobody could join it without waiting for the resolver.
    std::thread([lookup] { RunLookup(lookup); }).detach();
  } catch (const std::system_error&) {
    runningLookups.fetch_sub(1);
    return EAGAIN;  // no thread to be had
  }
  std::unique_lock<std::mutex> hold(lookup->lock);
  const auto left = std::chrono::duration<double>(std::max(0.0, end - MonotonicSeconds()));
  // The condition guards against false wake-ups and against a helper that finished before the wait
  // began. After a time-out the lock is held again, so abandoned is set before the helper can look
  // at it.
  if (!lookup->finished.wait_for(hold, left, [&lookup] { return lookup->done; })) {
    lookup->abandoned = true;
    return ETIMEDOUT;
  }
  if (lookup->result != 0) return lookup->result == EAI_SYSTEM ? lookup->error : kNameNotResolved;
  list = lookup->list;
  return 0;
}

}  // namespace

int RunningNameLookups() { return runningLookups.load(); }

// The source gives up its descriptor, so only one object closes it.
Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this check, a self-move would close the descriptor and then lose it.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Socket::~Socket() { Close(); }

void Socket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool Socket::SetTimeouts(int receiveMillis, int sendMillis) {
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  timeval receive{receiveMillis / 1000, (receiveMillis % 1000) * 1000};
  timeval send{sendMillis / 1000, (sendMillis % 1000) * 1000};
  return setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) == 0 &&
         setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) == 0;
}

bool Socket::SetNonBlocking() {
  int flags = fcntl(fd_, F_GETFL);
  return flags >= 0 && fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The capacity must be above 0: a receive of no bytes returns 0 and would look like the end of
// input.
IoStatus Socket::Receive(char* out, size_t capacity, size_t& received, int* error) {
  received = 0;
  ssize_t n;
  do {
    n = recv(fd_, out, capacity, 0);
  } while (Retry(n));
  if (n > 0) {
    received = static_cast<size_t>(n);
    return IoStatus::Done;
  }
  if (n == 0) return IoStatus::Closed;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::WantRead;
  if (error != nullptr) *error = errno;
  return IoStatus::Failed;
}

IoStatus Socket::Peek(unsigned char& byte) {
  ssize_t n;
  do {
    n = recv(fd_, &byte, 1, MSG_PEEK);
  } while (Retry(n));
  if (n == 1) return IoStatus::Done;
  if (n == 0) return IoStatus::Closed;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::WantRead;
  return IoStatus::Failed;
}

IoStatus Socket::Send(const char* data, size_t length, size_t& sent, int* error) {
  sent = 0;
  ssize_t n;
  do {
    n = send(fd_, data, length, MSG_NOSIGNAL);
  } while (Retry(n));
  if (n >= 0) {
    sent = static_cast<size_t>(n);
    if (int delay = SendDelay(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return IoStatus::Done;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::WantWrite;
  if (error != nullptr) *error = errno;
  return IoStatus::Failed;
}

// Meant for a blocking socket: WantWrite also ends it with false, and part of the data may have
// gone by then. A send of 0 bytes counts as failure, since the loop would otherwise not advance.
bool Socket::SendAll(std::string_view data) {
  while (!data.empty()) {
    size_t sent = 0;
    if (Send(data.data(), data.size(), sent) != IoStatus::Done || sent == 0) return false;
    data.remove_prefix(sent);
  }
  return true;
}

void Socket::ShutdownSend() {
  if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

bool IsIpv4Address(std::string_view text) {
  // inet_pton needs a terminating zero, which a string_view does not promise, hence the copy.
  in_addr address{};
  return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

namespace {

// The step is set before each call, so on an early return it names the call that failed.
int ListenOn(int family, const sockaddr* where, socklen_t length, int backlog, Socket& out, std::string& step) {
  step = "socket";
  Socket s(socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.IsOpen()) return errno;
  // Lets a restarted server take its port back while old connections linger
  // in TIME_WAIT; a port held by a live listener still refuses the bind.
  int one = 1;
  setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Without this the IPv6 socket could claim the port for IPv4 as well, and the separate IPv4
  // listener could not bind.
  if (family == AF_INET6) setsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  step = "bind";
  if (bind(s.fd(), where, length) != 0) return errno;
  step = "listen";
  if (listen(s.fd(), backlog) != 0) return errno;
  out = std::move(s);
  return 0;
}

}  // namespace

int ListenTcp4(const std::string& address, int port, int backlog, Socket& out, std::string& step) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  step = "socket";
  // Only numeric addresses are read, no names: "localhost" gives EINVAL, reported under the step
  // "socket".
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) return EINVAL;
  return ListenOn(AF_INET, reinterpret_cast<const sockaddr*>(&where), sizeof where, backlog, out, step);
}

int ListenTcp6(const std::string& address, int port, int backlog, Socket& out, std::string& step) {
  sockaddr_in6 where{};
  where.sin6_family = AF_INET6;
  where.sin6_port = htons(static_cast<uint16_t>(port));
  step = "socket";
  if (inet_pton(AF_INET6, address.c_str(), &where.sin6_addr) != 1) return EINVAL;
  return ListenOn(AF_INET6, reinterpret_cast<const sockaddr*>(&where), sizeof where, backlog, out, step);
}

// Useful after binding to port 0, where the system picks the port.
int LocalPort(const Socket& socket) {
  sockaddr_storage where{};
  socklen_t length = sizeof where;
  if (getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&where), &length) != 0) return 0;
  if (where.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&where)->sin_port);
  if (where.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&where)->sin6_port);
  return 0;
}

int AcceptTcp(const Socket& listener, Socket& out, std::string& peer) {
  sockaddr_storage where{};
  socklen_t length = sizeof where;
  int fd;
  do {
    // The flags are given here because on Linux an accepted socket does not inherit non-blocking
    // mode from its listener.
    fd = accept4(listener.fd(), reinterpret_cast<sockaddr*>(&where), &length,
                 SOCK_CLOEXEC | SOCK_NONBLOCK);
  } while (Retry(fd));
  if (fd < 0) return errno == EWOULDBLOCK ? EAGAIN : errno;
  out = Socket(fd);
  char text[INET6_ADDRSTRLEN] = {};
  if (where.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&where)->sin_addr, text, sizeof text);
  } else if (where.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&where)->sin6_addr, text, sizeof text);
  }
  peer = text;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return 0;
}

// The end time is fixed before the lookup. With 3000 ms, a lookup of 1000 and a first address
// refused after 500, the second address has 1500 left.
int ConnectTcp(const std::string& host, int port, int timeoutMillis, Socket& out) {
  const double end = MonotonicSeconds() + timeoutMillis / 1000.0;
  addrinfo* list = nullptr;
  if (int resolved = ResolveBefore(host, std::to_string(port), SOCK_STREAM, end, list); resolved != 0)
    return resolved;
  int last = kNameNotResolved;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    last = ConnectOne(*a, end, out);
    // Other errors, such as a refused connection, move on to the next address; ETIMEDOUT stops the
    // walk.
    if (last == 0 || last == ETIMEDOUT) break;
  }
  freeaddrinfo(list);
  return last;
}

int ResolveFirstAddress(const std::string& host, const std::string& service, bool stream, int timeoutMillis,
                        SocketAddress& out) {
  const double end = MonotonicSeconds() + timeoutMillis / 1000.0;
  addrinfo* list = nullptr;
  if (int resolved = ResolveBefore(host, service, stream ? SOCK_STREAM : SOCK_DGRAM, end, list); resolved != 0)
    return resolved;
  // An address that does not fit the fixed 128-byte buffer is refused rather than cut; an IPv6 one
  // takes 28.
  if (list == nullptr || list->ai_addrlen > out.bytes.size()) {
    if (list != nullptr) freeaddrinfo(list);
    return kNameNotResolved;
  }
  out.family = list->ai_family;
  out.type = list->ai_socktype;
  out.protocol = list->ai_protocol;
  out.length = list->ai_addrlen;
  std::memcpy(out.bytes.data(), list->ai_addr, list->ai_addrlen);
  freeaddrinfo(list);
  return 0;
}

int OpenSocketFor(const SocketAddress& address, Socket& out) {
  Socket s(socket(address.family, address.type | SOCK_CLOEXEC, address.protocol));
  if (!s.IsOpen()) return errno;
  out = std::move(s);
  return 0;
}

// Wraps the stored address in an addrinfo so that ConnectOne can serve here too. Success replaces
// the caller's socket, so options set on the old one, time-outs included, must be set again; on
// failure the old socket stays as it was.
int ConnectSocketTo(Socket& socket, const SocketAddress& address, int timeoutMillis) {
  const double end = MonotonicSeconds() + timeoutMillis / 1000.0;
  addrinfo one{};
  one.ai_family = address.family;
  one.ai_socktype = address.type;
  one.ai_protocol = address.protocol;
  one.ai_addrlen = static_cast<socklen_t>(address.length);
  // The cast only satisfies the field's type; connect does not write to the address.
  one.ai_addr = reinterpret_cast<sockaddr*>(const_cast<unsigned char*>(address.bytes.data()));
  Socket connected;
  const int result = ConnectOne(one, end, connected);
  // The socket made for the address gives way to the connected one.
  if (result == 0) socket = std::move(connected);
  return result;
}

int SendDatagram(const Socket& socket, const SocketAddress& address, std::string_view message) {
  ssize_t n;
  do {
    n = sendto(socket.fd(), message.data(), message.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(address.bytes.data()), static_cast<socklen_t>(address.length));
  } while (Retry(n));
  if (n < 0) return errno;
  return static_cast<size_t>(n) == message.size() ? 0 : EMSGSIZE;
}

int SendWhole(const Socket& socket, std::string_view message) {
  ssize_t n;
  do {
    n = send(socket.fd(), message.data(), message.size(), MSG_NOSIGNAL);
  } while (Retry(n));
  // A blocking send whose time-out ran out reports EAGAIN, which is turned into ETIMEDOUT for the
  // caller.
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
  return static_cast<size_t>(n) == message.size() ? 0 : EMSGSIZE;
}

int TakeSocketError(const Socket& socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

int WaitSocketError(const Socket& socket, int timeoutMillis) {
  // With no event asked for, poll wakes only for an error or a hang-up.
  return WaitFor(socket.fd(), 0, timeoutMillis) ? TakeSocketError(socket) : 0;
}

// The end of input lies behind unread bytes, so they must be drained to reach it. Use it only
// where nothing more from the peer matters. An open, silent connection gives false at once.
bool PeerHasClosed(const Socket& socket) {
  if (!WaitFor(socket.fd(), POLLIN, 0)) return false;
  char waste[512];
  for (;;) {
    ssize_t n;
    do {
      // MSG_DONTWAIT keeps a blocking socket from hanging here once the waiting bytes are gone.
      n = recv(socket.fd(), waste, sizeof waste, MSG_DONTWAIT);
    } while (Retry(n));
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// Also true at the end of input or on an error, so the next receive may bring no data.
bool WaitReadable(const Socket& socket, int timeoutMillis) { return WaitFor(socket.fd(), POLLIN, timeoutMillis); }

bool WaitWritable(const Socket& socket, int timeoutMillis) {
  return WaitFor(socket.fd(), POLLOUT, timeoutMillis);
}

void IgnoreBrokenPipes() {
  // Later calls do nothing, and threads that arrive during the first call wait until the signal is
  // ignored.
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

}  // namespace tarv::platform
