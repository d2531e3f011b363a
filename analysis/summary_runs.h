#pragma once

// The run-encoded forms of a paged series in a summary. A run is a maximal
// stretch of non-zero elements; zeros are not written, so a series costs
// bytes in proportion to the values it holds.
// Version 5: the series' length, the number of runs, then per run its first
// index, its length and its elements, little-endian.
// Version 6, packed: per run a varint head (below) and its elements as
// varints (zigzag for signed types). A day of a few requests then costs a few
// bytes a value.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

// Varints read from a view of bytes kept apart from any reader: a series
// holds thousands of them, each read without a check of the reader's state.
// A varint of more than 10 bytes, or whose value does not fit in 64 bits, or
// that runs past the end fails the cursor, and every later read yields 0.
class VarintCursor {
 public:
  explicit VarintCursor(std::string_view bytes)
      : at_(reinterpret_cast<const uint8_t*>(bytes.data())), end_(at_ + bytes.size()), begin_(at_) {}

  bool failed() const { return failed_; }
  size_t Consumed() const { return static_cast<size_t>(at_ - begin_); }
  size_t Remaining() const { return static_cast<size_t>(end_ - at_); }
  void Fail() {
    failed_ = true;
    at_ = end_;
  }

  // Most varints are one byte: that case is read here, inline.
  uint64_t Next() {
    if (at_ < end_ && *at_ < 0x80) return *at_++;
    return NextLong();
  }

 private:
  uint64_t NextLong();

  const uint8_t* at_;
  const uint8_t* end_;
  const uint8_t* begin_;
  bool failed_ = false;
};

// A varint of at most 10 bytes whose value fits in 64 bits; anything else
// fails the reader and yields 0.
inline uint64_t ReadVarint(ByteReader& reader) {
  VarintCursor in(reader.Rest());
  const uint64_t value = in.Next();
  if (in.failed()) {
    reader.MarkFailed();
    return 0;
  }
  reader.Skip(in.Consumed());
  return value;
}

// A signed offset as an unsigned varint code: small either way stays small.
inline uint64_t Zigzag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
inline int64_t Unzigzag(uint64_t code) { return static_cast<int64_t>(code >> 1) ^ -static_cast<int64_t>(code & 1); }

// An element as the varint packed runs store: signed ones zigzag, so that a
// small negative count stays small.
template <typename E>
uint64_t PackedCode(E value) {
  if constexpr (std::is_signed_v<E>) {
    return Zigzag(value);
  } else {
    return value;
  }
}

// The element of a code, or false when no element of E has it.
template <typename E>
bool FromPackedCode(uint64_t code, E& value) {
  if constexpr (std::is_signed_v<E>) {
    const int64_t v = Unzigzag(code);
    if (v < std::numeric_limits<E>::min() || v > std::numeric_limits<E>::max()) return false;
    value = static_cast<E>(v);
  } else {
    if (code > std::numeric_limits<E>::max()) return false;
    value = static_cast<E>(code);
  }
  return true;
}

// A run's head: its gap (the first run's zigzag offset from the series'
// origin; a later run's count of zeros after the run before, less one)
// shifted left by three, a bit that marks the series' last run, and its
// length in the two low bits when it is 1 to 3 (0: the length follows as a
// varint); plus one, as a 0 head is an empty series.
inline constexpr uint64_t kShortRunLengths = 3;
inline constexpr uint64_t kLastRunBit = 4;

