#pragma once

// The zip container: the end record, the ZIP64 records, the central directory
// and the local headers. Entries are listed whatever their method; reading is
// possible for stored (0) and deflated (8) entries that are not encrypted. The
// archive is opened and closed within each call; nothing is kept.

#include <cstdint>
#include <string>
#include <vector>

namespace tarv {

struct ZipEntry {
  std::string name;     // UTF-8, every "/" turned into "\"
  uint16_t flags = 0;   // general-purpose flags: bit 0 encrypted, bit 11 name in UTF-8
  uint16_t method = 0;  // compression method
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t localHeaderOffset = 0;
  uint64_t modified = 0;  // FILETIME of the DOS date and time taken as UTC; 0 when not a valid time
};

// The entries of the archive in central-directory order, folders left out.
// Errors: "cannotRead" (cannot be opened), "zipInvalid". After a failure, out
// holds the entries read before it; an archive in which two entries claim the
// same bytes is refused whole, with out empty.
bool ReadZipDirectory(const std::string& zipPath, std::vector<ZipEntry>& out, std::string& error);

// Checks that the entry can be read and gives the file offset of its first
// data byte; the caller reads compressedSize bytes from there. Errors:
// "zipEncrypted", "zipMethod", "zipInvalid" for an uncompressed size of all
// ones (these before the archive is opened),
// "cannotRead", "zipInvalid", "zipTruncated".
bool OpenZipEntry(const std::string& zipPath, const ZipEntry& entry, uint64_t& dataOffset,
                  std::string& error);

// A DOS date and time (2-second resolution) as a FILETIME, without any time
// zone shift; 0 when the date or time does not exist.
uint64_t ZipTimeToFiletime(uint16_t date, uint16_t time);

}  // namespace tarv
