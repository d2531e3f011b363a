#pragma once

#include <string>

namespace tarv::platform {

// An exclusive lock between processes, held on a lock file (created when
// missing) from Acquire until destruction. Read-modify-write cycles of shared
// files hold one so that two processes never lose each other's change.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Blocks until the lock is held; false (with the errno word) when the lock
  // file cannot be opened or locked. `mode` is used when it is created.
  bool Acquire(const std::string& path, unsigned mode = 0644, std::string* error = nullptr);
  // The same, waiting at most `timeoutMillis`; false ("timeout") when another
  // process still holds the lock then.
  bool AcquireWithin(const std::string& path, int timeoutMillis, unsigned mode = 0644, std::string* error = nullptr);

 private:
  int fd_ = -1;
};

}  // namespace tarv::platform
