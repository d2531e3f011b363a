#pragma once

// The scan counters of a summary written from an analysis made in memory: a
// summary's reader takes no more lines from it than the bytes its scan read,
// so such a summary says it read a log large enough for what it holds.

#include <cstdint>

#include "logs/scan.h"

inline tarv::ScanStats LogBytes() {
  tarv::ScanStats scan;
  scan.bytes = scan.bytesRead = scan.unpackedBytes = uint64_t{1} << 40;
  return scan;
}
