#pragma once

// Table payloads as version 6 of the summary stores them: the fixed image
// WritePayload gives, packed as pairs of a varint count of zero bytes and a
// varint count of bytes that follow as they are, until the image is whole.
// Most fields of an entry are zero, so an endpoint seen once costs some tens
// of bytes instead of its 520.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/summary_runs.h"
#include "core/flat_table.h"

namespace tarv::summary_images {

// A stretch of fewer zeros than this is kept among the literal bytes: each
// pair costs two bytes.
inline constexpr size_t kShortZeros = 3;

inline void AppendPackedImage(std::string& out, std::string_view image) {
  size_t at = 0;
  while (at < image.size()) {
    size_t zeros = 0;
    while (at + zeros < image.size() && image[at + zeros] == 0) ++zeros;
    size_t end = at + zeros;
    for (size_t run = 0; end < image.size() && run < kShortZeros; ++end) run = image[end] == 0 ? run + 1 : 0;
    // The literal stops before the zeros that ended it.
    while (end > at + zeros && image[end - 1] == 0) --end;
    summary_runs::AppendVarint(out, zeros);
    summary_runs::AppendVarint(out, end - at - zeros);
    out.append(image.substr(at + zeros, end - at - zeros));
    at = end;
  }
}

// Fills image (zeroed, of the payload's size) from its packed form; false,
// with the reader failed, when the pairs do not make exactly that size or a
// pair makes no progress.
inline bool ReadPackedImage(ByteReader& reader, char* image, size_t size) {
  size_t at = 0;
  while (at < size && !reader.failed()) {
    const uint64_t zeros = summary_runs::ReadVarint(reader);
    const uint64_t literal = summary_runs::ReadVarint(reader);
    if (zeros + literal == 0 || zeros > size - at || literal > size - at - zeros) break;
    at += zeros;
    const std::string_view bytes = reader.Bytes(literal);
    if (reader.failed()) break;
    std::copy(bytes.begin(), bytes.end(), image + at);
    at += literal;
  }
  if (at != size) reader.MarkFailed();
  return !reader.failed();
}

// Writes the payload packed.
template <typename Payload>
void AppendPackedPayload(std::string& out, const Payload& payload, std::string& scratch) {
  scratch.clear();
  WritePayload(scratch, payload);
  AppendPackedImage(out, scratch);
}

// Reads a packed payload.
template <typename Payload>
void ReadPackedPayload(ByteReader& reader, Payload& payload) {
  thread_local std::string image;
  image.assign(StoredPayloadBytes<Payload>(), '\0');
  if (!ReadPackedImage(reader, image.data(), image.size())) return;
  ByteReader from(image);
  ReadPayload(from, payload);
  if (from.failed()) reader.MarkFailed();
}

}  // namespace tarv::summary_images
