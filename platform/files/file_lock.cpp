#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files/private_file.h"

namespace tarv::platform {
namespace {

// The id of the process that holds a flock on the file, from /proc/locks
// ("1: FLOCK ADVISORY WRITE 4242 08:01:1234 0 EOF"); 0 when none is found.
int FlockHolder(dev_t device, ino_t inode) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  char line[256];
  int holder = 0;
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16];
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long node = 0;
    int pid = 0;
    // Waiters are listed with "->" after the number and do not match.
    if (std::sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%llu", kind, &pid, &major, &minor, &node) == 5 &&
        std::string_view(kind) == "FLOCK" && major == ::major(device) && minor == ::minor(device) &&
        node == static_cast<unsigned long long>(inode)) {
      holder = pid;
    }
  }
  std::fclose(locks);
  return holder;
}

}  // namespace

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

bool FileLock::Acquire(const std::string& path, unsigned mode, std::string* error) {
  return AcquireWithin(path, kLockWaitMillis, mode, error);
}

bool FileLock::AcquireWithin(const std::string& path, int timeoutMillis, unsigned mode, std::string* error) {
  if (fd_ >= 0) return true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    if (error != nullptr) *error = ErrnoWord(errno);
    return false;
  }
  NarrowFileMode(fd, mode);
  // The wait is bounded for a process that keeps the lock, not for a busy
  // one: busy holders let go and take it again within microseconds, so the
  // wait starts again whenever another process is seen holding it, and the
  // lock is tried often enough to fall into the gaps between them.
  struct stat file {};
  const bool known = ::fstat(fd, &file) == 0;
  int holder = 0;
  double end = MonotonicSeconds() + timeoutMillis / 1000.0;
  double nextLook = 0;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR && errno != EWOULDBLOCK) {
      if (error != nullptr) *error = ErrnoWord(errno);
      ::close(fd);
      return false;
    }
    const double now = MonotonicSeconds();
    if (known && now >= nextLook) {
      nextLook = now + 0.25;
      const int seen = FlockHolder(file.st_dev, file.st_ino);
      if (seen != 0 && seen != holder) {
        if (holder != 0) end = now + timeoutMillis / 1000.0;
        holder = seen;
      }
    }
    if (now >= end) {
      if (error != nullptr) *error = "timeout";
      ::close(fd);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  fd_ = fd;
  return true;
}

std::string LockHolderSentence(const std::string& path) {
  struct stat file {};
  const int pid = ::stat(path.c_str(), &file) == 0 ? FlockHolder(file.st_dev, file.st_ino) : 0;
  if (pid <= 0) return path + " is held by another process";
  std::string sentence = path + " is held by process " + std::to_string(pid);
  const std::string proc = "/proc/" + std::to_string(pid);
  if (FILE* comm = std::fopen((proc + "/comm").c_str(), "re")) {
    char name[64] = {};
    if (std::fgets(name, sizeof name, comm) != nullptr) {
      std::string shown(name);
      while (!shown.empty() && shown.back() == '\n') shown.pop_back();
      // A process names itself: no byte of that name may drive a terminal.
      for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
      }
      sentence += " (" + shown + ")";
    }
    std::fclose(comm);
  }
  struct stat owner {};
  if (::stat(proc.c_str(), &owner) == 0) sentence += " of user " + std::to_string(owner.st_uid);
  return sentence;
}

}  // namespace tarv::platform
