#pragma once

#include <string_view>

namespace tarv {

// Writes "<message>: <argument>" and a line feed to standard error; always 2,
// the exit code of a refused argument.
int ArgError(std::string_view message, std::string_view argument);

}  // namespace tarv
