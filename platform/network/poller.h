#pragma once

// Readiness of many sockets for one thread, and a way for other threads to
// wake that thread.

#include <cstdint>
#include <vector>

namespace tarv::platform {

struct PollEvent {
  uint64_t token = 0;
  bool readable = false;
  bool writable = false;
  // The peer hung up or the socket failed; a read tells which.
  bool hangup = false;
};

class Poller {
 public:
  // The token Wait reports when Wake was called.
  static constexpr uint64_t kWakeToken = ~uint64_t{0};

  Poller() = default;
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;
  ~Poller();

  bool Open();
  bool Add(int fd, uint64_t token, bool read, bool write);
  bool Change(int fd, uint64_t token, bool read, bool write);
  void Remove(int fd);
  // Waits at most `timeoutMillis` (-1: no limit) and fills `events`.
  void Wait(std::vector<PollEvent>& events, int timeoutMillis);
  // Makes a Wait on another thread return now (once, however often called).
  void Wake();

 private:
  int epoll_ = -1;
  int wake_ = -1;
};

}  // namespace tarv::platform
