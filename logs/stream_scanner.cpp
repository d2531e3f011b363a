#include "logs/stream_scanner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "logs/access_log_detect.h"
#include "logs/block_parser.h"
#include "logs/json_lines_detect.h"
#include "logs/line_index.h"
#include "logs/w3c_fields.h"
#include "logs/zip_entry_stream.h"
#include "platform/clock.h"
#include "platform/memory.h"

namespace tarv {
namespace {

// Behind the output room the decoder may write up to 8 bytes past its limit,
// the index kernel reads whole 64-byte blocks, and a last line gets its LF.
static_assert(platform::kScanBufferSlack >= 256);

constexpr uint64_t kHttpErrRoom = 1048576;
constexpr uint64_t kHttpErrSlack = 64;
constexpr uint64_t kHttpErrMinFree = 65536;

// The decoder's word as this source's error word.
std::string StreamErrorWord(const std::string& decoderWord, bool isZip) {
  if (decoderWord == "truncated") return isZip ? "zipTruncated" : "gzipTruncated";
  // A read that failed is a read error, not damage in the archive.
  if (decoderWord == "cannotRead") return "cannotRead";
  return isZip ? "zipDamaged" : "gzipInvalid";
}

// Text that does not start a W3C header is tried as an access log, then as
// JSON lines; a format found holds for the whole stream.
void DetectStreamFormat(std::string_view text, LineFormat& format, std::vector<FieldsSection>& sections) {
  if (!text.empty() && text.front() == '#') return;
  LineFormat found;
  if (!DetectAccessLog(text, found) && !DetectJsonLines(text, found)) return;
  format = found;
  FieldsSection section;
  section.format = std::move(found);
  sections.push_back(std::move(section));
}

}  // namespace

bool ScanStream(Inflater& inflater, bool isZip, const ScanOptions& options, Analysis& out, ScanStats& stats,
                std::string& error) {
  platform::ScanBuffer room;
  return ScanStream(inflater, isZip, options, out, stats, error, room);
}

bool ScanStream(Inflater& inflater, bool isZip, const ScanOptions& options, Analysis& out, ScanStats& stats,
                std::string& error, platform::ScanBuffer& room) {
  platform::ScanBuffer spare;
  return ScanStream(inflater, isZip, options, out, stats, error, room, spare);
}

bool ScanStream(Inflater& inflater, bool isZip, const ScanOptions& options, Analysis& out, ScanStats& stats,
                std::string& error, platform::ScanBuffer& room, platform::ScanBuffer& spare) {
  double started = platform::MonotonicSeconds();
  out = Analysis{};
  out.skip = options.skip;
  out.search = options.search;
  out.searchLimit = options.searchLimit;
  out.since = options.since;
  out.until = options.until;
  out.sourceIndex = options.sourceIndex;
  // Stored lines of a stream cannot be read back by offset: keep their text.
  out.keepLineText = 1;
  auto state = std::make_unique<ParseState>(IndexKernelForLevel(options.simdLevel));
  LineFormat format;
  std::vector<FieldsSection> sections;

  // Bytes behind the text are never parsed (the index masks stop at its end),
  // so a room left from an earlier stream needs no clearing.
  InflatePipeline pipeline(inflater, room, spare);
  InflatedText text;
  auto parse = [&](uint64_t from, uint64_t to) {
    ParseBlock(*state, reinterpret_cast<const char*>(text.data + from), to - from, text.base + from,
               kNoEndOffset, format, out, sections);
    FlushRecords(*state, out);
  };
  bool detected = false;
  uint64_t markBytes = 0;  // a byte-order mark at the start of the stream
  std::string word;
  while (pipeline.Next(text, word)) {
    if (!detected && text.filled > 0) {
      detected = true;
      const std::string_view head(reinterpret_cast<const char*>(text.data), text.filled);
      if (head.starts_with(kUtf8Bom)) markBytes = kUtf8Bom.size();
      DetectStreamFormat(head.substr(markBytes), format, sections);
    }
    const uint64_t from = text.base == 0 ? std::max(text.begin, markBytes) : text.begin;
    if (from < text.end) parse(from, text.end);
    if (!text.last) continue;
    // The last line of a stream without a final LF.
    const uint64_t tail = std::max(from, text.end);
    if (tail < text.filled) {
      text.data[text.filled] = '\n';
      parse(tail, text.filled + 1);
    }
    FinishAnalysis(out);
    stats = ScanStats{};
    stats.bytes = inflater.bytesRead;
    stats.bytesRead = inflater.bytesRead;
    stats.unpackedBytes = inflater.totalBytesOut;
    stats.threads = 1;
    stats.simdLevel = options.simdLevel;
    stats.sections = std::move(sections);
    stats.seconds = platform::MonotonicSeconds() - started;
    return true;
  }
  error = !word.empty() ? word : StreamErrorWord(inflater.error, isZip);
  return false;
}

bool OpenZipStream(const SourceFile& file, Inflater& inflater, std::string& error) {
  ZipEntry entry;
  entry.name = file.entryName;
  entry.flags = file.zipFlags;
  entry.method = file.zipMethod;
  entry.compressedSize = file.compressedSize;
  entry.uncompressedSize = file.uncompressedSize;
  entry.localHeaderOffset = file.localHeaderOffset;
  entry.modified = file.entryTime;
  return StartZipEntryStream(file.zipPath, entry, inflater, error);
}

bool ScanZipHttpErr(const SourceFile& file, HttpErrStats& stats, std::string& error) {
  Inflater inflater;
  if (!OpenZipStream(file, inflater, error)) return false;
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kHttpErrRoom + kHttpErrSlack);
  uint8_t* data = buffer.get();
  uint64_t filled = 0;  // bytes decoded into the buffer
  uint64_t handed = 0;  // of those, bytes handed out
  bool ended = false;
  HttpErrRead read = [&](char* target, uint64_t capacity, uint64_t& got) {
    got = 0;
    while (handed == filled && !ended) {
      if (kHttpErrRoom - filled < kHttpErrMinFree) {
        // Keep the decoder's history, drop what was handed out before it.
        uint64_t keep = std::min(filled, kStreamHistory);
        std::memmove(data, data + filled - keep, keep);
        filled = keep;
        handed = keep;
      }
      int result = Inflate(inflater, data, filled, kHttpErrRoom);
      if (result == kInflateFailed) {
        error = StreamErrorWord(inflater.error, true);
        return false;
      }
      ended = result == kInflateEnded;
    }
    uint64_t count = std::min(capacity, filled - handed);
    std::memcpy(target, data + handed, count);
    handed += count;
    got = count;
    return true;
  };
  return ScanHttpErr(read, stats, error);
}

}  // namespace tarv
