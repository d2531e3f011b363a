/*
 * Turns the byte stream of a FIFO into whole lines for a callback, while a second pipe lets
 * another thread end the loop. The calls go in the order Create, Open, Run, Release, with Wake
 * ending Run. A step that fails leaves its descriptors and path in the members, where Release or
 * the destructor cleans them up.
 */
#include "platform/stand_ins/event_feed.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tarv::platform {

EventFeed::~EventFeed() { Release(); }

int EventFeed::Create(const std::string& path) {
  path_ = path;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  if (mkfifo(path.c_str(), 0600) != 0) return errno;
  return 0;
}

int EventFeed::Open() {
  fifo_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fifo_ < 0) return errno;
  struct stat info {};
  // The path may have come to name something else since Create, so the opened descriptor itself is
  // checked.
  if (fstat(fifo_, &info) != 0 || !S_ISFIFO(info.st_mode)) return EINVAL;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return errno;
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  return 0;
}

void EventFeed::Run(const std::function<void(std::string_view)>& onLine) {
  std::string pending;
  bool dropping = false;  // inside a line that grew past the limit
  char buffer[65536];
  for (;;) {
    pollfd watched[2] = {{fifo_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake byte is never read, so the wake-up lasts: a later Run on the same pipe returns at
    // once. An unfinished line is lost here.
    if (watched[1].revents != 0) return;
    const ssize_t n = read(fifo_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    std::string_view bytes(buffer, static_cast<size_t>(n));
    while (!bytes.empty()) {
      const size_t lf = bytes.find('\n');
      const std::string_view part = bytes.substr(0, lf);
      if (!dropping) {
        pending.append(part);
        // A line of exactly kMaxEventLine bytes still passes; one more byte drops everything up to
        // the next LF.
        if (pending.size() > kMaxEventLine) {
          dropping = true;
          pending.clear();
        }
      }
      // The rest of the line comes with a later read, so pending is kept.
      if (lf == std::string_view::npos) break;
      // The view points into pending and holds only during the call.
      if (!dropping) onLine(pending);
      pending.clear();
      dropping = false;
      bytes.remove_prefix(lf + 1);
    }
  }
}

void EventFeed::Wake() {
  if (wakeWrite_ < 0) return;
  const char byte = 1;
  ssize_t written;
  do {
    // A full pipe (EAGAIN) needs no retry, since unread bytes already wake Run.
    written = write(wakeWrite_, &byte, 1);
  } while (written < 0 && errno == EINTR);
}

void EventFeed::Release() {
  for (int* fd : {&fifo_, &wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

}  // namespace tarv::platform
