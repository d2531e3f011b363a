// The gzip/DEFLATE decoder on arbitrary bytes. The first byte picks the stream
// kind (gzip file, deflated or stored zip entry), the next two the output room;
// the rest is the file the decoder reads.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "logs/compressed/inflate.h"

namespace {

// One scratch file per process, removed at exit.
struct Scratch {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tarv-inflate-fuzz-" + std::to_string(std::random_device{}()) + ".bin"))
                         .string();
  ~Scratch() { std::filesystem::remove(path); }
};

constexpr uint64_t kHistory = 32768;
constexpr uint64_t kBuffer = uint64_t{1} << 20;
constexpr uint64_t kMaxOutput = uint64_t{4} << 20;
constexpr uint8_t kCanary = 0xA5;
constexpr uint64_t kCanarySize = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  if (size < 3) return 0;
  const uint8_t mode = data[0] % 3;
  const uint64_t room = tarv::kInflateMinRoom + ((data[1] | data[2] << 8) % 8192);
  const uint64_t streamSize = size - 3;
  {
    std::ofstream out(scratch.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 3), static_cast<std::streamsize>(streamSize));
  }

  // Reused across inputs, as a scan thread reuses its decoder.
  static tarv::Inflater inflater;
  tarv::InitInflater(inflater);
  if (!inflater.file.Open(scratch.path)) return 0;
  if (mode != 0) {
    // A zip entry: the sizes a directory would give, sometimes a little off.
    inflater.raw = true;
    inflater.inputLimit = streamSize - (data[0] >> 7 ? streamSize / 2 : 0);
    inflater.expectedSize = data[0] & 0x40 ? tarv::kInflateNoLimit : streamSize * ((data[0] >> 2) & 0xF);
    inflater.membersRead = 1;
    inflater.state = mode == 1 ? tarv::kInflateBlockHeader : tarv::kInflateStoredEntry;
  }

  // Each call gets `room` bytes; history moves to the front only when the
  // buffer is full. Bytes past the overwrite margin must stay untouched.
  static const std::unique_ptr<uint8_t[]> buffer(
      new uint8_t[kBuffer + tarv::kInflateOverwrite + kCanarySize]);
  uint64_t pos = 0;
  uint64_t produced = 0;
  int result = tarv::kInflateMore;
  while (produced < kMaxOutput) {
    if (pos + room > kBuffer) {
      uint64_t keep = pos < kHistory ? pos : kHistory;
      std::memmove(buffer.get(), buffer.get() + pos - keep, keep);
      pos = keep;
    }
    const uint64_t limit = pos + room;
    uint8_t* guard = buffer.get() + limit + tarv::kInflateOverwrite;
    std::memset(guard, kCanary, kCanarySize);
    uint64_t before = pos;
    result = tarv::Inflate(inflater, buffer.get(), pos, limit);
    if (pos < before || pos > limit) __builtin_trap();
    for (uint64_t i = 0; i < kCanarySize; ++i) {
      if (guard[i] != kCanary) __builtin_trap();
    }
    produced += pos - before;
    if (result != tarv::kInflateMore) break;
    // With this much room every call must make progress.
    if (pos == before) __builtin_trap();
  }
  if (inflater.totalBytesOut != produced || inflater.bytesRead > inflater.inputLimit) __builtin_trap();
  if ((result == tarv::kInflateFailed) == inflater.error.empty()) __builtin_trap();
  return 0;
}
