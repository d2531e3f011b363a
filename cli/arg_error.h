#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarv {

// Writes "<message>: <argument>" and a line feed to standard error; always 2,
// the exit code of a refused argument.
int ArgError(std::string_view message, std::string_view argument);

// A folder given with --store that is not there is refused (2) by the modes
// that read a store: what they would print of it looks like an empty store.
std::optional<int> RefuseMissingStore(const std::string& folder);

}  // namespace tarv
