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

const uint8_t* LastLineFeed(const uint8_t* begin, const uint8_t* end) {
  for (const uint8_t* p = end; p != begin; --p) {
    if (p[-1] == '\n') return p - 1;
  }
  return nullptr;
}

}  // namespace

bool ScanStream(Inflater& inflater, bool isZip, const ScanOptions& options, Analysis& out, ScanStats& stats,
                std::string& error) {
  platform::ScanBuffer room;
  return ScanStream(inflater, isZip, options, out, stats, error, room);
}

bool ScanStream(Inflater& inflater, bool isZip, const ScanOptions& options, Analysis& out, ScanStats& stats,
                std::string& error, platform::ScanBuffer& room) {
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
  if (room.size() != kStreamRoom && !room.Allocate(kStreamRoom)) {
    error = "cannotRead";
    return false;
  }
  uint8_t* data = reinterpret_cast<uint8_t*>(room.data());
  uint64_t filled = 0;  // bytes held
  uint64_t pos = 0;     // start of the unparsed text
  uint64_t base = 0;    // stream offset of data[0]
  bool detected = false;

  auto parse = [&](uint64_t from, uint64_t to) {
    ParseBlock(*state, reinterpret_cast<const char*>(data + from), to - from, base + from, kNoEndOffset,
               format, out, sections);
    FlushRecords(*state, out);
  };

  int result = Inflate(inflater, data, filled, kStreamRoom);
  while (result != kInflateFailed) {
    if (!detected && filled > pos) {
      detected = true;
      if (std::string_view(reinterpret_cast<const char*>(data), filled).starts_with(kUtf8Bom)) {
        pos = kUtf8Bom.size();
      }
      DetectStreamFormat(std::string_view(reinterpret_cast<const char*>(data + pos), filled - pos), format,
                         sections);
    }
    if (pos < filled) {
      if (const uint8_t* lf = LastLineFeed(data + pos, data + filled)) {
        uint64_t end = static_cast<uint64_t>(lf - data) + 1;
        parse(pos, end);
        pos = end;
      }
    }
    if (result == kInflateEnded) {
      if (pos < filled) {
        data[filled] = '\n';
        parse(pos, filled + 1);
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
    uint64_t drop = std::min(pos, filled > kStreamHistory ? filled - kStreamHistory : 0);
    if (drop == 0) {
      // The whole buffer is one unfinished line.
      error = "lineTooLong";
      return false;
    }
    std::memmove(data, data + drop, filled - drop);
    base += drop;
    filled -= drop;
    pos -= drop;
    result = Inflate(inflater, data, filled, kStreamRoom);
  }
  error = StreamErrorWord(inflater.error, isZip);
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
