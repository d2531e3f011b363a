#pragma once

// The file system a path lives on and the room left on it.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv::platform {

struct VolumeSpace {
  std::string root;         // the mount point that holds the path
  uint64_t freeBytes = 0;   // available to this process's user
  uint64_t totalBytes = 0;
};

// The longest mount point of /proc/self/mountinfo that holds the path (made
// absolute, links resolved where it exists) and its statvfs figures. False
// when the path, the mount table or the file system cannot be read.
bool GetVolumeSpace(const std::string& path, VolumeSpace& out);

// The mount point of one /proc/self/mountinfo line (its fifth field, with the
// octal escapes of blanks and backslashes decoded); empty for a malformed line.
std::string MountPointOfLine(std::string_view line);

}  // namespace tarv::platform
