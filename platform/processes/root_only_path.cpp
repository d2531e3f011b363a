#include "platform/processes/root_only_path.h"

#include <stdlib.h>
#include <sys/stat.h>

namespace tarv::platform {
namespace {

bool OnlyRootMayChange(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0 && info.st_uid == 0 && (info.st_mode & 022) == 0;
}

}  // namespace

bool ResolvedPath(const std::string& path, std::string& resolved) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  resolved = real;
  ::free(real);
  return true;
}

bool RootOnlyPath(const std::string& path, std::string& resolved, std::string& offender) {
  resolved.clear();
  offender.clear();
  if (!ResolvedPath(path, resolved)) {
    offender = path;
    return false;
  }
  // A sticky folder that others may write (/tmp) counts as writable: what
  // others made in it is theirs to change.
  for (std::string name = resolved;;) {
    if (!OnlyRootMayChange(name)) {
      offender = name;
      return false;
    }
    if (name == "/") return true;
    const size_t slash = name.rfind('/');
    name = slash == 0 ? "/" : name.substr(0, slash);
  }
}

}  // namespace tarv::platform
