#pragma once

// Test helpers that drive an Inflater the way the scan does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "logs/compressed/inflate.h"

namespace tarv::test {

struct InflateOutcome {
  int result = kInflateMore;
  std::string output;
  std::string error;
};

// Decodes the rest of a stream: output goes into a buffer after up to 32 KiB
// of kept history, with `room` bytes free; whenever a call returns for room
// the output is taken and the last 32 KiB are moved to the front. The buffer
// ends exactly kInflateOverwrite bytes after the limit, so the sanitizer sees
// any write beyond what the decoder may touch. Stops after maxOutput bytes.
inline InflateOutcome InflateAll(Inflater& inflater, size_t room, size_t maxOutput = size_t{1} << 31) {
  constexpr size_t kHistory = 32768;
  const size_t limit = kHistory + room;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[limit + kInflateOverwrite]);
  InflateOutcome outcome;
  uint64_t pos = 0;
  while (outcome.output.size() < maxOutput) {
    uint64_t before = pos;
    outcome.result = Inflate(inflater, buffer.get(), pos, limit);
    outcome.output.append(reinterpret_cast<const char*>(buffer.get() + before), pos - before);
    if (outcome.result != kInflateMore) break;
    if (pos == before && limit - pos >= kInflateMinRoom) {
      ADD_FAILURE() << "no progress with " << limit - pos << " bytes of room";
      break;
    }
    size_t keep = static_cast<size_t>(std::min<uint64_t>(pos, kHistory));
    std::memmove(buffer.get(), buffer.get() + pos - keep, keep);
    pos = keep;
  }
  outcome.error = inflater.error;
  return outcome;
}

// A .gz file from its start.
inline void StartGzip(Inflater& inflater, const std::string& path) {
  InitInflater(inflater);
  ASSERT_TRUE(inflater.file.Open(path)) << path;
}

// A zip entry's data at `offset`: raw DEFLATE (method 8) or stored (method 0).
inline void StartZipEntry(Inflater& inflater, const std::string& path, uint64_t offset,
                          uint64_t compressedSize, uint64_t uncompressedSize, bool stored) {
  InitInflater(inflater);
  ASSERT_TRUE(inflater.file.Open(path)) << path;
  inflater.fileOffset = offset;
  inflater.raw = true;
  inflater.inputLimit = compressedSize;
  inflater.expectedSize = uncompressedSize;
  inflater.membersRead = 1;
  inflater.state = stored ? kInflateStoredEntry : kInflateBlockHeader;
}

}  // namespace tarv::test
