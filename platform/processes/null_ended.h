#pragma once

#include <string>
#include <vector>

namespace tarv::platform {

// The texts as the null-ended array of C strings that exec and spawn take;
// valid while the texts live unchanged.
inline std::vector<char*> NullEnded(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace tarv::platform
