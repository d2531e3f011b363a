#pragma once

// The first bytes of every summary file, and the test for them.

#include <string>
#include <string_view>

namespace tarv {

// "TARVSUM" and a zero byte.
inline constexpr std::string_view kSummaryMagic{"TARVSUM\0", 8};

// True when the file can be opened and its first 8 bytes are the magic.
bool IsSummaryFile(const std::string& path);

}  // namespace tarv
