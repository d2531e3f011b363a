/*
 * Asks the kernel which executable is running, through the /proc/self/exe link.
 */
#include "platform/processes/program_path.h"

#include <limits.h>
#include <unistd.h>

namespace tarv::platform {

std::string ProgramPath() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink truncates silently, so a full buffer counts as failure.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace tarv::platform
