#pragma once

// How the process's allocator hands memory back to the system.

#include <cstddef>

namespace tarv::platform {

// Blocks from this size up are mapped from the system and given back when
// freed, whatever sizes were freed before. The allocator otherwise raises
// that bound as large blocks are freed, and a server whose connection
// threads copy reports of megabytes keeps the freed copies in one arena per
// thread: resident memory that grows with the clients and never falls.
inline constexpr size_t kMappedBlockBytes = 262144;
void KeepLargeBlocksMapped();

}  // namespace tarv::platform
