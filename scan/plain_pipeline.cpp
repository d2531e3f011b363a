#include "scan/plain_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "logs/formats/w3c_fields.h"
#include "logs/lines/block_parser.h"
#include "logs/lines/line_index.h"
#include "platform/files/files.h"
#include "platform/memory.h"
#include "scan/ordered_parts.h"
#include "scan/partition_adds.h"
#include "scan/plain_scanner.h"
#include "scan/split_analyses.h"

namespace tarv {
namespace {

constexpr uint64_t kPage = 4096;
// A block and its requests stay in memory until all have added them.
constexpr uint64_t kLargestBlock = 262144;
constexpr uint64_t kLead = 65536;      // room before a block for the line carried into it
constexpr uint64_t kTailRead = 65536;  // first read past the range's end, doubled as needed
constexpr uint64_t kAddRun = 4;        // the most blocks a partition adds in one turn
constexpr uint64_t kNoBlock = std::numeric_limits<uint64_t>::max();
constexpr size_t kNoDirective = std::numeric_limits<size_t>::max();
// A line this long crossing a block border goes back to the chunk scan,
// which carries and drops such lines.
constexpr uint64_t kLongestCarried = kMaxCarriedLine / 2;
constexpr const char* kCannotRead = "cannot read file";

bool IsW3c(const LineFormat& format) { return !format.ncsa && !format.json && !format.custom; }

enum class SlotState { kFree, kReading, kSeen, kParsing, kParsed };

// One block on its way: read and looked over; what it leaves to the next
// block (its unfinished last line and the format in force after it) worked
// out in file order by whichever thread gets there; parsed into records;
// added by every partition.
struct Slot {
  uint64_t block = kNoBlock;
  SlotState state = SlotState::kFree;
  platform::ScanBuffer buffer;  // kLead + the block size
  std::string joined;           // the text, when the carried line does not fit the lead room
  // What the reader saw of its bytes: they end a line, up to firstLine and
  // after lastEnd they hold the unfinished ones, and the last directive wholly
  // inside; past the range's end, the rest of its last line.
  uint64_t from = 0;  // the file offset of data
  char* data = nullptr;
  std::string more;
  uint64_t length = 0;
  bool hasLf = false;
  uint64_t firstLine = 0;
  uint64_t lastEnd = 0;
  bool hasDirective = false;
  LineFormat directive;
  uint64_t lineEnds = 0;  // the LFs before lastEnd: the lines it parses but the last
  uint64_t lineBase = 0;  // the lines of the blocks before it
  // What it leaves to the next block, and what the block before left to it.
  std::string tail;
  LineFormat endFormat;
  std::string carried;
  LineFormat carriedFormat;
  ParsedPart part;
  uint32_t added = 0;
  bool taken = false;  // the next block has its carried line and format
};

// The start and length of the last "#Fields:" line among the lines that start
// in [from, to) of data (to just after a LF).
void FindLastDirective(const char* data, uint64_t from, uint64_t to, size_t& start, size_t& length) {
  for (uint64_t at = from; at < to;) {
    const void* hash = std::memchr(data + at, '#', to - at);
    if (hash == nullptr) return;
    at = static_cast<uint64_t>(static_cast<const char*>(hash) - data);
    const char* lf = static_cast<const char*>(std::memchr(data + at, '\n', to - at));
    const uint64_t end = static_cast<uint64_t>(lf - data);
    if ((at == from || data[at - 1] == '\n') && IsFieldsDirective(std::string_view(data + at, end - at))) {
      start = at;
      length = end - at;
    }
    at = end + 1;
  }
}

class Pipeline {
 public:
  Pipeline(const std::string& path, const ScanOptions& options, uint64_t size, uint64_t end,
           const LineFormat& format, size_t threads)
      : path_(path),
        options_(options),
        size_(size),
        end_(end),
        format_(format),
        w3c_(IsW3c(format)),
        threads_(threads),
        block_(std::clamp<uint64_t>(options.blockSize / kPage * kPage, kPage, kLargestBlock)),
        blocks_((end + block_ - 1) / block_),
        slotCount_(threads * 2 + 2),
        slots_(std::make_unique<Slot[]>(slotCount_)),
        adds_(PartitionAdds::PartitionsFor(threads), threads),
        analyses_(threads, adds_.partitions()),
        built_(static_cast<std::ptrdiff_t>(threads)),
        initialFormat_(w3c_ ? LineFormat() : format) {}

