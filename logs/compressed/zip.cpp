#include "logs/compressed/zip.h"

#include <algorithm>
#include <cstring>

#include "core/civil.h"
#include "core/text.h"
#include "logs/compressed/cp437.h"
#include "platform/files/files.h"

namespace tarv {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;

constexpr size_t kEndSize = 22;
constexpr size_t kMaxCommentSize = 65535;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr uint64_t kMaxDirectorySize = uint64_t{512} << 20;
constexpr size_t kMaxReadPiece = size_t{1} << 30;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagUtf8 = 0x0800;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }
uint64_t Get64(const uint8_t* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

// Reads exactly `length` bytes at `offset`, in pieces of at most 1 GiB; a
// failed or short read fails.
bool ReadExact(platform::InputFile& file, uint64_t offset, uint8_t* buffer, size_t length) {
  while (length > 0) {
    size_t piece = std::min(length, kMaxReadPiece);
    if (file.ReadAt(offset, buffer, piece) != static_cast<int64_t>(piece)) return false;
    offset += piece;
    buffer += piece;
    length -= piece;
  }
  return true;
}

bool Fail(std::string& error, const char* word) {
  error = word;
  return false;
}

// The entry's name with "/" as separator, also where the tool that wrote it
// used "\\". A name flagged as UTF-8 that is
// not keeps its entry: each ill-formed stretch becomes U+FFFD, so the log is
// still read under a name close to the one it was given.
std::string DecodeName(std::string_view bytes, uint16_t flags) {
  std::string name = (flags & kFlagUtf8) ? ToUtf8(ToUtf16(bytes)) : Cp437ToUtf8(bytes);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Takes the 64-bit values of a ZIP64 extended-information record for the
// central fields that hold 0xFFFFFFFF.
void ReadZip64Extra(const uint8_t* extra, size_t length, ZipEntry& entry) {
  while (length >= 4) {
    uint16_t id = Get16(extra);
    size_t size = Get16(extra + 2);
    if (size > length - 4) break;
    if (id == 0x0001) {
      const uint8_t* value = extra + 4;
      size_t left = size;
      for (uint64_t* field : {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset}) {
        if (*field != 0xFFFFFFFF || left < 8) continue;
        *field = Get64(value);
        value += 8;
        left -= 8;
      }
    }
    extra += 4 + size;
    length -= 4 + size;
  }
}

// Where the central directory is and how many entries it holds, from the end
// record and, when its fields overflow, the ZIP64 records.
struct DirectoryPlace {
  uint64_t entries = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

bool FindDirectory(platform::InputFile& file, uint64_t fileSize, DirectoryPlace& place) {
  if (fileSize < kEndSize) return false;
  size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndSize + kMaxCommentSize));
  std::vector<uint8_t> tail(tailSize);
  if (!ReadExact(file, fileSize - tailSize, tail.data(), tailSize)) return false;
  size_t at = tailSize - kEndSize + 1;
  do {
    if (at-- == 0) return false;
  } while (Get32(&tail[at]) != kEndSignature);
  const uint8_t* end = &tail[at];
  place.entries = Get16(end + 10);
  place.size = Get32(end + 12);
  place.offset = Get32(end + 16);
  if (place.entries != 0xFFFF && place.size != 0xFFFFFFFF && place.offset != 0xFFFFFFFF) return true;

  if (at < kZip64LocatorSize) return false;
  const uint8_t* locator = end - kZip64LocatorSize;
  if (Get32(locator) != kZip64LocatorSignature) return false;
  uint64_t recordAt = Get64(locator + 8);
  if (recordAt > fileSize || kZip64EndSize > fileSize - recordAt) return false;
  uint8_t record[kZip64EndSize];
  if (!ReadExact(file, recordAt, record, sizeof record) || Get32(record) != kZip64EndSignature) return false;
  place.entries = Get64(record + 32);
  place.size = Get64(record + 40);
  place.offset = Get64(record + 48);
  return true;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > ~b ? ~uint64_t{0} : a + b; }

// Whether two entries claim the same bytes: each entry owns at least its
// local header and its compressed data from its header's offset on. Entries
// that share data would let a small archive decode the same stream many times.
bool EntriesOverlap(std::vector<std::pair<uint64_t, uint64_t>>& extents) {
  std::sort(extents.begin(), extents.end());
  for (size_t i = 1; i < extents.size(); ++i) {
    if (extents[i].first < extents[i - 1].second) return true;
  }
  return false;
}

}  // namespace

