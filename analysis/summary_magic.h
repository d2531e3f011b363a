#pragma once

// The first bytes of every summary file, and the test for them.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv {

// "TARVSUM" and a zero byte.
inline constexpr std::string_view kSummaryMagic{"TARVSUM\0", 8};

// True when the file can be opened and its first 8 bytes are the magic.
bool IsSummaryFile(const std::string& path);

// The version a summary file was written in; 0 when it is no summary.
uint32_t SummaryFileVersion(const std::string& path);

}  // namespace tarv
