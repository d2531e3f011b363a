#pragma once

// Hand-made DEFLATE and gzip bytes for tests that need a stream no compressor
// writes: a chosen block type, a damaged header, a match at a given distance.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::test {

class BitWriter {
 public:
  // `count` bits of value, least significant first (header fields, extra bits).
  void Bits(uint64_t value, int count) {
    for (int i = 0; i < count; ++i) Bit(static_cast<uint32_t>((value >> i) & 1));
  }
  // A Huffman code, most significant bit first.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  void AlignToByte() {
    while (used_ != 0) Bit(0);
  }
  void Bytes(std::string_view bytes) {
    AlignToByte();
    bytes_ += bytes;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void Bit(uint32_t bit) {
    if (used_ == 0) bytes_ += '\0';
    bytes_.back() = static_cast<char>(static_cast<uint8_t>(bytes_.back()) | bit << used_);
    used_ = (used_ + 1) & 7;
  }
  std::string bytes_;
  int used_ = 0;
};

// The codes of a set of code lengths, in the canonical order of RFC 1951.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int counts[16] = {};
  for (int length : lengths) ++counts[length];
  counts[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + counts[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] != 0) codes[symbol] = next[lengths[symbol]]++;
  }
  return codes;
}

// Symbols of the fixed code (block type 1).
inline void FixedSymbol(BitWriter& w, int symbol) {
  if (symbol < 144) {
    w.Code(0x30 + symbol, 8);
  } else if (symbol < 256) {
    w.Code(0x190 + symbol - 144, 9);
  } else if (symbol < 280) {
    w.Code(symbol - 256, 7);
  } else {
    w.Code(0xC0 + symbol - 280, 8);
  }
}

inline void FixedLiterals(BitWriter& w, std::string_view text) {
  for (char c : text) FixedSymbol(w, static_cast<uint8_t>(c));
}

// A length (3 to 258) and distance (1 to 32768) in the fixed code.
inline void FixedMatch(BitWriter& w, int length, int distance) {
  static const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const int kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  int l = 28;
  while (kLengthBase[l] > length) --l;
  FixedSymbol(w, 257 + l);
  w.Bits(length - kLengthBase[l], kLengthExtra[l]);
  int d = 29;
  while (kDistBase[d] > distance) --d;
  w.Code(d, 5);
  w.Bits(distance - kDistBase[d], kDistExtra[d]);
}

inline void StoredBlock(BitWriter& w, bool final, std::string_view data) {
  w.Bits(final ? 1 : 0, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  w.Bits(static_cast<uint32_t>(data.size()), 16);
  w.Bits(static_cast<uint32_t>(data.size()) ^ 0xFFFF, 16);
  w.Bytes(data);
}

// A whole raw stream of one fixed block holding `text` as literals.
inline std::string FixedStream(std::string_view text) {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  FixedLiterals(w, text);
  FixedSymbol(w, 256);
  return w.bytes();
}

inline uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

struct GzipHeader {
  uint8_t method = 8;
  uint8_t flags = 0;  // FTEXT 1, FHCRC 2, FEXTRA 4, FNAME 8, FCOMMENT 16
  std::string extra;
  std::string name;
  std::string comment;
  uint16_t headerCrc = 0;
};

inline void Put32(std::string& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
}

// One gzip member around a raw DEFLATE stream.
inline std::string GzipMember(const GzipHeader& header, std::string_view deflate, uint32_t crc,
                              uint32_t size) {
  std::string bytes = {'\x1f', '\x8b', static_cast<char>(header.method), static_cast<char>(header.flags)};
  Put32(bytes, 0x65000000);  // MTIME
  bytes += '\0';             // XFL
  bytes += '\x03';           // OS
  if (header.flags & 4) {
    bytes += static_cast<char>(header.extra.size());
    bytes += static_cast<char>(header.extra.size() >> 8);
    bytes += header.extra;
  }
  if (header.flags & 8) bytes += header.name + '\0';
  if (header.flags & 16) bytes += header.comment + '\0';
  if (header.flags & 2) {
    bytes += static_cast<char>(header.headerCrc);
    bytes += static_cast<char>(header.headerCrc >> 8);
  }
  bytes += deflate;
  Put32(bytes, crc);
  Put32(bytes, size);
  return bytes;
}

// A correct member holding `text` in one fixed block.
inline std::string GzipOf(std::string_view text) {
  return GzipMember(GzipHeader{}, FixedStream(text), Crc32(text), static_cast<uint32_t>(text.size()));
}

}  // namespace tarv::test