  PipelineOutcome Run(Analysis& out, std::vector<FieldsSection>& sections, uint64_t& bytesRead,
                      std::string& error) {
    {
      std::vector<std::jthread> workers;
      workers.reserve(threads_ - 1);
      size_t t = 1;
      try {
        for (; t < threads_; ++t) workers.emplace_back([this, t] { Work(t); });
      } catch (...) {
        // The started threads stop rather than wait for the others and this one.
        Fail(false);
        built_.count_down(static_cast<std::ptrdiff_t>(threads_ - t + 1));
        throw;
      }
      Work(0);
    }
    bytesRead = bytesRead_;
    // The blocks' buffers and records are done with: the merged tables are
    // built in their room.
    slots_.reset();
    if (fallBack_) return PipelineOutcome::kFallBack;
    if (failed_) {
      error = options_.stop != nullptr && options_.stop->load() ? "stopped" : kCannotRead;
      return PipelineOutcome::kFailed;
    }
    analyses_.MergeInto(out);
    sections.clear();
    ordered_.Finish(out, sections);
    if (!w3c_) {
      // One format for the whole file.
      sections.clear();
      sections.emplace_back().format = format_;
    }
    return PipelineOutcome::kDone;
  }

 private:
  Slot& SlotOf(uint64_t block) { return slots_[block % slotCount_]; }

  bool Parsed(uint64_t block) {
    const Slot& slot = SlotOf(block);
    return block < blocks_ && slot.block == block && slot.state == SlotState::kParsed;
  }

  // Whether a block is ready to be parsed, or a slot to read the next one
  // into. Called under the lock.
  bool CanParse() const { return nextParse_ < frontier_; }
  bool CanRead() const {
    return nextClaim_ < blocks_ && slots_[nextClaim_ % slotCount_].state == SlotState::kFree;
  }

  // Whether some thread could take a task now. Called under the lock.
  bool WorkReady() {
    if (failed_ || adds_.Slowest() >= blocks_) return true;  // the waiting threads are to stop
    if (CanParse() || CanRead()) return true;
    return adds_.AnyReady([this](uint64_t block) { return Parsed(block); });
  }

  // Wakes one waiting thread when there is a task for it: each thread that
  // takes a task passes on what is left the same way, so no more threads wake
  // than there are tasks (every wake-up is a system call and a switch of
  // threads). Called under the lock after every change that may make a task
  // and after taking one.
  void WakeOne() {
    if (waiting_ > 0 && WorkReady()) changed_.notify_one();
  }

  void Fail(bool fallBack) {
    std::lock_guard<std::mutex> guard(mutex_);
    failed_ = true;
    fallBack_ = fallBack_ || fallBack;
    changed_.notify_all();
  }

