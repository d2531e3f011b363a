#pragma once

// Why this process may not read a path: the first folder on the way that it
// may not enter or list, else the file itself, with who may read that one.

#include <string>

namespace tarv::platform {

struct ReadRefusal {
  std::string path;   // the folder or file that refuses
  std::string owner;  // its owner's name, else the number
  std::string group;  // its group's name, else the number
  bool groupMayRead = false;
};

// False when nothing on the way refuses this process (the path is missing, or
// reading fails for another reason).
bool FindReadRefusal(const std::string& path, ReadRefusal& refusal);

}  // namespace tarv::platform
