#include "logs/plain_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "logs/block_parser.h"
#include "logs/line_index.h"
#include "logs/plain_scanner.h"
#include "logs/w3c_fields.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace tarv {
namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kLargestBlock = 1048576;  // the records of a block stay in memory until all have added them
constexpr uint64_t kLead = 65536;            // room before a block for the line carried into it
constexpr uint64_t kTailRead = 65536;        // first read past the range's end, doubled as needed
constexpr uint64_t kNoBlock = std::numeric_limits<uint64_t>::max();
constexpr size_t kNoDirective = std::numeric_limits<size_t>::max();
// A line this long crossing a block border goes back to the chunk scan,
// which carries and drops such lines.
constexpr uint64_t kLongestCarried = kMaxCarriedLine / 2;
constexpr const char* kCannotRead = "cannot read file";

bool IsW3c(const LineFormat& format) { return !format.ncsa && !format.json && !format.custom; }

enum class SlotState { kFree, kReading, kPublished, kParsed };

// One block on its way: read; the unfinished line and the format it leaves
// published for the next block; parsed into records; added by every partition.
struct Slot {
  uint64_t block = kNoBlock;
  SlotState state = SlotState::kFree;
  platform::ScanBuffer buffer;  // kLead + the block size
  std::string joined;           // the text, when the carried line does not fit the lead room
  std::string tail;             // published
  LineFormat endFormat;         // published
  RecordSink sink;
  std::vector<FieldsSection> sections;
  uint64_t linesRead = 0;
  uint64_t lines = 0;
  uint64_t badLines = 0;
  uint64_t fieldsDirectives = 0;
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

// The days in the order their dates first occur in the file.
void OrderDays(Analysis& analysis, const std::vector<uint32_t>& dates) {
  std::vector<DayStats> ordered;
  ordered.reserve(analysis.days.size());
  std::vector<uint8_t> taken(analysis.days.size());
  for (uint32_t date : dates) {
    for (size_t i = 0; i < analysis.days.size(); ++i) {
      if (!taken[i] && analysis.days[i].date == date) {
        ordered.push_back(std::move(analysis.days[i]));
        taken[i] = 1;
        break;
      }
    }
  }
  for (size_t i = 0; i < analysis.days.size(); ++i) {
    if (!taken[i]) ordered.push_back(std::move(analysis.days[i]));
  }
  analysis.days = std::move(ordered);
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
        slotCount_(threads + 2),
        slots_(std::make_unique<Slot[]>(slotCount_)),
        parts_(threads) {
    for (Analysis& part : parts_) {
      part.skip = options.skip;
      part.since = options.since;
      part.until = options.until;
      part.sourceIndex = options.sourceIndex;
    }
  }

  PipelineOutcome Run(Analysis& out, std::vector<FieldsSection>& sections, uint64_t& bytesRead,
                      std::string& error) {
    {
      std::vector<std::jthread> workers;
      workers.reserve(threads_ - 1);
      for (size_t t = 1; t < threads_; ++t) workers.emplace_back([this, t] { Work(t); });
      Work(0);
    }
    bytesRead = bytesRead_;
    if (fallBack_) return PipelineOutcome::kFallBack;
    if (failed_) {
      error = kCannotRead;
      return PipelineOutcome::kFailed;
    }
    out = std::move(parts_[0]);
    std::vector<Analysis*> rest;
    for (size_t t = 1; t < threads_; ++t) rest.push_back(&parts_[t]);
    MergeAnalyses(out, rest, static_cast<int32_t>(threads_));
    parts_.clear();
    out.outOfOrder = outOfOrder_;
    out.linesRead += linesRead_;
    out.lines += lines_;
    out.badLines += badLines_;
    out.fieldsDirectives += fieldsDirectives_;
    OrderDays(out, dates_);
    ClearAnalysisCaches(out);
    if (!w3c_) {
      // One format for the whole file.
      sections_.clear();
      sections_.emplace_back().format = format_;
    }
    sections = std::move(sections_);
    return PipelineOutcome::kDone;
  }

 private:
  Slot& SlotOf(uint64_t block) { return slots_[block % slotCount_]; }

  void Fail(bool fallBack) {
    std::lock_guard<std::mutex> guard(mutex_);
    failed_ = true;
    fallBack_ = fallBack_ || fallBack;
    changed_.notify_all();
  }

  // Each thread parses whatever block is next while a slot is free, and adds
  // its own partition's records of every parsed block in file order.
  void Work(size_t thread) {
    try {
      platform::InputFile file;
      if (!file.Open(path_)) return Fail(false);
      auto state = std::make_unique<ParseState>(IndexKernelForLevel(options_.simdLevel));
      auto counts = std::make_unique<Analysis>();
      counts->since = options_.since;
      counts->until = options_.until;
      Analysis& part = parts_[thread];
      uint64_t nextAdd = 0;
      uint64_t lineBase = 0;
      std::unique_lock<std::mutex> lock(mutex_);
      while (!failed_ && nextAdd < blocks_) {
        Slot& slot = SlotOf(nextAdd);
        if (slot.block == nextAdd && slot.state == SlotState::kParsed) {
          lock.unlock();
          std::vector<LogRecord>& records = slot.sink.parts[thread];
          for (LogRecord& r : records) r.lineNumber += lineBase;
          AddRecords(part, records);
          lineBase += slot.linesRead;
          lock.lock();
          if (++slot.added == threads_) {
            Account(slot);
            FreeWhenDone(slot);
          }
          ++nextAdd;
          continue;
        }
        if (nextClaim_ < blocks_ && SlotOf(nextClaim_).state == SlotState::kFree) {
          const uint64_t block = nextClaim_++;
          Slot& claimed = SlotOf(block);
          claimed.block = block;
          claimed.state = SlotState::kReading;
          claimed.added = 0;
          claimed.taken = block + 1 == blocks_;
          lock.unlock();
          const bool parsed = ParseBlockOf(block, claimed, file, *state, *counts);
          lock.lock();
          if (!parsed) break;
          claimed.state = SlotState::kParsed;
          changed_.notify_all();
          continue;
        }
        changed_.wait(lock);
      }
    } catch (...) {
      Fail(false);  // memory or a table running full: the file fails
    }
  }

  // The file's totals take a block once every partition has added it; as
  // every thread adds blocks in order, they take them in file order. Called
  // under the lock.
  void Account(Slot& slot) {
    linesRead_ += slot.linesRead;
    lines_ += slot.lines;
    badLines_ += slot.badLines;
    fieldsDirectives_ += slot.fieldsDirectives;
    // A directive written again keeps no section, across blocks as within one.
    for (FieldsSection& section : slot.sections) {
      if (!sections_.empty() && SameFormat(*sections_.back().format, *section.format)) continue;
      section.format = formats_.Intern(section.format);
      sections_.push_back(std::move(section));
    }
    const RecordSink& sink = slot.sink;
    if (sink.firstTime != std::numeric_limits<int64_t>::min()) {
      if (lastTime_ != std::numeric_limits<int64_t>::min() && sink.firstTime + 60 < lastTime_) ++outOfOrder_;
      outOfOrder_ += sink.outOfOrder;
      lastTime_ = sink.lastTime;
    }
    for (uint32_t date : sink.dates) {
      if (std::find(dates_.begin(), dates_.end(), date) == dates_.end()) dates_.push_back(date);
    }
  }

  // A slot is reused once every partition has added its block and the next
  // block has taken what it carries over. Called under the lock.
  void FreeWhenDone(Slot& slot) {
    if (slot.added != threads_ || !slot.taken) return;
    slot.block = kNoBlock;
    slot.state = SlotState::kFree;
    changed_.notify_all();
  }

  // Waits for the block before to publish its unfinished line and format.
  bool TakeCarried(uint64_t block, std::string& tail, LineFormat& format) {
    if (block == 0) {
      tail.clear();
      format = w3c_ ? LineFormat() : format_;
      return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& before = SlotOf(block - 1);
    changed_.wait(lock, [&] {
      return failed_ || (before.block == block - 1 && before.state != SlotState::kReading);
    });
    if (failed_) return false;
    tail = std::move(before.tail);
    format = std::move(before.endFormat);
    before.taken = true;
    FreeWhenDone(before);
    return true;
  }

  void Publish(Slot& slot, std::string&& tail, LineFormat&& format) {
    std::lock_guard<std::mutex> guard(mutex_);
    slot.tail = std::move(tail);
    slot.endFormat = std::move(format);
    slot.state = SlotState::kPublished;
    changed_.notify_all();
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

  // Reads, publishes and parses one block into its slot; false when the scan
  // failed (or falls back) meanwhile.
  bool ParseBlockOf(uint64_t block, Slot& slot, platform::InputFile& file, ParseState& state, Analysis& counts) {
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
    std::string more;
    if (last && end_ < size_ && length > 0 && data[length - 1] != '\n' && !ReadRestOfLine(file, more)) {
      Fail(false);
      return false;
    }

    // The lines that start and end in the block, and the last directive among them.
    const char* firstLf = static_cast<const char*>(std::memchr(data, '\n', length));
    uint64_t lastEnd = 0;
    size_t directive = kNoDirective;
    size_t directiveLength = 0;
    if (firstLf != nullptr) {
      lastEnd = length;
      while (data[lastEnd - 1] != '\n') --lastEnd;
      if (w3c_) {
        FindLastDirective(data, static_cast<uint64_t>(firstLf - data) + 1, lastEnd, directive, directiveLength);
      }
    }

    std::string carried;
    LineFormat format;
    if (!TakeCarried(block, carried, format)) return false;
    const uint64_t firstLine = firstLf != nullptr ? static_cast<uint64_t>(firstLf - data) : length;
    if (carried.size() + firstLine > kLongestCarried) {
      Fail(true);
      return false;
    }
    if (!last) {
      LineFormat endFormat = format;
      std::string tail;
      if (firstLf == nullptr) {
        tail = carried + std::string(data, length);
      } else {
        tail.assign(data + lastEnd, length - lastEnd);
        if (w3c_) {
          const char first = carried.empty() ? data[0] : carried[0];
          if (first == '#') {
            const std::string line = carried + std::string(data, firstLine);
            if (IsFieldsDirective(line)) endFormat = ParseFieldsDirective(line);
          }
          if (directive != kNoDirective) {
            endFormat = ParseFieldsDirective(std::string_view(data + directive, directiveLength));
          }
        }
      }
      Publish(slot, std::move(tail), std::move(endFormat));
    }

    // The text: the carried line, the block's whole lines, and at the end of
    // the range its last line, given a LF when the file has none.
    // A block inside one long line has nothing of its own to parse.
    if (!last && firstLf == nullptr) carried.clear();
    const uint64_t own = last ? length : lastEnd;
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
    const uint64_t offset = from - carried.size();

    counts.linesRead = counts.lines = counts.badLines = counts.fieldsDirectives = 0;
    slot.sink.Clear(threads_);
    slot.sections.clear();
    state.sink = &slot.sink;
    if (!w3c_) format = format_;
    if (n > 0) ParseBlock(state, text, n, offset, end_, format, counts, slot.sections);
    FlushRecords(state, counts);
    state.sink = nullptr;
    slot.linesRead = counts.linesRead;
    slot.lines = counts.lines;
    slot.badLines = counts.badLines;
    slot.fieldsDirectives = counts.fieldsDirectives;
    return true;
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
  std::vector<Analysis> parts_;
  std::atomic<uint64_t> bytesRead_{0};

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t nextClaim_ = 0;
  bool failed_ = false;
  bool fallBack_ = false;
  // The file's totals, taken from the blocks in file order.
  uint64_t linesRead_ = 0;
  uint64_t lines_ = 0;
  uint64_t badLines_ = 0;
  uint64_t fieldsDirectives_ = 0;
  std::vector<FieldsSection> sections_;
  FormatPool formats_;
  int64_t lastTime_ = std::numeric_limits<int64_t>::min();
  uint64_t outOfOrder_ = 0;
  std::vector<uint32_t> dates_;
};

}  // namespace

PipelineOutcome ScanPlainPipeline(const std::string& path, const ScanOptions& options, uint64_t end,
                                  const LineFormat& format, int32_t threads, Analysis& out,
                                  std::vector<FieldsSection>& sections, uint64_t& bytesRead, std::string& error) {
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
