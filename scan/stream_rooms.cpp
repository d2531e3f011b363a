#include "scan/stream_rooms.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

#include "logs/formats/w3c_fields.h"
#include "logs/lines/block_parser.h"
#include "logs/lines/line_index.h"
#include "scan/ordered_parts.h"
#include "scan/partition_adds.h"
#include "scan/search_page.h"
#include "scan/sources.h"
#include "scan/split_analyses.h"

namespace tarv {
namespace {

constexpr uint64_t kNoRun = ~uint64_t{0};

bool IsW3c(const LineFormat& format) { return !format.ncsa && !format.json && !format.custom; }

// Where the lines of a run start: behind a byte-order mark at the stream's
// start.
uint64_t FirstLineOf(const InflatedText& text, uint64_t markBytes) {
  return text.base == 0 ? std::max(text.begin, markBytes) : text.begin;
}

// Lines longer than a room, skipped by the decoder, count as bad lines where
// they stood, as in a plain file.
void CountDroppedLines(Analysis& analysis, uint64_t dropped) {
  analysis.linesRead += dropped;
  analysis.lines += dropped;
  analysis.badLines += dropped;
}

// A piece is a stretch of whole lines of one run, about this share of a room:
// its records, not the run's, are what a parse holds until every partition
// has added them, so memory stays at the pieces in flight.
constexpr uint64_t kPiecesPerRoom = 64;
constexpr uint64_t kLargestPiece = 262144;
constexpr uint64_t kSmallestPiece = 4096;

// Pieces in flight: parsed ahead of the slowest thread's adding, enough that
// a thread the system holds back for a few milliseconds does not stall the
// others (at two a thread the scan took 15% longer on a busy machine).
size_t PieceSlots(size_t threads) { return threads * 6 + 2; }

// One piece of a run, as the thread that took the run cut it: its lines, the
// format in force at its start and the lines of the stream before it.
struct Piece {
  uint64_t run = kNoRun;
  const uint8_t* data = nullptr;
  uint64_t base = 0;  // the stream offset of data[0]
  uint64_t from = 0;
  uint64_t to = 0;
  LineFormat startFormat;
  uint64_t lineBase = 0;
  uint64_t droppedLines = 0;  // before its first line
  uint64_t lines = 0;         // the LFs in [from, to)
};

// One piece in flight: parsed into records, with the requests for their
// keyed state by the partition that owns each key, kept until every partition
// has added its share.
struct PieceSlot {
  uint64_t piece = kNoRun;
  Piece cut;
  bool parsed = false;
  size_t added = 0;
  ParsedPart part;
};

// A run's room goes back to the decoder once every partition has added every
// piece of it.
struct RunRoom {
  size_t room = 0;
  uint64_t piecesLeft = 0;
};

// The shared state of the threads that analyse one stream. Runs are taken in
// stream order, one thread at a time: the taker cuts the run into pieces and
// works out the format in force and the line count before each (both go from
// one piece to the next). Any thread parses the next piece and adds all but
// its keyed state, and adds a partition's keyed state of that partition's next
// parsed piece, its own partition's first. Each partition adds the pieces in
// stream order: each client's, endpoint's and sample key's state is built in
// one place, as one pass builds it.
class RoomScan {
 public:
  RoomScan(InflatePipeline& pipeline, const InflatedText& first, size_t firstRoom, const ScanOptions& options,
           const StreamStart& start, size_t rooms, uint64_t roomBytes, size_t threads)
      : pipeline_(pipeline),
        options_(options),
        countLineEnds_(LineEndCounterForLevel(options.simdLevel)),
        markBytes_(start.markBytes),
        w3c_(IsW3c(start.format)),
        pieceBytes_(std::clamp(roomBytes / kPiecesPerRoom, kSmallestPiece, kLargestPiece)),
        roomCount_(rooms),
        runRooms_(std::make_unique<RunRoom[]>(rooms)),
        slotCount_(PieceSlots(threads)),
        slots_(std::make_unique<PieceSlot[]>(slotCount_)),
        adds_(PartitionAdds::PartitionsFor(threads), threads),
        analyses_(threads, adds_.partitions()),
        built_(static_cast<std::ptrdiff_t>(threads)),
        inForce_(start.format),
        first_(first),
        firstRoom_(firstRoom) {}

