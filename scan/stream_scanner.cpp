#include "scan/stream_scanner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "logs/compressed/zip_entry_stream.h"
#include "logs/formats/access_log_detect.h"
#include "logs/formats/json_lines_detect.h"
#include "logs/formats/w3c_fields.h"
#include "logs/lines/line_index.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "scan/plain_scanner.h"
#include "scan/stream_rooms.h"

namespace tarv {
namespace {

// Behind the output room the decoder may write up to 8 bytes past its limit,
// the index kernel reads whole 64-byte blocks, and a last line gets its LF.
static_assert(platform::kScanBufferSlack >= 256);

// A room smaller than this would hold little besides the decoder's history.
constexpr uint64_t kLeastStreamRoom = 262144;
constexpr uint64_t kLargestStreamRoom = 1ULL << 30;

uint64_t StreamRoomBytes(const ScanOptions& options) {
  return std::clamp(options.blockSize, kLeastStreamRoom, kLargestStreamRoom);
}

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
  const int32_t threads = ScanThreads(options.threads);
  // A search stays on one thread: it parses only the lines that can match.
  // One parsing thread beside the decoder parses the runs into one analysis,
  // as there is nothing to share out.
  const bool parallel = threads > 2 && options.search == nullptr;
  // The decoder fills one room and one waits; the pieces parsed in parallel
  // hold a few more.
  std::vector<platform::ScanBuffer*> rooms{&room, &spare};
  std::unique_ptr<platform::ScanBuffer[]> moreRooms;
  if (parallel) {
    const size_t more = RoomsForScan(threads - 1) - rooms.size();
    moreRooms = std::make_unique<platform::ScanBuffer[]>(more);
    for (size_t r = 0; r < more; ++r) rooms.push_back(&moreRooms[r]);
  }
  std::vector<FieldsSection> sections;
  uint32_t threadsUsed = 1;
  std::string word;
  {
    // Bytes behind the text are never parsed (the index masks stop at its
    // end), so a room left from an earlier stream needs no clearing.
    InflatePipeline pipeline(inflater, rooms, StreamRoomBytes(options));
    InflatedText text;
    size_t held = 0;
    if (!pipeline.Take(text, held, word)) {
      error = !word.empty() ? word : StreamErrorWord(inflater.error, isZip);
      return false;
    }
    StreamStart start;
    const std::string_view head(reinterpret_cast<const char*>(text.data), text.filled);
    if (head.starts_with(kUtf8Bom)) start.markBytes = kUtf8Bom.size();
    DetectStreamFormat(head.substr(start.markBytes), start.format, sections);
    if (parallel && !text.last) {
      const int32_t parsing =
          ScanRooms(pipeline, text, held, rooms.size(), StreamRoomBytes(options), options, start,
                    threads - 1, out, sections, word);
      if (parsing == 0) {
        error = !word.empty() ? word : StreamErrorWord(inflater.error, isZip);
        return false;
      }
      threadsUsed = static_cast<uint32_t>(parsing) + 1;  // and the decoder
    } else {
      StartStreamAnalysis(options, out);
      auto state = std::make_unique<ParseState>(IndexKernelForLevel(options.simdLevel));
      LineFormat format = start.format;
      // The decoder's thread ran beside this one, when more were asked for.
      if (!text.last && threads > 1) threadsUsed = 2;
      while (true) {
        ParseRun(*state, text, start.markBytes, format, out, sections);
        if (text.last) break;
        if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
          error = "stopped";
          return false;
        }
        pipeline.GiveBack(held);
        if (!pipeline.Take(text, held, word)) {
          error = !word.empty() ? word : StreamErrorWord(inflater.error, isZip);
          return false;
        }
      }
    }
  }
  const bool truncated = inflater.error == "truncated";
  if (truncated && out.linesRead == 0) {
    error = StreamErrorWord(inflater.error, isZip);
    return false;
  }
  FinishAnalysis(out);
  stats = ScanStats{};
  stats.truncated = truncated ? 1 : 0;
  stats.bytes = inflater.bytesRead;
  stats.bytesRead = inflater.bytesRead;
  stats.unpackedBytes = inflater.totalBytesOut;
  stats.threads = threadsUsed;
  stats.simdLevel = options.simdLevel;
  stats.sections = std::move(sections);
  if (options.search != nullptr) stats.searchChunks.push_back({0, inflater.totalBytesOut, out.searchMatches, 0});
  stats.seconds = platform::MonotonicSeconds() - started;
  return true;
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

bool ScanZipHttpErr(const SourceFile& file, const TimeWindow& window, HttpErrStats& stats, std::string& error) {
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
  return ScanHttpErr(read, window, stats, error);
}

}  // namespace tarv
