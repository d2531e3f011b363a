#pragma once

#include <string>

namespace tarv::platform {

// The full path of the running program; empty when the system cannot say.
std::string ProgramPath();

}  // namespace tarv::platform