  // Each thread adds its own partition's records of its next parsed block,
  // parses the next block ready for it, reads the next block while a slot is
  // free, or adds another thread's partition, in that order of preference.
  void Work(size_t thread) {
    const bool built = analyses_.Build(
        thread,
        [this](Analysis& rest) {
          rest.skip = options_.skip;
          rest.since = options_.since;
          rest.until = options_.until;
          rest.sourceIndex = options_.sourceIndex;
        },
        [this](Analysis& owner) {
          owner.skip = options_.skip;
          owner.sourceIndex = options_.sourceIndex;
        });
    if (!built) Fail(false);
    // No thread adds to a partition before every owner is built.
    built_.arrive_and_wait();
    try {
      platform::InputFile file;
      if (!file.Open(path_)) return Fail(false);
      auto state = std::make_unique<ParseState>(IndexKernelForLevel(options_.simdLevel));
      std::unique_ptr<Analysis> counts = PartCounts(options_);
      auto parsed = [this](uint64_t block) { return Parsed(block); };
      std::unique_lock<std::mutex> lock(mutex_);
      while (!failed_ && adds_.Slowest() < blocks_) {
        const size_t own = adds_.TakeOwn(thread, parsed);
        if (own != PartitionAdds::kNone) {
          Add(own, lock);
          continue;
        }
        // A block whose carried line and format are known is parsed by the
        // first thread free for it, blocks in file order.
        if (CanParse()) {
          const uint64_t block = nextParse_++;
          Slot& ready = SlotOf(block);
          ready.state = SlotState::kParsing;
          TakeCarried(block);
          WakeOne();
          lock.unlock();
          ParseReady(block, ready, *state, *counts, analyses_.Rest(thread));
          lock.lock();
          ready.state = SlotState::kParsed;
          WakeOne();
          continue;
        }
        if (CanRead()) {
          const uint64_t block = nextClaim_++;
          Slot& claimed = SlotOf(block);
          claimed.block = block;
          claimed.state = SlotState::kReading;
          claimed.added = 0;
          claimed.taken = block + 1 == blocks_;
          WakeOne();
          lock.unlock();
          const bool read = ReadBlock(block, claimed, file);
          lock.lock();
          if (!read) break;
          claimed.state = SlotState::kSeen;
          Resolve();
          continue;
        }
        // Another thread's partition only when there is nothing else to do:
        // its tables move to this core's caches and back.
        const size_t other = adds_.Take(thread, parsed);
        if (other != PartitionAdds::kNone) {
          Add(other, lock);
          continue;
        }
        ++waiting_;
        changed_.wait(lock);
        --waiting_;
      }
    } catch (...) {
      Fail(false);  // memory or a table running full: the file fails
    }
  }

  // Adds a partition's parsed blocks in a row, a few at a time: one turn of
  // the lock for them all. Called under the lock, with the partition taken.
  void Add(size_t partition, std::unique_lock<std::mutex>& lock) {
    const uint64_t first = adds_.NextBlock(partition);
    uint64_t run = 1;
    while (run < kAddRun && Parsed(first + run)) ++run;
    WakeOne();
    lock.unlock();
    for (uint64_t block = first; block < first + run; ++block) {
      AddOwnedRecords(analyses_.Owner(partition), SlotOf(block).part.sink, static_cast<uint8_t>(partition));
    }
    lock.lock();
    for (uint64_t block = first; block < first + run; ++block) {
      Slot& slot = SlotOf(block);
      adds_.Done(partition);
      // As every partition adds blocks in file order, the last to add one
      // hands the blocks over in file order.
      if (++slot.added == analyses_.Owners()) {
        ordered_.Take(slot.part);
        FreeWhenDone(slot);
      }
    }
    if (adds_.Slowest() >= blocks_) {
      changed_.notify_all();  // all is added: the waiting threads stop
    } else {
      WakeOne();
    }
  }

  // A slot is reused once every partition has added its block and the next
  // block has taken what it carries over. Called under the lock.
  void FreeWhenDone(Slot& slot) {
    if (slot.added != analyses_.Owners() || !slot.taken) return;
    slot.block = kNoBlock;
    slot.state = SlotState::kFree;
    WakeOne();
  }

  // Works out, in file order, what each looked-over block leaves to the next,
  // as far as the blocks have been read; any thread does it, so no block
  // waits for the thread of the one before it. Called under the lock.
  void Resolve() {
    const uint64_t before = frontier_;
    while (frontier_ < blocks_ && !failed_) {
      Slot& slot = SlotOf(frontier_);
      if (slot.block != frontier_ || slot.state != SlotState::kSeen) break;
      const std::string& carried = frontier_ == 0 ? empty_ : SlotOf(frontier_ - 1).tail;
      const LineFormat& format = frontier_ == 0 ? initialFormat_ : SlotOf(frontier_ - 1).endFormat;
      if (carried.size() + slot.firstLine > kLongestCarried) {
        failed_ = fallBack_ = true;
        break;
      }
      slot.lineBase = frontier_ == 0 ? 0 : SlotOf(frontier_ - 1).lineBase + SlotOf(frontier_ - 1).lineEnds;
      slot.endFormat = format;
      if (!slot.hasLf) {
        slot.tail = carried;
        slot.tail.append(slot.data, slot.length);
      } else {
        slot.tail.assign(slot.data + slot.lastEnd, slot.length - slot.lastEnd);
        if (w3c_ && (carried.empty() ? slot.data[0] : carried[0]) == '#') {
          const std::string line = carried + std::string(slot.data, slot.firstLine);
          if (IsFieldsDirective(line)) slot.endFormat = ParseFieldsDirective(line);
        }
        if (slot.hasDirective) slot.endFormat = slot.directive;
      }
      ++frontier_;
    }
    if (failed_) {
      changed_.notify_all();
    } else if (frontier_ != before) {
      WakeOne();
    }
  }