  // Takes runs and parses and adds their pieces until the stream ends or
  // fails. Never throws.
  void Work(size_t thread) {
    const auto start = [this](Analysis& analysis) { StartStreamAnalysis(options_, analysis); };
    if (!analyses_.Build(thread, start, start)) Fail(0, "cannotRead");
    // No thread adds to a partition before every owner is built.
    built_.arrive_and_wait();
    uint64_t run = kNoRun;
    try {
      auto state = std::make_unique<ParseState>(IndexKernelForLevel(options_.simdLevel));
      std::unique_ptr<Analysis> counts = PartCounts(options_);
      std::vector<Piece> cut;
      auto parsed = [this](uint64_t next) {
        const PieceSlot& slot = SlotOf(next);
        return next < handedOut_ && slot.piece == next && slot.parsed;
      };
      std::unique_lock<std::mutex> lock(lock_);
      while (!failed_ && !(ended_ && adds_.Slowest() == pieces_.size() + handedOut_)) {
        const size_t own = adds_.TakeOwn(thread, parsed);
        if (own != PartitionAdds::kNone) {
          Add(own, lock, parsed);
          continue;
        }
        // Else the next run, when the decoder has one ready (a thread never
        // waits for the decoder: the rooms it waits for may be held by pieces
        // still to be added).
        if (!ended_ && !taking_) {
          InflatedText text;
          size_t room = firstRoom_;
          std::string word;
          const InflatePipeline::TryResult got =
              taken_ == 0 ? InflatePipeline::TryResult::kTaken : pipeline_.TryTake(text, room, word);
          if (taken_ == 0) text = first_;
          if (got == InflatePipeline::TryResult::kFailed) {
            const uint64_t failedRun = taken_;
            lock.unlock();
            Fail(failedRun, word);
            break;
          }
          if (got == InflatePipeline::TryResult::kTaken) {
            run = taken_++;
            taking_ = true;
            lock.unlock();
            Cut(run, text, cut);
            lock.lock();
            runRooms_[run % roomCount_] = {room, cut.size()};
            for (Piece& piece : cut) pieces_.push_back(std::move(piece));
            ended_ = text.last;
            taking_ = false;
            changed_.notify_all();
            continue;
          }
        }
        // The next piece, once the piece as many slots before has left its slot.
        if (!pieces_.empty() && SlotOf(handedOut_).piece == kNoRun) {
          PieceSlot& parsing = SlotOf(handedOut_);
          parsing.piece = handedOut_++;
          parsing.cut = std::move(pieces_.front());
          pieces_.pop_front();
          parsing.parsed = false;
          parsing.added = 0;
          run = parsing.cut.run;
          lock.unlock();
          Parse(parsing, *state, *counts, analyses_.Rest(thread));
          lock.lock();
          parsing.parsed = true;
          changed_.notify_all();
          continue;
        }
        // Another thread's partition only when there is nothing else to do:
        // its tables move to this core's caches and back.
        const size_t other = adds_.Take(thread, parsed);
        if (other != PartitionAdds::kNone) {
          Add(other, lock, parsed);
          continue;
        }
        changed_.wait(lock);
      }
    } catch (const std::bad_alloc&) {
      Fail(run, kOutOfMemory);
    } catch (...) {
      Fail(run, "cannotRead");
    }
  }

  // Adds a partition's records of its next parsed piece. Called under the
  // lock, with the partition taken.
  template <typename Parsed>
  void Add(size_t partition, std::unique_lock<std::mutex>& lock, Parsed& parsed) {
    PieceSlot& slot = SlotOf(adds_.NextBlock(partition));
    lock.unlock();
    AddOwnedRecords(analyses_.Owner(partition), slot.part.sink, static_cast<uint8_t>(partition));
    lock.lock();
    adds_.Done(partition);
    if (++slot.added == analyses_.Owners()) Account(slot);
    if (parsed(adds_.NextBlock(partition))) changed_.notify_all();
  }

  // A run is ready, or the stream failed: waiting threads look again.
  void Wake() {
    std::lock_guard<std::mutex> guard(lock_);
    changed_.notify_all();
  }

  // Ends the work of every thread: missing ones could not start.
  void Abandon(size_t missing) {
    Fail(0, "cannotRead");
    built_.count_down(static_cast<std::ptrdiff_t>(missing));
  }

  // The threads' analyses merged into out, with the stream's counts and sections;
  // false with the failure of the earliest run that failed.
  bool Finish(Analysis& out, std::vector<FieldsSection>& sections, std::string& error) {
    // The pieces' records are done with: the merged tables are built in their room.
    slots_.reset();
    if (failed_ || !ended_) {
      error = failed_ ? error_ : "cannotRead";
      return false;
    }
    analyses_.MergeInto(out);
    ordered_.Finish(out, sections);
    DropUnusedLineTexts(out);
    return true;
  }

