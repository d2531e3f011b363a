/*
 * Tells devices, FIFOs and sockets from regular files and folders, and writes bytes straight into
 * such a target, keeping the first error met.
 */
#include "platform/files/special_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"

namespace tarv::platform {

bool IsSpecialFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool WriteToSpecialFile(const std::string& path, std::string_view bytes, std::string* error) {
  // O_NOCTTY keeps a terminal opened here from becoming the controlling one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  int code = fd < 0 ? errno : 0;
  size_t done = 0;
  while (code == 0 && done < bytes.size()) {
    size_t piece = std::min<size_t>(bytes.size() - done, size_t{1} << 30);
    ssize_t n = ::write(fd, bytes.data() + done, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      code = n < 0 ? errno : EIO;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  // A close error counts only if nothing failed before; EINTR is passed over, as Linux has
  // released the descriptor by then.
  if (fd >= 0 && ::close(fd) != 0 && code == 0 && errno != EINTR) code = errno;
  if (code != 0 && error != nullptr) *error = ErrnoWord(code);
  return code == 0;
}

}  // namespace tarv::platform