  // What the block before left to this one: its unfinished line and format,
  // copied into the block's slot. Called under the lock, once the block is
  // worked out (which was the last use of the block before).
  void TakeCarried(uint64_t block) {
    Slot& slot = SlotOf(block);
    if (block == 0) {
      slot.carried.clear();
      slot.carriedFormat = initialFormat_;
      return;
    }
    Slot& before = SlotOf(block - 1);
    slot.carried = before.tail;
    slot.carriedFormat = before.endFormat;
    before.taken = true;
    FreeWhenDone(before);
  }

  // Past the end of a range that ends inside a line: the rest of that line.
  bool ReadRestOfLine(platform::InputFile& file, std::string& more) {
    uint64_t at = end_;
    uint64_t piece = kTailRead;
    while (at < size_) {
      const size_t before = more.size();
      more.resize(before + piece);
      const int64_t got = file.ReadAt(at, more.data() + before, piece);
      if (got < 0) return false;
      more.resize(before + static_cast<size_t>(got));
      bytesRead_ += static_cast<uint64_t>(got);
      const void* lf = std::memchr(more.data() + before, '\n', static_cast<size_t>(got));
      if (lf != nullptr) {
        more.resize(static_cast<size_t>(static_cast<const char*>(lf) - more.data()) + 1);
        return true;
      }
      if (got == 0) return true;
      at += static_cast<uint64_t>(got);
      piece = std::min(piece * 2, kLargestBlock);
    }
    return true;
  }

  // Reads one block and looks it over; false when the scan failed.
  bool ReadBlock(uint64_t block, Slot& slot, platform::InputFile& file) {
    if (slot.buffer.data() == nullptr && !slot.buffer.Allocate(kLead + block_)) {
      Fail(false);
      return false;
    }
    uint64_t from = block * block_;
    uint64_t length = std::min(end_, from + block_) - from;
    const bool last = block + 1 == blocks_;
    char* data = slot.buffer.data() + kLead;
    const int64_t got = file.ReadAt(from, data, length);
    if (got < 0 || static_cast<uint64_t>(got) != length) {
      Fail(false);  // unreadable, or shorter than when its size was taken
      return false;
    }
    bytesRead_ += length;
    if (block == 0 && std::string_view(data, length).starts_with(kUtf8Bom)) {
      data += kUtf8Bom.size();
      from += kUtf8Bom.size();
      length -= kUtf8Bom.size();
    }
    slot.more.clear();
    if (last && end_ < size_ && length > 0 && data[length - 1] != '\n' && !ReadRestOfLine(file, slot.more)) {
      Fail(false);
      return false;
    }

    // The lines that start and end in the block, and the last directive among them.
    const char* firstLf = static_cast<const char*>(std::memchr(data, '\n', length));
    slot.from = from;
    slot.data = data;
    slot.length = length;
    slot.hasLf = firstLf != nullptr;
    slot.firstLine = firstLf != nullptr ? static_cast<uint64_t>(firstLf - data) : length;
    slot.lastEnd = 0;
    slot.lineEnds = 0;
    slot.hasDirective = false;
    if (firstLf != nullptr) {
      uint64_t lastEnd = length;
      while (data[lastEnd - 1] != '\n') --lastEnd;
      slot.lastEnd = lastEnd;
      slot.lineEnds = LineEndCounterForLevel(options_.simdLevel)(data, lastEnd);
      size_t directive = kNoDirective;
      size_t directiveLength = 0;
      if (w3c_) FindLastDirective(data, slot.firstLine + 1, lastEnd, directive, directiveLength);
      if (directive != kNoDirective) {
        slot.hasDirective = true;
        slot.directive = ParseFieldsDirective(std::string_view(data + directive, directiveLength));
      }
    }
    return true;
  }