 private:
  PieceSlot& SlotOf(uint64_t piece) { return slots_[piece % slotCount_]; }

  // Cuts a run into pieces of whole lines, each with the format in force and
  // the lines of the stream before it; the last line of a stream without a LF
  // is given one and a piece of its own. Only the taking thread calls it.
  void Cut(uint64_t run, const InflatedText& text, std::vector<Piece>& cut) {
    cut.clear();
    uint64_t dropped = text.droppedLines;
    auto add = [&](uint64_t from, uint64_t to) {
      Piece& piece = cut.emplace_back();
      piece.run = run;
      piece.data = text.data;
      piece.base = text.base;
      piece.from = from;
      piece.to = to;
      piece.startFormat = inForce_;
      piece.lineBase = nextLineBase_;
      piece.droppedLines = std::exchange(dropped, 0);
      piece.lines = countLineEnds_(reinterpret_cast<const char*>(text.data) + from, to - from);
      if (w3c_) inForce_ = FormatAfterLines(text.data, from, to, inForce_);
      nextLineBase_ += piece.droppedLines + piece.lines;
    };
    const uint64_t first = FirstLineOf(text, markBytes_);
    for (uint64_t from = first; from < text.end;) {
      uint64_t to = text.end;
      if (text.end - from > pieceBytes_) {
        const void* lf =
            std::memchr(text.data + from + pieceBytes_ - 1, '\n', text.end - from - pieceBytes_ + 1);
        if (lf != nullptr) to = static_cast<uint64_t>(static_cast<const uint8_t*>(lf) - text.data) + 1;
      }
      add(from, to);
      from = to;
    }
    if (text.last) {
      const uint64_t tail = std::max(first, text.end);
      if (tail < text.filled) {
        // Written before any piece is handed out: the parse of the piece
        // before reads whole 64-byte blocks past its end.
        text.data[text.filled] = '\n';
        add(tail, text.filled + 1);
      }
    }
    // A run without a line still holds its room until it is accounted.
    if (cut.empty()) add(text.end, text.end);
  }

  // Parses a piece and adds all but its keyed state.
  void Parse(PieceSlot& slot, ParseState& state, Analysis& counts, Analysis& rest) {
    const Piece& piece = slot.cut;
    // Records carry their line numbers in the stream.
    StartPart(slot.part, state, counts, rest, piece.lineBase, analyses_.Owners());
    CountDroppedLines(counts, piece.droppedLines);
    LineFormat format = piece.startFormat;
    if (piece.from < piece.to) {
      ParseBlock(state, reinterpret_cast<const char*>(piece.data + piece.from), piece.to - piece.from,
                 piece.base + piece.from, kNoEndOffset, format, counts, slot.part.sections);
    }
    EndPart(slot.part, state, counts, piece.lineBase);
  }

  // The stream's totals take a piece once every partition has added it; as
  // every thread adds pieces in order, they take them in stream order. The
  // run's room goes back with its last piece. Called under the lock.
  void Account(PieceSlot& slot) {
    ordered_.Take(slot.part);
    RunRoom& runRoom = runRooms_[slot.cut.run % roomCount_];
    if (--runRoom.piecesLeft == 0) pipeline_.GiveBack(runRoom.room);
    slot.piece = kNoRun;
    changed_.notify_all();
  }

  void Fail(uint64_t run, const std::string& word) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!failed_ || run < failedRun_) {
        failedRun_ = run;
        error_ = word;
      }
      failed_ = true;
    }
    changed_.notify_all();
  }

  InflatePipeline& pipeline_;
  const ScanOptions& options_;
  const LineEndCounter countLineEnds_;  // run by the thread that cuts a run while the others wait
  const uint64_t markBytes_;
  const bool w3c_;
  const uint64_t pieceBytes_;
  const size_t roomCount_;
  std::unique_ptr<RunRoom[]> runRooms_;  // by run, as runs in flight hold the rooms
  const size_t slotCount_;
  std::unique_ptr<PieceSlot[]> slots_;
  PartitionAdds adds_;
  // Built by the threads (Build), before the stream is taken.
  SplitAnalyses analyses_;
  std::latch built_;

  // Only by the thread that takes.
  LineFormat inForce_;
  uint64_t nextLineBase_ = 0;
  const InflatedText first_;
  const size_t firstRoom_;

  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t taken_ = 0;
  bool taking_ = false;
  bool ended_ = false;
  std::deque<Piece> pieces_;  // cut and not yet handed out, in stream order
  uint64_t handedOut_ = 0;    // the pieces handed out to parse
  bool failed_ = false;
  uint64_t failedRun_ = kNoRun;
  std::string error_;
  OrderedParts ordered_;  // the stream's totals, taken from the pieces in stream order
};

}  // namespace

