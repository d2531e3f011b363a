#include "platform/files/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/files/private_file.h"

namespace tarv::platform {

bool AppendToFile(const std::string& path, std::string_view bytes, std::string* error, unsigned mode) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    if (error != nullptr) *error = ErrnoWord(errno);
    return false;
  }
  NarrowFileMode(fd, mode);
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  const int writeErrno = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) {
    if (error != nullptr) *error = written < 0 ? ErrnoWord(writeErrno) : "short write";
    return false;
  }
  return true;
}

}  // namespace tarv::platform
