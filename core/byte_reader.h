#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarv {

// A cursor over little-endian bytes that cannot read outside them. A read that
// would run past the end marks the reader failed, returns zero (or an empty
// view) and leaves the position where it was; once failed, every later read
// returns zero too, so loops driven by what was read end at once.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
  // The reader keeps a view: it must not outlive the bytes.
  explicit ByteReader(std::string&&) = delete;

  bool failed() const { return failed_; }
  void MarkFailed() { failed_ = true; }
  size_t Offset() const { return offset_; }
  size_t Remaining() const { return failed_ ? 0 : bytes_.size() - offset_; }

  uint8_t U8() { return static_cast<uint8_t>(ReadLittleEndian(1)); }
  uint16_t U16() { return static_cast<uint16_t>(ReadLittleEndian(2)); }
  uint32_t U32() { return static_cast<uint32_t>(ReadLittleEndian(4)); }
  uint64_t U64() { return ReadLittleEndian(8); }
  int64_t I64() { return static_cast<int64_t>(ReadLittleEndian(8)); }

  // The next `length` bytes as a view into the input.
  std::string_view Bytes(uint64_t length) {
    if (!Take(length)) return {};
    std::string_view result = bytes_.substr(offset_, static_cast<size_t>(length));
    offset_ += static_cast<size_t>(length);
    return result;
  }

  // The bytes not yet read; looking at them does not move the position,
  // Skip does.
  std::string_view Rest() const {
    return failed_ ? std::string_view() : std::string_view(bytes_.data() + offset_, bytes_.size() - offset_);
  }
  void Skip(uint64_t length) {
    if (Take(length)) offset_ += static_cast<size_t>(length);
  }

  // For a count read from the input: true when `count` items of at least
  // `bytesEach` bytes can still follow; otherwise the reader fails, so that a
  // damaged count never decides how much is allocated or looped over.
  bool CheckCount(uint64_t count, uint64_t bytesEach) {
    if (failed_) return false;
    uint64_t remaining = bytes_.size() - offset_;
    if (bytesEach != 0 && count > remaining / bytesEach) failed_ = true;
    return !failed_;
  }

 private:
  bool Take(uint64_t length) {
    if (failed_ || length > bytes_.size() - offset_) {
      failed_ = true;
      return false;
    }
    return true;
  }

  uint64_t ReadLittleEndian(size_t width) {
    if (!Take(width)) return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes_[offset_ + i])) << (8 * i);
    }
    offset_ += width;
    return value;
  }

  std::string_view bytes_;
  size_t offset_ = 0;
  bool failed_ = false;
};

// Writes the value at out, least significant byte first, in one store where
// the machine is little-endian: a key made so and compared at once is read
// back from that store, which bytes stored one by one would hold up.
template <typename U>
inline void StoreLittleEndian(char* out, U value) {
  static_assert(std::is_unsigned_v<U>);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &value, sizeof value);
  } else {
    for (size_t i = 0; i < sizeof value; ++i) out[i] = static_cast<char>(value >> (8 * i));
  }
}

// The lowest `width` bytes of the value, least significant first.
inline void AppendLittleEndian(std::string& out, uint64_t value, size_t width) {
  char bytes[8];
  StoreLittleEndian(bytes, value);
  out.append(bytes, width);
}

inline void AppendU8(std::string& out, uint8_t value) { out.push_back(static_cast<char>(value)); }
inline void AppendU16(std::string& out, uint16_t value) { AppendLittleEndian(out, value, 2); }
inline void AppendU32(std::string& out, uint32_t value) { AppendLittleEndian(out, value, 4); }
inline void AppendU64(std::string& out, uint64_t value) { AppendLittleEndian(out, value, 8); }
inline void AppendI64(std::string& out, int64_t value) {
  AppendLittleEndian(out, static_cast<uint64_t>(value), 8);
}
inline void AppendBytes(std::string& out, std::string_view bytes) { out.append(bytes); }

}  // namespace tarv
