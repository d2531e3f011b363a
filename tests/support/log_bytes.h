#pragma once

// The scan counters of a summary written from an analysis made in memory: a
// summary's reader takes no more lines from it than the bytes its scan read,
// so such a summary says it read a log large enough for any fixture.

#include <cstdint>

#include "logs/scan.h"

namespace tarv::test {

inline constexpr uint64_t kFixtureLogBytes = uint64_t{1} << 40;

inline ScanStats WithLogBytes(ScanStats scan = {}) {
  if (scan.bytes == 0 && scan.unpackedBytes == 0) scan.bytes = scan.bytesRead = scan.unpackedBytes = kFixtureLogBytes;
  return scan;
}

}  // namespace tarv::test