uint64_t ZipTimeToFiletime(uint16_t date, uint16_t time) {
  int32_t year = 1980 + (date >> 9);
  uint32_t month = (date >> 5) & 0xF;
  uint32_t day = date & 0x1F;
  uint32_t hour = time >> 11;
  uint32_t minute = (time >> 5) & 0x3F;
  uint32_t second = 2 * (time & 0x1F);
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return 0;
  int64_t days = DaysFromCivil(year, month, day);
  int64_t nextMonth = month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
  if (days >= nextMonth) return 0;
  return platform::FiletimeFromUnix(days * 86400 + hour * 3600 + minute * 60 + second);
}

bool ReadZipDirectory(const std::string& zipPath, std::vector<ZipEntry>& out, std::string& error) {
  out.clear();
  error.clear();
  platform::InputFile file;
  if (!file.Open(zipPath)) return Fail(error, "cannotRead");
  uint64_t fileSize = 0;
  DirectoryPlace place;
  if (!file.Size(fileSize) || !FindDirectory(file, fileSize, place)) return Fail(error, "zipInvalid");
  if (place.offset > fileSize || place.size > fileSize - place.offset || place.size > kMaxDirectorySize) {
    return Fail(error, "zipInvalid");
  }
  std::vector<uint8_t> directory(static_cast<size_t>(place.size));
  if (!ReadExact(file, place.offset, directory.data(), directory.size())) return Fail(error, "zipInvalid");

  out.reserve(static_cast<size_t>(std::min<uint64_t>(place.entries, directory.size() / kCentralSize)));
  std::vector<std::pair<uint64_t, uint64_t>> extents;
  extents.reserve(out.capacity());
  size_t at = 0;
  for (uint64_t n = 0; n < place.entries; ++n) {
    if (directory.size() - at < kCentralSize) return Fail(error, "zipInvalid");
    const uint8_t* header = &directory[at];
    size_t nameLength = Get16(header + 28);
    size_t extraLength = Get16(header + 30);
    size_t commentLength = Get16(header + 32);
    size_t total = kCentralSize + nameLength + extraLength + commentLength;
    if (Get32(header) != kCentralSignature || total > directory.size() - at) return Fail(error, "zipInvalid");

    ZipEntry entry;
    entry.flags = Get16(header + 8);
    entry.method = Get16(header + 10);
    entry.modified = ZipTimeToFiletime(Get16(header + 14), Get16(header + 12));
    entry.compressedSize = Get32(header + 20);
    entry.uncompressedSize = Get32(header + 24);
    entry.localHeaderOffset = Get32(header + 42);
    ReadZip64Extra(header + kCentralSize + nameLength, extraLength, entry);
    entry.name = DecodeName(
        std::string_view(reinterpret_cast<const char*>(header + kCentralSize), nameLength), entry.flags);
    at += total;
    extents.emplace_back(entry.localHeaderOffset,
                         SaturatingAdd(entry.localHeaderOffset, SaturatingAdd(kLocalSize, entry.compressedSize)));
    if (entry.name.empty() || entry.name.back() == '/') continue;
    out.push_back(std::move(entry));
  }
  if (EntriesOverlap(extents)) {
    out.clear();
    return Fail(error, "zipInvalid");
  }
  return true;
}

bool OpenZipEntry(const std::string& zipPath, const ZipEntry& entry, uint64_t& dataOffset,
                  std::string& error) {
  error.clear();
  if (entry.flags & kFlagEncrypted) return Fail(error, "zipEncrypted");
  if (entry.method != 0 && entry.method != 8) return Fail(error, "zipMethod");
  // All ones is no size an entry can have; the decoder would take it for none.
  if (entry.uncompressedSize == ~uint64_t{0}) return Fail(error, "zipInvalid");
  platform::InputFile file;
  if (!file.Open(zipPath)) return Fail(error, "cannotRead");
  uint64_t fileSize = 0;
  uint8_t header[kLocalSize];
  if (!file.Size(fileSize) || entry.localHeaderOffset > fileSize ||
      kLocalSize > fileSize - entry.localHeaderOffset ||
      !ReadExact(file, entry.localHeaderOffset, header, kLocalSize) || Get32(header) != kLocalSignature) {
    return Fail(error, "zipInvalid");
  }
  uint64_t offset = entry.localHeaderOffset + kLocalSize + Get16(header + 26) + Get16(header + 28);
  if (offset > fileSize || entry.compressedSize > fileSize - offset) return Fail(error, "zipTruncated");
  dataOffset = offset;
  return true;
}

}  // namespace tarv
