/*
 * Lets one thread wait on many descriptors through epoll, naming them by the caller's 64-bit
 * tokens instead of by descriptor. Open must succeed before the other calls; it also registers an
 * eventfd, to which Wake writes so that Wait returns.
 */
#include "platform/network/poller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace tarv::platform {
namespace {

uint32_t Mask(bool read, bool write) {
  return (read ? EPOLLIN | EPOLLRDHUP : 0u) | (write ? EPOLLOUT : 0u);
}

}  // namespace

Poller::~Poller() {
  if (wake_ >= 0) close(wake_);
  if (epoll_ >= 0) close(epoll_);
}

bool Poller::Open() {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return epoll_ >= 0 && wake_ >= 0 && Add(wake_, kWakeToken, true, false);
}

bool Poller::Add(int fd, uint64_t token, bool read, bool write) {
  epoll_event e{};
  e.events = Mask(read, write);
  e.data.u64 = token;
  return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) == 0;
}

bool Poller::Change(int fd, uint64_t token, bool read, bool write) {
  epoll_event e{};
  e.events = Mask(read, write);
  e.data.u64 = token;
  return epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e) == 0;
}

void Poller::Remove(int fd) { epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

void Poller::Wait(std::vector<PollEvent>& events, int timeoutMillis) {
  events.clear();
  // At most 256 events are taken per call; the rest stay ready for the next Wait. On failure n is
  // -1 and the list stays empty.
  epoll_event raw[256];
  int n = epoll_wait(epoll_, raw, 256, timeoutMillis);
  for (int i = 0; i < n; ++i) {
    if (raw[i].data.u64 == kWakeToken) {
      uint64_t count = 0;
      // Reading resets the counter; otherwise epoll would report the eventfd again at once. It is
      // non-blocking, so the loop ends when nothing is left.
      while (read(wake_, &count, sizeof count) > 0) {
      }
    }
    PollEvent e;
    e.token = raw[i].data.u64;
    e.readable = (raw[i].events & EPOLLIN) != 0;
    e.writable = (raw[i].events & EPOLLOUT) != 0;
    e.hangup = (raw[i].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0;
    events.push_back(e);
  }
}

void Poller::Wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
}

}  // namespace tarv::platform
