#include "logs/stream_rooms.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "logs/block_parser.h"
#include "logs/line_index.h"
#include "logs/ordered_parts.h"
#include "logs/partition_adds.h"
#include "logs/w3c_fields.h"

namespace tarv {
namespace {

constexpr uint64_t kNoRun = ~uint64_t{0};

bool IsW3c(const LineFormat& format) { return !format.ncsa && !format.json && !format.custom; }

// Where the lines of a run start: behind a byte-order mark at the stream's
// start.
uint64_t FirstLineOf(const InflatedText& text, uint64_t markBytes) {
  return text.base == 0 ? std::max(text.begin, markBytes) : text.begin;
}

// One run in flight: parsed into records, with the requests for their keyed
// state by the partition that owns each key, which stay in the run's room
// until every partition has added its share.
struct RunSlot {
  uint64_t run = kNoRun;
  InflatedText text;
  size_t room = 0;
  LineFormat startFormat;
  uint64_t lineBase = 0;  // lines of the stream before the run
  bool parsed = false;
  size_t added = 0;
  ParsedPart part;
};

// The shared state of the threads that analyse one stream. Each thread adds
// a partition's keyed state of that partition's next parsed run (a partition
// adds the runs in stream order: each client's, endpoint's and sample key's
// state is built in one place, as one pass builds it), else takes the next
// run (runs are taken in stream order, one thread at a time, and the format
// in force goes from one run to the next), parses it and adds all but its
// keyed state. A run's room goes back to the decoder once every partition has
// added it, so memory stays bounded by the rooms.
class RoomScan {
 public:
  RoomScan(InflatePipeline& pipeline, const InflatedText& first, size_t firstRoom, const ScanOptions& options,
           const StreamStart& start, size_t rooms, size_t threads)
      : pipeline_(pipeline),
        options_(options),
        markBytes_(start.markBytes),
        w3c_(IsW3c(start.format)),
        slotCount_(rooms),
        slots_(std::make_unique<RunSlot[]>(rooms)),
        adds_(PartitionAdds::PartitionsFor(threads), threads),
        parts_(adds_.partitions()),
        rests_(threads),
        inForce_(start.format),
        first_(first),
        firstRoom_(firstRoom) {
    for (Analysis& part : parts_) {
      StartStreamAnalysis(options, part);
      SplitOwner(part, parts_.size());
    }
    for (Analysis& rest : rests_) {
      StartStreamAnalysis(options, rest);
      SplitRest(rest);
    }
  }

  // Takes, parses and adds runs until the stream ends or fails. Never throws.
  void Work(size_t thread) {
    uint64_t run = kNoRun;
    try {
      auto state = std::make_unique<ParseState>(IndexKernelForLevel(options_.simdLevel));
      std::unique_ptr<Analysis> counts = PartCounts(options_);
      auto parsed = [this](uint64_t next) {
        const RunSlot& slot = SlotOf(next);
        return next < taken_ && slot.run == next && slot.parsed;
      };
      std::unique_lock<std::mutex> lock(lock_);
      while (!failed_ && !(ended_ && adds_.Slowest() == taken_)) {
        const size_t partition = adds_.Take(thread, parsed);
        if (partition != PartitionAdds::kNone) {
          RunSlot& slot = SlotOf(adds_.NextBlock(partition));
          lock.unlock();
          AddOwnedRecords(parts_[partition], slot.part.sink, static_cast<uint8_t>(partition));
          lock.lock();
          adds_.Done(partition);
          if (++slot.added == parts_.size()) Account(slot);
          if (parsed(adds_.NextBlock(partition))) changed_.notify_all();
          continue;
        }
        // Else the next run, when the decoder has one ready (a thread never
        // waits for the decoder: the rooms it waits for may be held by runs
        // this thread is still to add).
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
            RunSlot& taken = Take(text, room);
            run = taken.run;
            lock.unlock();
            // The format in force after this run and the lines before the
            // next, which the next one needs before anything else.
            if (!text.last) {
              const uint64_t from = FirstLineOf(text, markBytes_);
              if (w3c_) inForce_ = FormatAfterLines(text.data, from, text.end, inForce_);
              nextLineBase_ += static_cast<uint64_t>(std::count(text.data + from, text.data + text.end, '\n'));
            }
            lock.lock();
            taking_ = false;
            changed_.notify_all();
            lock.unlock();
            Parse(taken, *state, *counts, rests_[thread]);
            lock.lock();
            taken.parsed = true;
            changed_.notify_all();
            continue;
          }
        }
        changed_.wait(lock);
      }
    } catch (...) {
      Fail(run, "cannotRead");  // memory: the stream fails
    }
  }

