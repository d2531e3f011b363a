#pragma once

// The run-encoded forms of a paged series in a summary. A run is a maximal
// stretch of non-zero elements; zeros are not written, so a series costs
// bytes in proportion to the values it holds.
// Version 5: the series' length, the number of runs, then per run its first
// index, its length and its elements, little-endian.
// Version 6, packed: per run a varint of its distance from the end of the run
// before (the first run's from index 0) plus one, its elements as varints
// (zigzag for signed types) and a 0; a 0 in place of a distance ends the
// series. A day of a few requests then costs a few bytes a value.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "core/byte_reader.h"

namespace tarv::summary_runs {

// Appends n integers little-endian; on a little-endian machine that is their
// memory image.
template <typename T>
void AppendElements(std::string& out, const T* values, size_t n) {
  static_assert(std::is_integral_v<T>);
  if constexpr (std::endian::native == std::endian::little) {
    out.append(reinterpret_cast<const char*>(values), n * sizeof(T));
  } else {
    for (size_t i = 0; i < n; ++i) {
      AppendLittleEndian(out, static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(values[i])), sizeof(T));
    }
  }
}

template <typename T>
T LoadLittleEndian(const char* bytes) {
  using U = std::make_unsigned_t<T>;
  U value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes, sizeof(U));
  } else {
    for (size_t i = 0; i < sizeof(U); ++i) value |= static_cast<U>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  }
  return static_cast<T>(value);
}

// 7 bits a byte, the lowest first; every byte but the last has its high bit
// set.
inline void AppendVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// A varint of at most 10 bytes whose value fits in 64 bits; anything else
// fails the reader and yields 0.
inline uint64_t ReadVarint(ByteReader& reader) {
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const uint8_t byte = reader.U8();
    if (reader.failed() || (shift == 63 && byte > 1)) break;
    value |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return value;
  }
  reader.MarkFailed();
  return 0;
}

// An element as the varint packed runs store: signed ones zigzag, so that a
// small negative count stays small.
template <typename E>
uint64_t PackedCode(E value) {
  if constexpr (std::is_signed_v<E>) {
    const int64_t v = value;
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
  } else {
    return value;
  }
}

// The element of a code, or false when no element of E has it.
template <typename E>
bool FromPackedCode(uint64_t code, E& value) {
  if constexpr (std::is_signed_v<E>) {
    const int64_t v = static_cast<int64_t>(code >> 1) ^ -static_cast<int64_t>(code & 1);
    if (v < std::numeric_limits<E>::min() || v > std::numeric_limits<E>::max()) return false;
    value = static_cast<E>(v);
  } else {
    if (code > std::numeric_limits<E>::max()) return false;
    value = static_cast<E>(code);
  }
  return true;
}

// The packed runs of a series of `length` elements of E kept in pages of
// pageElements; pageOf(p) gives page p's elements or null for a page never
// written. A run that reaches the end of a page goes on into the next one.
template <typename E, typename PageOf>
void AppendPackedRuns(std::string& out, size_t length, size_t pageElements, PageOf pageOf) {
  size_t runEnd = 0;  // the index after the last run written
  bool inRun = false;
  for (size_t first = 0; first < length; first += pageElements) {
    const E* page = pageOf(first / pageElements);
    const size_t n = std::min(pageElements, length - first);
    for (size_t i = 0; page != nullptr && i < n; ++i) {
      const bool held = page[i] != E{};
      if (held && !inRun) AppendVarint(out, first + i - runEnd + 1);
      if (held) AppendVarint(out, PackedCode(page[i]));
      if (!held && inRun) {
        out.push_back(0);
        runEnd = first + i;
      }
      inRun = held;
    }
    if (inRun && page == nullptr) {
      out.push_back(0);
      runEnd = first;
      inRun = false;
    }
  }
  if (inRun) out.push_back(0);
  out.push_back(0);
}

// Reads packed runs of E and hands each element below length to
// take(index, value). An element no E can hold fails the reader.
template <typename E, typename Take>
void ReadPackedRuns(ByteReader& reader, size_t length, Take take) {
  uint64_t at = 0;
  for (uint64_t distance = ReadVarint(reader); distance != 0 && !reader.failed(); distance = ReadVarint(reader)) {
    at = distance - 1 > length ? length + 1 : at + distance - 1;
    for (uint64_t code = ReadVarint(reader); code != 0 && !reader.failed(); code = ReadVarint(reader), ++at) {
      E value{};
      if (!FromPackedCode(code, value)) {
        reader.MarkFailed();
        return;
      }
      if (at < length) take(static_cast<size_t>(at), value);
    }
  }
}

// Reads runs of E, all of whose elements must be present, and hands each
// non-zero element below length to take(index, value). Gives the number of
// runs read.
template <typename E, typename Take>
uint32_t ReadRuns(ByteReader& reader, size_t length, Take take) {
  reader.U32();  // the writer's length; the reader keeps its own
  const uint32_t runs = reader.U32();
  if (!reader.CheckCount(runs, 8)) return 0;
  for (uint32_t r = 0; r < runs && !reader.failed(); ++r) {
    const uint64_t start = reader.U32();
    const uint64_t n = reader.U32();
    if (!reader.CheckCount(n, sizeof(E))) return r;
    const std::string_view stored = reader.Bytes(n * sizeof(E));
    for (uint64_t k = 0; k < n && start + k < length; ++k) {
      const E value = LoadLittleEndian<E>(stored.data() + k * sizeof(E));
      if (value != E{}) take(static_cast<size_t>(start + k), value);
    }
  }
  return runs;
}

// Runs of either form by the summary's version: packed from version 6 on.
inline constexpr uint32_t kPackedRunsVersion = 6;

template <typename E, typename Take>
void ReadSeries(ByteReader& reader, uint32_t version, size_t length, Take take) {
  if (version >= kPackedRunsVersion) {
    ReadPackedRuns<E>(reader, length, take);
  } else {
    ReadRuns<E>(reader, length, take);
  }
}

// The packed runs of a paged array.
template <typename Paged>
void AppendPagedRuns(std::string& out, const Paged& values) {
  using E = std::remove_cvref_t<decltype(values[0])>;
  AppendPackedRuns<E>(out, Paged::size(), Paged::kPageElements, [&values](size_t p) { return values.Page(p); });
}

// Runs added into a paged array; a page is taken only for a non-zero value.
// Sums wrap, signed ones too: a crafted file must not reach undefined
// behaviour through a signed overflow.
template <typename Paged>
void AddPagedRuns(ByteReader& reader, uint32_t version, Paged& target) {
  using E = std::remove_cvref_t<decltype(target[0])>;
  using U = std::make_unsigned_t<E>;
  ReadSeries<E>(reader, version, Paged::size(), [&target](size_t i, E value) {
    E& element = target[i];
    element = static_cast<E>(static_cast<U>(element) + static_cast<U>(value));
  });
}

// Runs of registers taken into a paged array: each keeps the larger value.
template <typename Paged>
void MaxPagedRuns(ByteReader& reader, uint32_t version, Paged& target) {
  ReadSeries<uint8_t>(reader, version, Paged::size(), [&target](size_t i, uint8_t value) {
    if (std::as_const(target)[i] < value) target[i] = value;
  });
}

}  // namespace tarv::summary_runs
