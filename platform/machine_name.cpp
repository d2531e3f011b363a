/*
 * Asks the system for its host name, with a zeroed last byte so that a cut name still ends.
 */
#include "platform/machine_name.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace tarv::platform {

std::string MachineName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return std::string(name, ::strnlen(name, sizeof name - 1));
}

}  // namespace tarv::platform
