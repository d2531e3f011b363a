#pragma once

#include <string>

namespace tarv::platform {

// The word a platform failure is reported with: a short camelCase name for the
// errno values callers act on, "error<n>" for the rest.
std::string ErrnoWord(int error);

}  // namespace tarv::platform
