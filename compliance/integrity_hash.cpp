/*
 * Computes SHA-256 digests of a file as it lies on disk, of its first bytes, or of what a gzip
 * file unpacks to, feeding the hasher piece by piece. Failure shows as empty text or false, and
 * empty text never equals a real digest. The integrity round compares these digests with its
 * seals, and uses GzipTrailerSize to pass over gzip files that cannot match before it unpacks
 * them.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "compliance/integrity.h"
#include "logs/compressed/gzip_file_text.h"
#include "platform/files/files.h"

namespace tarv {
namespace {

constexpr size_t kHashPiece = 1048576;
// The decoder's history, kept in front of what it writes next.

std::string DigestOf(platform::Sha256Hasher& hasher) {
  platform::Sha256Digest digest{};
  if (!hasher.Finish(digest)) return {};
  return HexDigest(digest);
}

}  // namespace

// Two characters a byte, high half first: 0x3A gives '3' and then 'A'. Digests are compared as
// text, so a change to lower case would make each digest already in a register differ.
std::string HexDigest(const platform::Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string Sha256File(const std::string& path) {
  platform::InputFile file;
  if (!file.Open(path)) return {};
  file.AdviseSequential();
  platform::Sha256Hasher hasher;
  std::vector<char> buffer(kHashPiece);
  uint64_t offset = 0;
  for (;;) {
    const int64_t got = file.ReadAt(offset, buffer.data(), buffer.size());
    // A failed read must not end the loop as the end of file does, or the digest of a part would
    // pass for that of the whole.
    if (got < 0) return {};
    if (got == 0) break;
    if (!hasher.Add(buffer.data(), static_cast<size_t>(got))) return {};
    offset += static_cast<uint64_t>(got);
  }
  return DigestOf(hasher);
}

// Gets both digests in one pass: with prefix 100 and length 250, `first` takes bytes 0 to 99 and
// `whole` bytes 0 to 249. Bytes past `length` are not read, so a log that grows meanwhile does not
// disturb the result.
bool Sha256FilePrefixes(const std::string& path, uint64_t prefix, uint64_t length, std::string& ofPrefix,
                        std::string& ofLength) {
  if (prefix > length) return false;
  platform::InputFile file;
  if (!file.Open(path)) return false;
  file.AdviseSequential();
  platform::Sha256Hasher first;
  platform::Sha256Hasher whole;
  std::vector<char> buffer(kHashPiece);
  uint64_t offset = 0;
  while (offset < length) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - offset));
    const int64_t got = file.ReadAt(offset, buffer.data(), want);
    // Fewer bytes than asked for: the file shrank while it was read.
    if (got <= 0) return false;
    const size_t read = static_cast<size_t>(got);
    if (offset < prefix) {
      // The piece that crosses the end of the prefix is cut: for a prefix of 1500000, the second
      // piece starts at 1048576 and gives `first` 451424 bytes.
      const size_t inPrefix = static_cast<size_t>(std::min<uint64_t>(read, prefix - offset));
      if (!first.Add(buffer.data(), inPrefix)) return false;
    }
    if (!whole.Add(buffer.data(), read)) return false;
    offset += read;
  }
  ofPrefix = DigestOf(first);
  ofLength = DigestOf(whole);
  return !ofPrefix.empty() && !ofLength.empty();
}

// `unpacked` counts what was handed over even when the read fails later, so it means something
// only beside a digest that is not empty.
std::string Sha256Unpacked(const std::string& path, uint64_t& unpacked) {
  unpacked = 0;
  platform::Sha256Hasher hasher;
  bool hashed = true;
  const bool read = ReadGzipFileText(path, kHashPiece, [&](std::string_view text) {
    hashed = hasher.Add(text.data(), text.size());
    unpacked += text.size();
    return hashed;
  });
  return read && hashed ? DigestOf(hasher) : std::string();
}

bool GzipTrailerSize(const std::string& path, uint32_t& size) {
  platform::InputFile file;
  platform::FileInfo info;
  // A gzip file has at least a 10-byte header and an 8-byte trailer. Its last four bytes give the
  // unpacked length modulo 2^32, lowest byte first: 0, 1, 0, 0 is 256. That is a hint, not proof,
  // so FindCompressed still unpacks and hashes.
  if (!platform::GetFileInfo(path, info) || info.size < 18 || !file.Open(path)) return false;
  unsigned char trailer[4];
  if (file.ReadAt(info.size - 4, reinterpret_cast<char*>(trailer), 4) != 4) return false;
  size = uint32_t{trailer[0]} | uint32_t{trailer[1]} << 8 | uint32_t{trailer[2]} << 16 | uint32_t{trailer[3]} << 24;
  return true;
}

}  // namespace tarv
