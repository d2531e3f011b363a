#include "platform/standard_streams.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace tarv::platform {

int64_t ReadStandardInput(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool WriteStandardOutput(std::string_view bytes) {
  // A reader that went away is a failed write, not the end of the process.
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tarv::platform