// The packed runs of a series of `length` elements of E kept in pages of
// pageElements; pageOf(p) gives page p's elements or null for a page never
// written. A run that reaches the end of a page goes on into the next one.
// origin is where the series' values are expected to begin (the day's first
// busy second in the series' own unit), so that the first run costs a byte.
template <typename E, typename PageOf>
void AppendPackedRuns(std::string& out, size_t length, size_t pageElements, PageOf pageOf, size_t origin = 0) {
  // Scratch kept from call to call, reached once per call.
  thread_local std::vector<std::pair<size_t, size_t>> runsKept;
  thread_local std::vector<uint64_t> codesKept;
  std::vector<std::pair<size_t, size_t>>& runs = runsKept;  // first index and length
  std::vector<uint64_t>& codes = codesKept;
  runs.clear();
  codes.clear();
  size_t runEnd = 0;  // the index after the last value taken
  for (size_t firstOfPage = 0; firstOfPage < length; firstOfPage += pageElements) {
    const E* page = pageOf(firstOfPage / pageElements);
    const size_t n = std::min(pageElements, length - firstOfPage);
    for (size_t i = 0; page != nullptr && i < n; ++i) {
      if (page[i] == E{}) continue;
      if (runs.empty() || runEnd != firstOfPage + i) runs.emplace_back(firstOfPage + i, 0);
      ++runs.back().second;
      codes.push_back(PackedCode(page[i]));
      runEnd = firstOfPage + i + 1;
    }
  }
  if (runs.empty()) out.push_back(0);
  size_t code = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const auto [start, n] = runs[r];
    const uint64_t gap = r == 0 ? Zigzag(static_cast<int64_t>(start) - static_cast<int64_t>(origin))
                                : start - (runs[r - 1].first + runs[r - 1].second) - 1;
    const uint64_t last = r + 1 == runs.size() ? kLastRunBit : 0;
    AppendVarint(out, ((gap << 3) | last | (n <= kShortRunLengths ? n : 0)) + 1);
    if (n > kShortRunLengths) AppendVarint(out, n);
    for (size_t k = 0; k < n; ++k) AppendVarint(out, codes[code++]);
  }
}

// Reads packed runs of E and hands each element below length to
// take(index, value). Every value takes a byte at least, so a run's length is
// bounded by the bytes left; an element no E can hold, a first run before
// index 0 or a 0 head after a run fails the reader.
template <typename E, typename Take>
void ReadPackedRuns(ByteReader& reader, size_t length, Take take, size_t origin = 0) {
  VarintCursor in(reader.Rest());
  uint64_t at = 0;  // the index after the run before, at most length + 1
  for (bool first = true; !in.failed(); first = false) {
    const uint64_t head = in.Next();
    if (head == 0) {
      if (!first) in.Fail();
      break;
    }
    const uint64_t gap = (head - 1) >> 3;
    uint64_t n = (head - 1) & kShortRunLengths;
    if (n == 0) n = in.Next();
    if (n > in.Remaining()) in.Fail();
    if (first) {
      const int64_t offset = Unzigzag(gap);
      if (offset < -static_cast<int64_t>(origin)) in.Fail();
      at = std::min<uint64_t>(origin + static_cast<uint64_t>(offset), length + 1);
    } else {
      at = gap >= length ? length + 1 : std::min<uint64_t>(at + gap + 1, length + 1);
    }
    for (uint64_t k = 0; k < n && !in.failed(); ++k, ++at) {
      E value{};
      if (!FromPackedCode(in.Next(), value)) in.Fail();
      if (at < length && value != E{}) take(static_cast<size_t>(at), value);
    }
    if (((head - 1) & kLastRunBit) != 0) break;
  }
  if (in.failed()) {
    reader.MarkFailed();
  } else {
    reader.Skip(in.Consumed());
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
void ReadSeries(ByteReader& reader, uint32_t version, size_t length, Take take, size_t origin = 0) {
  if (version >= kPackedRunsVersion) {
    ReadPackedRuns<E>(reader, length, take, origin);
  } else {
    ReadRuns<E>(reader, length, take);
  }
}

// The packed runs of a paged array.
template <typename Paged>
void AppendPagedRuns(std::string& out, const Paged& values, size_t origin = 0) {
  using E = std::remove_cvref_t<decltype(values[0])>;
  AppendPackedRuns<E>(
      out, Paged::size(), Paged::kPageElements, [&values](size_t p) { return values.Page(p); }, origin);
}

// Runs added into a paged array; a page is taken only for a non-zero value.
// Sums wrap, signed ones too: a crafted file must not reach undefined
// behaviour through a signed overflow.
template <typename Paged>
void AddPagedRuns(ByteReader& reader, uint32_t version, Paged& target, size_t origin = 0) {
  using E = std::remove_cvref_t<decltype(target[0])>;
  using U = std::make_unsigned_t<E>;
  ReadSeries<E>(
      reader, version, Paged::size(),
      [&target](size_t i, E value) {
        E& element = target[i];
        element = static_cast<E>(static_cast<U>(element) + static_cast<U>(value));
      },
      origin);
}

// Runs of registers taken into a paged array: each keeps the larger value.
template <typename Paged>
void MaxPagedRuns(ByteReader& reader, uint32_t version, Paged& target, size_t origin = 0) {
  ReadSeries<uint8_t>(
      reader, version, Paged::size(),
      [&target](size_t i, uint8_t value) {
        if (std::as_const(target)[i] < value) target[i] = value;
      },
      origin);
}

}  // namespace tarv::summary_runs