  // Parses a block whose carried line and format are known into records, and
  // adds all but their clients' own state to the thread's analysis.
  void ParseReady(uint64_t block, Slot& slot, ParseState& state, Analysis& counts, Analysis& rest) {
    const bool last = block + 1 == blocks_;
    char* data = slot.data;
    const uint64_t length = slot.length;
    const std::string& more = slot.more;
    std::string& carried = slot.carried;
    // The text: the carried line, the block's whole lines, and at the end of
    // the range its last line, given a LF when the file has none. A block
    // inside one long line has nothing of its own to parse.
    if (!last && !slot.hasLf) carried.clear();
    const uint64_t own = last ? length : slot.lastEnd;
    const bool addLf = last && carried.size() + own + more.size() > 0 &&
                       (more.empty() ? data[length - 1] != '\n' : more.back() != '\n');
    char* text = nullptr;
    uint64_t n = 0;
    if (more.empty() && carried.size() <= kLead) {
      text = data - carried.size();
      std::memcpy(text, carried.data(), carried.size());
      n = carried.size() + own;
      if (addLf) text[n++] = '\n';
    } else {
      slot.joined = carried;
      slot.joined.append(data, own);
      slot.joined += more;
      if (addLf) slot.joined += '\n';
      n = slot.joined.size();
      slot.joined.append(64, '\0');  // the index kernel reads whole 64-byte blocks
      text = slot.joined.data();
    }
    const uint64_t offset = slot.from - carried.size();

    ParsedPart& part = slot.part;
    // All but the clients' own state, the endpoints and the sample lines is
    // added to the rest batch by batch, while the records are warm.
    StartPart(part, state, counts, rest, slot.lineBase, analyses_.Owners());
    LineFormat format = w3c_ ? slot.carriedFormat : format_;
    bool stopped = false;
    if (n > 0) {
      ParseBlockUnlessStopped(state, text, n, offset, end_, format, counts, part.sections, options_.stop, stopped);
    }
    EndPart(part, state, counts, slot.lineBase);
    if (stopped) Fail(false);
  }

  const std::string& path_;
  const ScanOptions& options_;
  const uint64_t size_;
  const uint64_t end_;
  const LineFormat& format_;
  const bool w3c_;
  const size_t threads_;
  const uint64_t block_;
  const uint64_t blocks_;
  const size_t slotCount_;
  std::unique_ptr<Slot[]> slots_;
  PartitionAdds adds_;
  // Built by the threads (Build), before the scan starts.
  SplitAnalyses analyses_;
  std::latch built_;
  std::atomic<uint64_t> bytesRead_{0};
  const std::string empty_;
  const LineFormat initialFormat_;  // a W3C file's: empty until its first "#Fields:" line

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t nextClaim_ = 0;
  uint64_t frontier_ = 0;   // the first block whose leavings are not worked out
  uint64_t nextParse_ = 0;  // the first block not yet handed out to parse
  bool failed_ = false;
  bool fallBack_ = false;
  size_t waiting_ = 0;  // threads waiting for a task
  OrderedParts ordered_;
};

}  // namespace

PipelineOutcome ScanPlainPipeline(const std::string& path, const ScanOptions& options, uint64_t end,
                                  const LineFormat& format, int32_t threads, Analysis& out,
                                  std::vector<FieldsSection>& sections, uint64_t& bytesRead,
                                  std::string& error) {
  uint64_t size = 0;
  {
    platform::InputFile file;
    if (!file.Open(path) || !file.Size(size)) {
      error = "cannot open file";
      return PipelineOutcome::kFailed;
    }
  }
  Pipeline pipeline(path, options, size, end, format, static_cast<size_t>(std::max(threads, 1)));
  return pipeline.Run(out, sections, bytesRead, error);
}

}  // namespace tarv
