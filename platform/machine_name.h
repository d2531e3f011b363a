#pragma once

#include <string>

namespace tarv::platform {

// This computer's name; empty when the system cannot say.
std::string MachineName();

}  // namespace tarv::platform
