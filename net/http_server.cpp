#include "net/http_server.h"

#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/request_parser.h"
#include "net/server_loop.h"
#include "platform/error.h"
#include "platform/network/socket.h"

namespace tarv::net {
namespace {

constexpr int kBacklog = 4096;

std::atomic<int32_t> listeningPort{0};
std::atomic<bool> serverRunning{false};
std::atomic<bool> tlsActive{false};

std::mutex largeBodyCheckLock;
LargeBodyCheck largeBodyCheck;
std::mutex pathBoundsLock;
std::unordered_map<std::string, uint64_t> pathBounds;

std::mutex limitsLock;
HttpLimits limits;

// The running server, and servers that stopped accepting but still answer
// their last connections; those are joined once they have finished, and at
// the end of the process.
struct Servers {
  std::mutex lock;
  std::unique_ptr<ServerLoop> current;
  std::vector<std::unique_ptr<ServerLoop>> retired;

  void JoinFinished() {
    std::erase_if(retired, [](const std::unique_ptr<ServerLoop>& s) { return s->Finished(); });
  }
  // At the end of the process nobody waits for slow peers any more: open
  // connections are closed and only handlers already running are awaited.
  ~Servers() {
    if (current) current->Abandon();
    for (auto& s : retired) s->Abandon();
  }
};

Servers& AllServers() {
  static Servers servers;
  return servers;
}

// Why a listener could not be had, as a sentence.
std::string ListenError(int code, const std::string& step, int port, const std::string& bindAddress,
                        const char* where) {
  const std::string number = std::to_string(port);
  if (step == "socket") return "no socket";
  if (step == "listen") return "cannot listen on port " + number;
  if (code == EADDRINUSE) return "port " + number + " is in use by another program" + where;
  if (code == EADDRNOTAVAIL && !bindAddress.empty()) {
    return bindAddress + " is not an address of this machine; ip address shows which are";
  }
  return "cannot listen on port " + number + " (" + platform::ErrnoWord(code) + ")";
}

// A role on the loopback (or on every address) answers to the name
// localhost, which names [::1] as well: it holds that port there too, so
// that no other program of the machine answers in its place. Where the
// machine has no IPv6 loopback there is nothing to hold. 0 or the errno.
int HoldIpv6Loopback(int port, std::vector<platform::Socket>& listeners, std::string& step) {
  platform::Socket socket;
  const int code = platform::ListenTcp6("::1", port, kBacklog, socket, step);
  if (code == EAFNOSUPPORT || code == EADDRNOTAVAIL) return 0;
  if (code == 0) listeners.push_back(std::move(socket));
  return code;
}

// The listeners of one port: the IPv4 address and, where it answers to
// localhost, [::1]. A free port (0) is chosen again while [::1] of the one
// the kernel gave is another program's.
bool OpenListeners(const std::string& address, int& port, const std::string& bindAddress,
                   std::vector<platform::Socket>& listeners, std::string& error) {
  const bool localhost = address == "0.0.0.0" || address == "127.0.0.1";
  for (int attempt = 0;; ++attempt) {
    listeners.clear();
    platform::Socket listener;
    std::string step;
    if (int code = platform::ListenTcp4(address, port, kBacklog, listener, step); code != 0) {
      error = ListenError(code, step, port, bindAddress, "");
      return false;
    }
    const int bound = port == 0 ? platform::LocalPort(listener) : port;
    listeners.push_back(std::move(listener));
    if (!localhost) {
      port = bound;
      return true;
    }
    const int code = HoldIpv6Loopback(bound, listeners, step);
    if (code == 0) {
      port = bound;
      return true;
    }
    if (port != 0 || code != EADDRINUSE || attempt == 7) {
      error = ListenError(code, step, bound, bindAddress, " on [::1], where localhost leads too");
      return false;
    }
  }
}

}  // namespace

uint64_t BodyBoundFor(const std::string& path) {
  std::lock_guard<std::mutex> hold(pathBoundsLock);
  const auto found = pathBounds.find(path);
  return found == pathBounds.end() ? std::numeric_limits<uint64_t>::max() : found->second;
}

uint64_t BodyLimitFor(std::string_view token) {
  if (!token.empty()) {
    std::lock_guard<std::mutex> hold(largeBodyCheckLock);
    if (largeBodyCheck && largeBodyCheck(std::string(token))) return kMaxKeyedBodyBytes;
  }
  return kMaxBodyBytes;
}

bool ListenHttp(int port, bool allowRemote, RequestHandler handler, std::string& error,
                const std::string& bindAddress) {
  platform::IgnoreBrokenPipes();
  std::string address = allowRemote ? "0.0.0.0" : "127.0.0.1";
  if (!bindAddress.empty()) {
    if (!platform::IsIpv4Address(bindAddress)) {
      error = "--bind wants an address of this machine, such as 10.0.0.5 or 127.0.0.1, not " + bindAddress;
      return false;
    }
    address = bindAddress;
  }
  std::vector<platform::Socket> listeners;
  int bound = port;
  if (!OpenListeners(address, bound, bindAddress, listeners, error)) return false;
  auto loop = std::make_unique<ServerLoop>(std::move(listeners), std::move(handler), CurrentHttpLimits());
  if (!loop->Start()) {
    error = "cannot listen on port " + std::to_string(port);
    return false;
  }
  Servers& servers = AllServers();
  std::lock_guard<std::mutex> hold(servers.lock);
  servers.JoinFinished();
  if (servers.current) {
    servers.current->StopAccepting();
    servers.retired.push_back(std::move(servers.current));
  }
  servers.current = std::move(loop);
  listeningPort.store(bound);
  serverRunning.store(true);
  return true;
}

void StopHttp() {
  serverRunning.store(false);
  Servers& servers = AllServers();
  std::lock_guard<std::mutex> hold(servers.lock);
  if (servers.current) {
    servers.current->StopAccepting();
    servers.retired.push_back(std::move(servers.current));
  }
  servers.JoinFinished();
  listeningPort.store(0);
}

void SetTokenChecker(LargeBodyCheck check) {
  std::lock_guard<std::mutex> hold(largeBodyCheckLock);
  largeBodyCheck = std::move(check);
}

void SetPathBodyBound(const std::string& path, uint64_t bytes) {
  std::lock_guard<std::mutex> hold(pathBoundsLock);
  if (bytes == 0) {
    pathBounds.erase(path);
  } else {
    pathBounds[path] = bytes;
  }
}

int32_t ListeningPort() { return listeningPort.load(); }
bool ServerRunning() { return serverRunning.load(); }
void SetTlsActive(bool active) { tlsActive.store(active); }
bool TlsActive() { return tlsActive.load(); }

void SetHttpLimits(const HttpLimits& newLimits) {
  std::lock_guard<std::mutex> hold(limitsLock);
  limits = newLimits;
}

HttpLimits CurrentHttpLimits() {
  std::lock_guard<std::mutex> hold(limitsLock);
  return limits;
}

}  // namespace tarv::net
