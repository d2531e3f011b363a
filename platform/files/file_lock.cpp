#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/error.h"

namespace tarv::platform {

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

bool FileLock::Acquire(const std::string& path, unsigned mode, std::string* error) {
  if (fd_ >= 0) return true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    if (error != nullptr) *error = ErrnoWord(errno);
    return false;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    if (error != nullptr) *error = ErrnoWord(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool FileLock::AcquireWithin(const std::string& path, int timeoutMillis, unsigned mode, std::string* error) {
  if (fd_ >= 0) return true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    if (error != nullptr) *error = ErrnoWord(errno);
    return false;
  }
  double end = MonotonicSeconds() + timeoutMillis / 1000.0;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR && errno != EWOULDBLOCK) {
      if (error != nullptr) *error = ErrnoWord(errno);
      ::close(fd);
      return false;
    }
    if (MonotonicSeconds() >= end) {
      if (error != nullptr) *error = "timeout";
      ::close(fd);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fd_ = fd;
  return true;
}

}  // namespace tarv::platform