  // A run is ready, or the stream failed: waiting threads look again.
  void Wake() {
    std::lock_guard<std::mutex> guard(lock_);
    changed_.notify_all();
  }

  // Ends the work of every thread: one could not start.
  void Abandon() { Fail(0, "cannotRead"); }

  // The threads' analyses merged into out, with the stream's counts and sections;
  // false with the failure of the earliest run that failed.
  bool Finish(Analysis& out, std::vector<FieldsSection>& sections, std::string& error) {
    if (failed_ || !ended_) {
      error = failed_ ? error_ : "cannotRead";
      return false;
    }
    MergeSplit(out, rests_, parts_);
    ordered_.Finish(out, sections);
    DropUnusedLineTexts(out);
    return true;
  }

 private:
  RunSlot& SlotOf(uint64_t run) { return slots_[run % slotCount_]; }

  // Files the run just taken in the slot its place gives it (runs in flight
  // hold the rooms, so the run as many rooms before has left that slot), and
  // holds further takes until the format in force after it is known. Called
  // under the lock.
  RunSlot& Take(const InflatedText& text, size_t room) {
    RunSlot& slot = SlotOf(taken_);
    slot.run = taken_;
    slot.text = text;
    slot.room = room;
    slot.startFormat = inForce_;
    slot.lineBase = nextLineBase_;
    slot.parsed = false;
    slot.added = 0;
    ++taken_;
    ended_ = text.last;
    taking_ = true;
    return slot;
  }

  // Parses a run and adds all but its keyed state.
  void Parse(RunSlot& slot, ParseState& state, Analysis& counts, Analysis& rest) {
    // Records carry their line numbers in the stream.
    StartPart(slot.part, state, counts, slot.lineBase, parts_.size());
    LineFormat format = slot.startFormat;
    ParseRun(state, slot.text, markBytes_, format, counts, slot.part.sections);
    EndPart(slot.part, state, counts, slot.lineBase);
    RecordSink& sink = slot.part.sink;
    rest.requests = &sink;
    AddRecords(rest, sink.records);
  }

  // The stream's totals take a run once every partition has added it; as
  // every thread adds runs in order, they take them in stream order. Called
  // under the lock.
  void Account(RunSlot& slot) {
    ordered_.Take(slot.part);
    slot.run = kNoRun;
    pipeline_.GiveBack(slot.room);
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
  const uint64_t markBytes_;
  const bool w3c_;
  const size_t slotCount_;
  std::unique_ptr<RunSlot[]> slots_;
  PartitionAdds adds_;
  std::vector<Analysis> parts_;  // each partition's share of the keys
  std::vector<Analysis> rests_;  // each thread's runs, but for their keyed state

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
  bool failed_ = false;
  uint64_t failedRun_ = kNoRun;
  std::string error_;
  OrderedParts ordered_;  // the stream's totals, taken from the runs in stream order
};

}  // namespace

void StartStreamAnalysis(const ScanOptions& options, Analysis& analysis) {
  analysis = Analysis{};
  analysis.skip = options.skip;
  analysis.search = options.search;
  analysis.searchLimit = options.searchLimit;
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

int32_t ScanRooms(InflatePipeline& pipeline, const InflatedText& first, size_t firstRoom, size_t rooms,
                  const ScanOptions& options, const StreamStart& start, int32_t threads, Analysis& out,
                  std::vector<FieldsSection>& sections, std::string& error) {
  RoomScan scan(pipeline, first, firstRoom, options, start, rooms, static_cast<size_t>(threads));
  pipeline.SetReadyHook([&scan] { scan.Wake(); });
  {
    std::vector<std::jthread> started;
    try {
      started.reserve(static_cast<size_t>(threads) - 1);
      for (size_t t = 1; t < static_cast<size_t>(threads); ++t) started.emplace_back([&scan, t] { scan.Work(t); });
    } catch (...) {
      // Every partition needs its thread: the stream fails, the others end.
      scan.Abandon();
    }
    scan.Work(0);
  }
  pipeline.SetReadyHook(nullptr);
  return scan.Finish(out, sections, error) ? threads : 0;
}

}  // namespace tarv
