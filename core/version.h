/*
 * Holds the program's name and version as constants fixed at compile time.
 */
#pragma once

namespace tarv {

inline constexpr const char* kProductName = "Tarv";
inline constexpr const char* kVersion = "1.7.3";

}  // namespace tarv
