#pragma once

// Gzip members and zip archives made with zlib, for tests of the sources that
// read them.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::test {

// zlib's deflate of the text: windowBits 31 gives a gzip member, -15 raw
// DEFLATE.
inline std::string Deflate(std::string_view text, int windowBits) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string GzipMember(std::string_view text) { return Deflate(text, 31); }

// zlib's inflate of what a gzip member's bytes hold, as far as they reach:
// the text of a member cut short up to its cut.
inline std::string GunzipPrefix(std::string_view member) {
  z_stream stream{};
  inflateInit2(&stream, 31);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  stream.avail_in = static_cast<uInt>(member.size());
  std::string out;
  char buffer[65536];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_SYNC_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  inflateEnd(&stream);
  return out;
}

struct ZipItem {
  std::string name;
  std::string data;           // the entry's uncompressed bytes
  uint16_t method = 8;        // 8 deflated; any other method stores the bytes as they are
  uint16_t flags = 0;         // general-purpose flags (bit 0: encrypted)
  uint16_t dosDate = 0x5821;  // 2024-01-01
  uint16_t dosTime = 0x6000;  // 12:00:00
  // Added to the sizes the headers declare, to make entries that lie.
  uint32_t compressedSkew = 0;
  uint32_t uncompressedSkew = 0;
};

class ZipBytes {
 public:
  void U16(uint32_t value) {
    bytes_ += static_cast<char>(value & 0xFF);
    bytes_ += static_cast<char>((value >> 8) & 0xFF);
  }
  void U32(uint32_t value) {
    U16(value & 0xFFFF);
    U16(value >> 16);
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

inline std::string ZipArchive(const std::vector<ZipItem>& items) {
  ZipBytes out;
  ZipBytes directory;
  for (const ZipItem& item : items) {
    std::string stored = item.method == 8 ? Deflate(item.data, -15) : item.data;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size())));
    uint32_t offset = static_cast<uint32_t>(out.bytes().size());
    out.U32(0x04034b50);
    out.U16(20);
    out.U16(item.flags);
    out.U16(item.method);
    out.U16(item.dosTime);
    out.U16(item.dosDate);
    out.U32(crc);
    out.U32(static_cast<uint32_t>(stored.size()) + item.compressedSkew);
    out.U32(static_cast<uint32_t>(item.data.size()) + item.uncompressedSkew);
    out.U16(static_cast<uint32_t>(item.name.size()));
    out.U16(0);
    out.bytes() += item.name;
    out.bytes() += stored;

    directory.U32(0x02014b50);
    directory.U16(20);
    directory.U16(20);
    directory.U16(item.flags);
    directory.U16(item.method);
    directory.U16(item.dosTime);
    directory.U16(item.dosDate);
    directory.U32(crc);
    directory.U32(static_cast<uint32_t>(stored.size()) + item.compressedSkew);
    directory.U32(static_cast<uint32_t>(item.data.size()) + item.uncompressedSkew);
    directory.U16(static_cast<uint32_t>(item.name.size()));
    directory.U16(0);
    directory.U16(0);
    directory.U16(0);
    directory.U16(0);
    directory.U32(0);
    directory.U32(offset);
    directory.bytes() += item.name;
  }
  uint32_t directoryOffset = static_cast<uint32_t>(out.bytes().size());
  out.bytes() += directory.bytes();
  out.U32(0x06054b50);
  out.U16(0);
  out.U16(0);
  out.U16(static_cast<uint32_t>(items.size()));
  out.U16(static_cast<uint32_t>(items.size()));
  out.U32(static_cast<uint32_t>(directory.bytes().size()));
  out.U32(directoryOffset);
  out.U16(0);
  return out.bytes();
}

}  // namespace tarv::test
