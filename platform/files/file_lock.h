#pragma once

#include <string>

namespace tarv::platform {

// How long Acquire waits for a lock that one other process keeps; the wait
// starts again when the lock is seen passing to another process.
inline constexpr int kLockWaitMillis = 10'000;

// An exclusive lock between processes, held on a lock file (created when
// missing) from Acquire until destruction. Read-modify-write cycles of shared
// files hold one so that two processes never lose each other's change.
//
// A lock file opens for its owner alone (`mode` when it is created; one this
// user owns with wider rights is narrowed): flock works on a descriptor
// opened for reading, so any user who could open it could hold the lock and
// keep every change waiting.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Waits while the lock changes hands, and at most kLockWaitMillis for one
  // holder; false with the errno word when the lock file cannot be opened or
  // locked, "timeout" when one other process kept the lock that long
  // (LockHolderSentence says which).
  bool Acquire(const std::string& path, unsigned mode = 0600, std::string* error = nullptr);
  // The same, waiting at most `timeoutMillis`.
  bool AcquireWithin(const std::string& path, int timeoutMillis, unsigned mode = 0600, std::string* error = nullptr);

 private:
  int fd_ = -1;
};

// "<path> is held by process 4242 (flock) of user 1000", from the kernel's
// table of locks; "<path> is held by another process" when that cannot be
// told (the holder is in another namespace, or let go meanwhile).
std::string LockHolderSentence(const std::string& path);

}  // namespace tarv::platform
