#pragma once

#include <string>
#include <string_view>

namespace tarv {

// Text in IBM code page 437, the zip format's default for names, as UTF-8.
// Every byte has a character, so this never fails.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace tarv
