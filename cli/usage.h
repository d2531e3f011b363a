#pragma once

#include <cstdio>
#include <string_view>

namespace tarv {

// The usage text, one fixed text.
std::string_view UsageText();

// Writes the usage text unchanged to the stream.
void PrintUsage(std::FILE* stream);

}  // namespace tarv
