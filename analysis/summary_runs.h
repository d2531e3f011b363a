#pragma once

// The run-encoded form of a paged series in a summary: its length, the number
// of runs, then per run its first index, its length and its elements. A run
// is a maximal stretch of non-zero elements; zeros are not written, so a
// series costs bytes in proportion to the values it holds.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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

// The runs of a series of `length` elements of E kept in pages of
// pageElements; pageOf(p) gives page p's elements or null for a page never
// written. A run that reaches the end of a page goes on into the next one.
template <typename E, typename PageOf>
void AppendRuns(std::string& out, size_t length, size_t pageElements, PageOf pageOf) {
  AppendU32(out, static_cast<uint32_t>(length));
  const size_t countAt = out.size();
  AppendU32(out, 0);
  uint32_t runs = 0;
  size_t runStart = 0;     // the last run written: its first index,
  size_t runEnd = 0;       // the index after it
  size_t runLengthAt = 0;  // and where its length is written
  auto patch = [&out](size_t at, uint32_t value) {
    for (int b = 0; b < 4; ++b) out[at + b] = static_cast<char>((value >> (8 * b)) & 0xFF);
  };
  for (size_t first = 0; first < length; first += pageElements) {
    const E* page = pageOf(first / pageElements);
    if (page == nullptr) continue;
    const size_t n = std::min(pageElements, length - first);
    size_t i = 0;
    while (i < n) {
      if (page[i] == E{}) {
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < n && page[end] != E{}) ++end;
      if (runs > 0 && runEnd == first + i) {
        patch(runLengthAt, static_cast<uint32_t>(first + end - runStart));
      } else {
        runStart = first + i;
        AppendU32(out, static_cast<uint32_t>(runStart));
        runLengthAt = out.size();
        AppendU32(out, static_cast<uint32_t>(end - i));
        ++runs;
      }
      AppendElements(out, page + i, end - i);
      runEnd = first + end;
      i = end;
    }
  }
  patch(countAt, runs);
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

// The runs of a paged array.
template <typename Paged>
void AppendPagedRuns(std::string& out, const Paged& values) {
  using E = std::remove_cvref_t<decltype(values[0])>;
  AppendRuns<E>(out, Paged::size(), Paged::kPageElements, [&values](size_t p) { return values.Page(p); });
}

// Runs added into a paged array; a page is taken only for a non-zero value.
// Sums wrap, signed ones too: a crafted file must not reach undefined
// behaviour through a signed overflow.
template <typename Paged>
uint32_t AddPagedRuns(ByteReader& reader, Paged& target) {
  using E = std::remove_cvref_t<decltype(target[0])>;
  using U = std::make_unsigned_t<E>;
  return ReadRuns<E>(reader, Paged::size(), [&target](size_t i, E value) {
    E& element = target[i];
    element = static_cast<E>(static_cast<U>(element) + static_cast<U>(value));
  });
}

// Runs of registers taken into a paged array: each keeps the larger value.
template <typename Paged>
uint32_t MaxPagedRuns(ByteReader& reader, Paged& target) {
  return ReadRuns<uint8_t>(reader, Paged::size(), [&target](size_t i, uint8_t value) {
    if (std::as_const(target)[i] < value) target[i] = value;
  });
}

}  // namespace tarv::summary_runs
