#pragma once

// Table payloads as version 6 of the summary stores them: the fixed image
// WritePayload gives, taken as little-endian 32-bit words and written as
// packed runs of its non-zero words. Most fields of an entry are zero or
// small, so an endpoint seen once costs some tens of bytes instead of its 520.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "analysis/payloads.h"
#include "analysis/summary_runs.h"
#include "core/flat_table.h"

namespace tarv::summary_images {

// From version 7 on, a client's last and current minutes are stored as the
// minutes after its first, plus one: a client of a few requests then costs
// one byte for each instead of four, and its words stay one run. The words of
// the image: first minute 6, last 7, current 9; all sums wrap, so any value
// reads back.
inline constexpr size_t kClientFirstMinuteWord = 6;
inline constexpr size_t kClientLaterMinuteWords[] = {7, 9};

template <typename Payload>
void RelateMinutes(std::vector<uint32_t>& words, bool writing) {
  if constexpr (std::is_same_v<Payload, ClientStats>) {
    for (size_t w : kClientLaterMinuteWords) {
      words[w] = writing ? words[w] - words[kClientFirstMinuteWord] + 1 : words[w] + words[kClientFirstMinuteWord] - 1;
    }
  }
}

// Writes the payload packed; scratch is the caller's, reused between entries.
template <typename Payload>
void AppendPackedPayload(std::string& out, const Payload& payload, std::string& scratch) {
  scratch.clear();
  WritePayload(scratch, payload);
  thread_local std::vector<uint32_t> wordsKept;
  std::vector<uint32_t>& words = wordsKept;
  words.resize(scratch.size() / 4);
  for (size_t w = 0; w < words.size(); ++w) words[w] = summary_runs::LoadLittleEndian<uint32_t>(scratch.data() + 4 * w);
  RelateMinutes<Payload>(words, true);
  summary_runs::AppendPackedRuns<uint32_t>(out, words.size(), words.size(), [&words](size_t) { return words.data(); });
}

// Room for the largest payload image, an endpoint's 520 bytes.
inline constexpr size_t kMaxImageBytes = 1024;

// Reads a packed payload: its words fill an image of the payload's size,
// which ReadPayload then reads as ever.
template <typename Payload>
void ReadPackedPayload(ByteReader& reader, Payload& payload, bool relatedMinutes) {
  static const size_t size = std::min<size_t>(StoredPayloadBytes<Payload>(), kMaxImageBytes);
  char image[kMaxImageBytes];
  std::memset(image, 0, size);
  summary_runs::ReadPackedRuns<uint32_t>(reader, size / 4, [&image](size_t w, uint32_t value) {
    StoreLittleEndian(image + 4 * w, value);
  });
  if (reader.failed()) return;
  if constexpr (std::is_same_v<Payload, ClientStats>) {
    if (relatedMinutes) {
      std::vector<uint32_t> words(size / 4);
      for (size_t w = 0; w < words.size(); ++w) words[w] = summary_runs::LoadLittleEndian<uint32_t>(image + 4 * w);
      RelateMinutes<Payload>(words, false);
      for (size_t w = 0; w < words.size(); ++w) StoreLittleEndian(image + 4 * w, words[w]);
    }
  }
  ByteReader from(std::string_view(image, size));
  ReadPayload(from, payload);
  if (from.failed()) reader.MarkFailed();
}

}  // namespace tarv::summary_images
