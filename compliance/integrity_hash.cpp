#include <algorithm>
#include <vector>

#include "compliance/integrity.h"
#include "platform/files/files.h"

namespace tarv {
namespace {

constexpr size_t kHashPiece = 1048576;

std::string DigestOf(platform::Sha256Hasher& hasher) {
  platform::Sha256Digest digest{};
  if (!hasher.Finish(digest)) return {};
  return HexDigest(digest);
}

}  // namespace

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
    if (got < 0) return {};
    if (got == 0) break;
    if (!hasher.Add(buffer.data(), static_cast<size_t>(got))) return {};
    offset += static_cast<uint64_t>(got);
  }
  return DigestOf(hasher);
}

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

}  // namespace tarv
