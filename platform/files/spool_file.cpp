/*
 * Collects bytes in a uniquely named file that the destructor closes and removes unless Keep was
 * called. Create must succeed before Write, which uses its descriptor, and Keep ends the writing.
 */
#include "platform/files/spool_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/error.h"

namespace tarv::platform {

SpoolFile::~SpoolFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
}

bool SpoolFile::Create(const std::string& folder, std::string& error) {
  std::string pattern = folder + "/body-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkostemp replaces the X's in place, so it needs a writable, null-terminated copy.
  name.push_back('\0');
  // mkostemp makes the file 0600 whatever the umask.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = ErrnoWord(errno);
    return false;
  }
  fd_ = fd;
  path_.assign(name.data());
  return true;
}

bool SpoolFile::Write(const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd_, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    // Pieces written before a failure stay in the file.
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

void SpoolFile::Keep() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  kept_ = true;
}

}  // namespace tarv::platform
