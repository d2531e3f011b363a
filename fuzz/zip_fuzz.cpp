// The zip directory reader on arbitrary bytes, then every readable entry
// opened and decoded the way the scan reads it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "logs/compressed/inflate.h"
#include "logs/compressed/zip.h"

namespace {

// The random number in the name keeps fuzz processes running side by side off each other's file.
// The one instance is static, so the file is rewritten for each input and removed at process exit.
struct Scratch {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tarv-zip-fuzz-" + std::to_string(std::random_device{}()) + ".zip"))
                         .string();
  ~Scratch() { std::filesystem::remove(path); }
};

constexpr uint64_t kHistory = 32768;
constexpr uint64_t kRoom = 4096;
constexpr uint64_t kBuffer = uint64_t{256} << 10;
constexpr uint64_t kMaxOutput = uint64_t{1} << 20;
constexpr size_t kMaxEntries = 16;

// Sets the decoder up by hand for one zip entry: raw mode and a start state past the gzip header,
// because zip data has none. InitInflater must come first, since it closes the file and resets the
// fields set here.
void DecodeEntry(const std::string& path, const tarv::ZipEntry& entry, uint64_t dataOffset) {
  static tarv::Inflater inflater;
  tarv::InitInflater(inflater);
  if (!inflater.file.Open(path)) return;
  inflater.fileOffset = dataOffset;
  inflater.raw = true;
  inflater.inputLimit = entry.compressedSize;
  inflater.expectedSize = entry.uncompressedSize;
  inflater.membersRead = 1;
  inflater.state = entry.method == 0 ? tarv::kInflateStoredEntry : tarv::kInflateBlockHeader;
  static const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBuffer + tarv::kInflateOverwrite]);
  uint64_t pos = 0;
  while (inflater.totalBytesOut < kMaxOutput) {
    // Once pos passes 258048, fewer than kRoom bytes are left, so the last 32768 move to the
    // front. Back-references reach that far, and without them valid streams would fail or decode
    // wrongly.
    if (pos + kRoom > kBuffer) {
      uint64_t keep = pos < kHistory ? pos : kHistory;
      std::memmove(buffer.get(), buffer.get() + pos - keep, keep);
      pos = keep;
    }
    if (tarv::Inflate(inflater, buffer.get(), pos, pos + kRoom) != tarv::kInflateMore) break;
  }
  // Holds because Refill never asks for more than inputLimit still allows.
  if (inflater.bytesRead > entry.compressedSize) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  {
    // The inner block closes the stream, so the bytes are on disk before the reader opens the
    // path.
    std::ofstream out(scratch.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<tarv::ZipEntry> entries;
  std::string error;
  bool listed = tarv::ReadZipDirectory(scratch.path, entries, error);
  if (listed != error.empty()) __builtin_trap();
  // A failed listing promises nothing of the entries read before the failure
  // (they were never checked against each other), and the scan reads none.
  if (!listed) return 0;
  // No two listed entries may claim the same local header and data.
  std::vector<std::pair<uint64_t, uint64_t>> extents;
  for (const tarv::ZipEntry& entry : entries) {
    // 30 is the fixed part of a local header. Both sums stop at the largest 64-bit value instead
    // of wrapping, as sizes and offsets come from the input: offset 0 with 100 bytes gives 0 to
    // 130.
    uint64_t size = 30 + std::min(entry.compressedSize, ~uint64_t{0} - 30);
    uint64_t end = entry.localHeaderOffset > ~size ? ~uint64_t{0} : entry.localHeaderOffset + size;
    extents.emplace_back(entry.localHeaderOffset, end);
  }
  // Sorted by start, an overlap between any two extents also shows between neighbours, so one pass
  // is enough.
  std::sort(extents.begin(), extents.end());
  for (size_t i = 1; i < extents.size(); ++i) {
    if (extents[i].first < extents[i - 1].second) __builtin_trap();
  }
  for (size_t i = 0; i < entries.size() && i < kMaxEntries; ++i) {
    const tarv::ZipEntry& entry = entries[i];
    if (entry.name.empty() || entry.name.back() == '\\') __builtin_trap();
    uint64_t dataOffset = 0;
    // A listed entry may still fail to open, which is a valid outcome for arbitrary bytes.
    if (!tarv::OpenZipEntry(scratch.path, entry, dataOffset, error)) continue;
    // The first test keeps the subtraction in the second from wrapping.
    if (dataOffset > size || entry.compressedSize > size - dataOffset) __builtin_trap();
    DecodeEntry(scratch.path, entry, dataOffset);
  }
  return 0;
}
