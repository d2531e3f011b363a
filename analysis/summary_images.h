#pragma once

// Table payloads as version 6 of the summary stores them: the fixed image
// WritePayload gives, taken as little-endian 32-bit words and written as
// packed runs of its non-zero words. Most fields of an entry are zero or
// small, so an endpoint seen once costs some tens of bytes instead of its 520.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/summary_runs.h"
#include "core/flat_table.h"

namespace tarv::summary_images {

// Writes the payload packed; scratch is the caller's, reused between entries.
template <typename Payload>
void AppendPackedPayload(std::string& out, const Payload& payload, std::string& scratch) {
  scratch.clear();
  WritePayload(scratch, payload);
  thread_local std::vector<uint32_t> words;
  words.resize(scratch.size() / 4);
  for (size_t w = 0; w < words.size(); ++w) words[w] = summary_runs::LoadLittleEndian<uint32_t>(scratch.data() + 4 * w);
  summary_runs::AppendPackedRuns<uint32_t>(out, words.size(), words.size(), [](size_t) { return words.data(); });
}

// Reads a packed payload: its words fill an image of the payload's size,
// which ReadPayload then reads as ever.
template <typename Payload>
void ReadPackedPayload(ByteReader& reader, Payload& payload) {
  thread_local std::vector<uint32_t> words;
  words.assign(StoredPayloadBytes<Payload>() / 4, 0);
  summary_runs::ReadPackedRuns<uint32_t>(reader, words.size(), [](size_t w, uint32_t value) { words[w] = value; });
  if (reader.failed()) return;
  thread_local std::string image;
  image.clear();
  for (uint32_t word : words) AppendU32(image, word);
  ByteReader from(image);
  ReadPayload(from, payload);
  if (from.failed()) reader.MarkFailed();
}

}  // namespace tarv::summary_images
