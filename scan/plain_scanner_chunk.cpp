#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "logs/formats/w3c_fields.h"
#include "logs/lines/block_parser.h"
#include "logs/lines/line_index.h"
#include "platform/files/files.h"
#include "platform/memory.h"
#include "scan/plain_scanner.h"
#include "scan/search_page.h"

namespace tarv {
namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kCarryPadding = 64;          // zeros behind a carried line, for the index kernel
constexpr uint64_t kLargestBlock = 1ULL << 30;  // keeps the rounding and the mapping sane
constexpr uint64_t kTailRead = 65536;           // first read past the chunk's end, doubled as needed

constexpr const char* kCannotRead = "cannot read file";
constexpr const char* kStopped = "stopped";

uint64_t RoundUpToPage(uint64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

uint64_t BlockBytes(uint64_t requested) {
  uint64_t block = RoundUpToPage(requested < kLargestBlock ? requested : kLargestBlock);
  return block == 0 ? kPage : block;
}

void Fail(ChunkResult& result, const char* error) {
  result.ok = 0;
  result.error = error;
}

// The reading and parsing of one chunk; returns early on failure with the
// result marked.
class ChunkScan {
 public:
  ChunkScan(const ScanOptions& options, uint64_t to, ChunkResult& result)
      : options_(options), to_(to), result_(result), format_(result.startFormat) {}

  void Run(const std::string& path, uint64_t from) {
    Analysis& analysis = result_.analysis;
    analysis.skip = options_.skip;
    KeepSearchHits(options_, from, analysis);
    analysis.since = options_.since;
    analysis.until = options_.until;
    analysis.sourceIndex = options_.sourceIndex;

    platform::InputFile file;
    if (!file.Open(path, options_.unbuffered != 0)) return Fail(result_, kCannotRead);
    file.AdviseSequential();
    // A chunk starts with the first line that begins after the first LF at or
    // after from - 1, so a border on a line start keeps that line.
    const uint64_t start = from > 0 ? from - 1 : 0;
    uint64_t readPos = start / kPage * kPage;  // aligned, as unbuffered reads need
    uint64_t skip = start - readPos;
    bool needLineStart = from > 0;

    // Reads stop at the chunk's end; past it only the rest of its last line
    // is wanted, read in pieces that grow from kTailRead. The buffer is no
    // larger than the range needs.
    const uint64_t block =
        std::min(BlockBytes(options_.blockSize), std::max(RoundUpToPage(to_ - readPos), kTailRead));
    platform::ScanBuffer buffer;
    if (!buffer.Allocate(block)) return Fail(result_, kCannotRead);
    state_ = std::make_unique<ParseState>(IndexKernelForLevel(options_.simdLevel));
    char* data = buffer.data();
    uint64_t tailRead = kTailRead;

    while (true) {
      if (Stopped()) return Fail(result_, kStopped);
      uint64_t want = block;
      if (readPos < to_) {
        want = std::min(block, RoundUpToPage(to_ - readPos));
      } else {
        want = std::min(block, tailRead);
        // Doubling up to the block, never on to an overflow to zero, which
        // would end the read inside the line.
        tailRead = std::min(tailRead * 2, block);
      }
      int64_t read = file.ReadAt(readPos, data, want);
      if (read < 0) return Fail(result_, kCannotRead);
      const uint64_t got = static_cast<uint64_t>(read);
      const uint64_t blockStart = readPos;
      result_.bytesRead += got;
      readPos += got;
      const bool fileEnd = got < want;
      // The file ended inside the range: it shrank since its size was taken.
      if (fileEnd && readPos < to_) return Fail(result_, kCannotRead);
      if (got == 0) break;
      if (options_.readOnly) {
        if (fileEnd || readPos >= to_) break;
        continue;
      }

      uint64_t pos = skip;
      skip = 0;
      if (blockStart == 0 && from == 0 && std::string_view(data, got).starts_with(kUtf8Bom)) {
        pos = kUtf8Bom.size();
      }
      if (dropping_) {
        // The rest of a line too long to carry.
        const char* lf = Find(data + pos, got - pos);
        if (lf == nullptr) {
          if (fileEnd) break;
          continue;
        }
        pos = static_cast<uint64_t>(lf - data) + 1;
        dropping_ = false;
      }
      if (needLineStart) {
        const char* lf = Find(data + pos, got - pos);
        if (lf == nullptr) {
          if (fileEnd || readPos >= to_) break;
          continue;
        }
        pos = static_cast<uint64_t>(lf - data) + 1;
        needLineStart = false;
      }
      if (!carry_.empty()) {
        const char* lf = Find(data + pos, got - pos);
        if (lf == nullptr) {
          if (!Carry(data + pos, got - pos)) DropLine(true);
          if (fileEnd) break;
          continue;
        }
        const uint64_t lineEnd = static_cast<uint64_t>(lf - data) + 1;
        if (Carry(data + pos, lineEnd - 1 - pos)) {
          carry_.push_back('\n');
          if (ParseCarry()) return;
        } else {
          DropLine(false);
        }
        pos = lineEnd;
      }
      const uint64_t lastEnd = LastLineEnd(data, pos, got);
      if (ParseLines(data, pos, lastEnd, blockStart)) return;
      if (lastEnd < got) {
        carryOffset_ = blockStart + lastEnd;
        if (carryOffset_ >= to_) return;
        if (!Carry(data + lastEnd, got - lastEnd)) DropLine(true);
      }
      if (fileEnd) break;
    }
    // The last line of a file without a final LF.
    if (!carry_.empty()) {
      carry_.push_back('\n');
      ParseCarry();
    }
  }

 private:
  bool Stopped() const { return options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed); }

  static const char* Find(const char* from, uint64_t length) {
    return static_cast<const char*>(std::memchr(from, '\n', length));
  }

  // Just after the last LF in data[pos, got), or pos when there is none.
  static uint64_t LastLineEnd(const char* data, uint64_t pos, uint64_t got) {
    for (uint64_t i = got; i > pos; --i) {
      if (data[i - 1] == '\n') return i;
    }
    return pos;
  }

  bool Carry(const char* bytes, uint64_t length) {
    if (carry_.size() + length > kMaxCarriedLine) return false;
    carry_.append(bytes, length);
    return true;
  }

  // A line too long to carry (a run of NUL bytes that a crash left in a
  // preallocated log, say) is one bad line; reading goes on after its line
  // end, which is still to come when `unfinished`.
  void DropLine(bool unfinished) {
    carry_.clear();
    dropping_ = unfinished;
    Analysis& analysis = result_.analysis;
    ++analysis.linesRead;
    ++analysis.lines;
    ++analysis.badLines;
  }

  bool Parse(const char* bytes, uint64_t length, uint64_t offset) {
    bool reached =
        ParseBlock(*state_, bytes, length, offset, to_, format_, result_.analysis, result_.sections);
    FlushRecords(*state_, result_.analysis);
    return reached;
  }

  // The whole lines data[pos, end) of the block read at blockStart; true when
  // the chunk ended there: at its end, or failed by a stop.
  bool ParseLines(const char* data, uint64_t pos, uint64_t end, uint64_t blockStart) {
    if (pos == end) return false;
    bool stopped = false;
    const bool reached = ParseBlockUnlessStopped(*state_, data + pos, end - pos, blockStart + pos, to_, format_,
                                                 result_.analysis, result_.sections, options_.stop, stopped);
    FlushRecords(*state_, result_.analysis);
    if (stopped) Fail(result_, kStopped);
    return reached || stopped;
  }

  bool ParseCarry() {
    const uint64_t length = carry_.size();
    carry_.append(kCarryPadding, '\0');
    bool reached = Parse(carry_.data(), length, carryOffset_);
    carry_.clear();
    return reached;
  }

  const ScanOptions& options_;
  const uint64_t to_;
  ChunkResult& result_;
  LineFormat format_;
  std::unique_ptr<ParseState> state_;
  std::string carry_;  // a line that crosses a block border, from carryOffset_
  uint64_t carryOffset_ = 0;
  bool dropping_ = false;  // inside a line too long to carry
};

}  // namespace

void ScanChunk(const std::string& path, const ScanOptions& options, uint64_t from, uint64_t to,
               const LineFormat& startFormat, ChunkResult& result) {
  try {
    result.startFormat = startFormat;
    ChunkScan(options, to, result).Run(path, from);
  } catch (...) {
    // Memory or a table running full: the file fails, the thread goes on.
    Fail(result, kCannotRead);
  }
}

}  // namespace tarv