void StartStreamAnalysis(const ScanOptions& options, Analysis& analysis) {
  analysis = Analysis{};
  analysis.skip = options.skip;
  KeepSearchHits(options, 0, analysis);
  analysis.since = options.since;
  analysis.until = options.until;
  analysis.sourceIndex = options.sourceIndex;
  // Stored lines of a stream cannot be read back by offset: keep their text.
  analysis.keepLineText = 1;
}

void ParseRun(ParseState& state, const InflatedText& text, uint64_t markBytes, LineFormat& format,
              Analysis& analysis, std::vector<FieldsSection>& sections) {
  auto parse = [&](uint64_t from, uint64_t to) {
    ParseBlock(state, reinterpret_cast<const char*>(text.data + from), to - from, text.base + from,
               kNoEndOffset, format, analysis, sections);
    FlushRecords(state, analysis);
  };
  CountDroppedLines(analysis, text.droppedLines);
  const uint64_t from = FirstLineOf(text, markBytes);
  if (from < text.end) parse(from, text.end);
  if (!text.last) return;
  // The last line of a stream without a final LF.
  const uint64_t tail = std::max(from, text.end);
  if (tail < text.filled) {
    text.data[text.filled] = '\n';
    parse(tail, text.filled + 1);
  }
}

LineFormat FormatAfterLines(const uint8_t* data, uint64_t from, uint64_t to, const LineFormat& before) {
  const LineFormat* format = &before;
  LineFormat found;
  const char* text = reinterpret_cast<const char*>(data);
  for (uint64_t at = from; at < to;) {
    const void* hash = std::memchr(text + at, '#', to - at);
    if (hash == nullptr) break;
    const uint64_t start = static_cast<uint64_t>(static_cast<const char*>(hash) - text);
    if (start != from && text[start - 1] != '\n') {
      at = start + 1;
      continue;
    }
    // Whole lines: the comment ends with a LF before `to`.
    const void* lf = std::memchr(text + start, '\n', to - start);
    const uint64_t end = lf != nullptr ? static_cast<uint64_t>(static_cast<const char*>(lf) - text) : to;
    const std::string_view line(text + start, end - start);
    if (IsFieldsDirective(line)) {
      found = ParseFieldsDirective(line);
      format = &found;
    }
    at = end + 1;
  }
  return *format;
}

size_t RoomsForScan(int32_t threads) {
  // A run fills its room and is cut into about kPiecesPerRoom pieces or more,
  // so the pieces in flight span about this many runs, one more where they
  // straddle a border. Fewer rooms would only hold the decoder back until
  // pieces are done.
  const size_t pieces = PieceSlots(static_cast<size_t>(std::max(threads, 1)));
  const size_t spanned = (pieces + kPiecesPerRoom - 1) / kPiecesPerRoom + 1;
  return 2 + spanned;
}

int32_t ScanRooms(InflatePipeline& pipeline, const InflatedText& first, size_t firstRoom, size_t rooms,
                  uint64_t roomBytes, const ScanOptions& options, const StreamStart& start, int32_t threads,
                  Analysis& out, std::vector<FieldsSection>& sections, std::string& error) {
  RoomScan scan(pipeline, first, firstRoom, options, start, rooms, roomBytes, static_cast<size_t>(threads));
  pipeline.SetReadyHook([&scan] { scan.Wake(); });
  {
    std::vector<std::jthread> started;
    try {
      started.reserve(static_cast<size_t>(threads) - 1);
      for (size_t t = 1; t < static_cast<size_t>(threads); ++t)
        started.emplace_back([&scan, t] { scan.Work(t); });
    } catch (...) {
      // Every partition needs its thread: the stream fails, the others end.
      scan.Abandon(static_cast<size_t>(threads) - 1 - started.size());
    }
    scan.Work(0);
  }
  pipeline.SetReadyHook(nullptr);
  return scan.Finish(out, sections, error) ? threads : 0;
}

}  // namespace tarv
