/*
 * Appends a record with a single write on an O_APPEND descriptor, so the kernel picks the end of
 * the file at that moment and writers don't overwrite each other. Both public functions share
 * Append; the line variant also opens for reading, to look at the last byte.
 */
#include "platform/files/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/error.h"
#include "platform/files/private_file.h"

namespace tarv::platform {

namespace {

bool Append(const std::string& path, std::string_view bytes, std::string* error, unsigned mode, bool ownLine) {
  const int fd = ::open(path.c_str(), (ownLine ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) {
    if (error != nullptr) *error = ErrnoWord(errno);
    return false;
  }
  NarrowFileMode(fd, mode);
  std::string ended;
  struct stat info {};
  // Starts as a line feed, so an empty file or a failed look adds nothing.
  char last = '\n';
  if (ownLine && ::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 &&
      last != '\n') {
    ended.reserve(bytes.size() + 1);
    // The line feed joins the record in one buffer, so both go out in the same write.
    ended.append(1, '\n').append(bytes);
    bytes = ended;
  }
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  // Saved because close may change errno.
  const int writeErrno = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) {
    if (error != nullptr) *error = written < 0 ? ErrnoWord(writeErrno) : "short write";
    return false;
  }
  return true;
}

}  // namespace

bool AppendToFile(const std::string& path, std::string_view bytes, std::string* error, unsigned mode) {
  return Append(path, bytes, error, mode, false);
}

bool AppendLineToFile(const std::string& path, std::string_view line, std::string* error, unsigned mode) {
  return Append(path, line, error, mode, true);
}

}  // namespace tarv::platform
