#include "logs/stream_rooms.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "logs/block_parser.h"
#include "logs/line_index.h"
#include "logs/line_rebase.h"
#include "logs/w3c_fields.h"

namespace tarv {
namespace {

constexpr uint64_t kNoRun = ~uint64_t{0};

// Threads of one merge into the stream's analysis.
constexpr int32_t kMergeThreads = 2;

// Texts of stored lines the merge may leave behind before they are dropped.
constexpr uint64_t kUnusedTextSlack = 4096;

bool IsW3c(const LineFormat& format) { return !format.ncsa && !format.json && !format.custom; }

// Where the lines of a run start: behind a byte-order mark at the stream's
// start.
uint64_t FirstLineOf(const InflatedText& text, uint64_t markBytes) {
  return text.base == 0 ? std::max(text.begin, markBytes) : text.begin;
}

// A merge brings all texts of a part's stored lines along, also those of the
// lines that then lose their place to older or newer ones: the texts no
// sample or hit refers to are dropped when they outnumber the others (and,
// with `always`, whenever there are any), so that the texts stay bounded by
// the samples, not by the parts merged.
void DropUnusedLineTexts(Analysis& analysis, bool always) {
  uint64_t used = analysis.searchHits.size();
  for (const LineSamples& samples : analysis.samples) used += samples.firstCount + samples.lastCount;
  const uint64_t texts = analysis.lineTexts.size();
  if (texts <= used || (!always && texts <= 2 * used + kUnusedTextSlack)) return;
  std::vector<uint32_t> moved(texts + 1, 0);
  std::vector<std::string> kept;
  kept.reserve(used);
  auto keep = [&](StoredLine& line) {
    if (line.textIndex == 0 || line.textIndex > texts) return;
    uint32_t& to = moved[line.textIndex];
    if (to == 0) {
      kept.push_back(std::move(analysis.lineTexts[line.textIndex - 1]));
      to = static_cast<uint32_t>(kept.size());
    }
    line.textIndex = to;
  };
  for (LineSamples& samples : analysis.samples) {
    for (uint8_t i = 0; i < samples.firstCount && i < kSampleLines; ++i) keep(samples.first[i]);
    for (uint8_t i = 0; i < samples.lastCount && i < kSampleLines; ++i) keep(samples.last[i]);
  }
  for (StoredLine& hit : analysis.searchHits) keep(hit);
  analysis.lineTexts = std::move(kept);
}

// One run to parse: its text, its room, its place in the stream and the
// format in force at its start.
struct RoomJob {
  InflatedText text;
  size_t room = 0;
  uint64_t run = kNoRun;
  LineFormat format;
};

// The analysis of runs first to last.
struct RoomPart {
  uint64_t first = 0;
  uint64_t last = 0;
  Analysis analysis;
  std::vector<FieldsSection> sections;
};

// Appends sections that follow in the stream; a directive that repeats the
// one before, across a room border too, keeps no section.
void AppendSections(std::vector<FieldsSection>& sections, std::vector<FieldsSection>& later) {
  for (FieldsSection& section : later) {
    if (!sections.empty() && SameFormat(*sections.back().format, *section.format)) continue;
    sections.push_back(std::move(section));
  }
}

// Adds the part of the runs right after `into` to it, as one pass over both
// would have made it.
void Combine(RoomPart& into, RoomPart& later) {
  RebaseLines(later.analysis, into.analysis.linesRead);
  MergeAnalysis(into.analysis, later.analysis);
  DropUnusedLineTexts(into.analysis, false);
  AppendSections(into.sections, later.sections);
  into.last = later.last;
}

// The shared state of the threads that parse one stream. Runs are taken in
// stream order under takeLock_, which also carries the format in force from
// one run to the next; finished parts wait in done_ until every run before
// them is merged, and at most `workers` of them wait, so that memory stays
// bounded by the rooms and the parts in flight.
class RoomScan {
 public:
  RoomScan(InflatePipeline& pipeline, const InflatedText& first, size_t firstRoom, const ScanOptions& options,
           const StreamStart& start, int32_t workers, Analysis& out, std::vector<FieldsSection>& sections)
      : pipeline_(pipeline),
        options_(options),
        markBytes_(start.markBytes),
        w3c_(IsW3c(start.format)),
        waitingCap_(static_cast<uint64_t>(workers)),
        out_(out),
        sections_(sections),
        inForce_(start.format) {
    first_.text = first;
    first_.room = firstRoom;
  }

  // Takes, parses and merges runs until the stream ends or fails. Never
  // throws.
  void Work() {
    uint64_t run = kNoRun;
    try {
      auto state = std::make_unique<ParseState>(IndexKernelForLevel(options_.simdLevel));
      RoomJob job;
      while (NextJob(job)) {
        run = job.run;
        auto part = std::make_unique<RoomPart>();
        part->first = part->last = job.run;
        StartStreamAnalysis(options_, part->analysis);
        ParseRun(*state, job.text, markBytes_, job.format, part->analysis, part->sections);
        pipeline_.GiveBack(job.room);
        Finish(std::move(part));
      }
    } catch (...) {
      Fail(run, "cannotRead");  // memory: the stream fails
    }
  }

  // False with the failure of the earliest run that failed.
  bool Succeeded(std::string& error) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!failed_ && merged_ == taken_) return true;
    error = failed_ ? error_ : "cannotRead";
    return false;
  }

 private:
  bool NextJob(RoomJob& job) {
    std::lock_guard<std::mutex> take(takeLock_);
    {
      std::unique_lock<std::mutex> guard(lock_);
      partMerged_.wait(guard, [&] { return failed_ || waiting_ < waitingCap_; });
      if (failed_ || ended_) return false;
    }
    if (first_.run == kNoRun) {
      first_.run = 0;
      job.text = first_.text;
      job.room = first_.room;
    } else {
      std::string word;
      if (!pipeline_.Take(job.text, job.room, word)) {
        Fail(taken_, word);
        return false;
      }
    }
    job.format = inForce_;
    if (w3c_ && !job.text.last) {
      inForce_ = FormatAfterLines(job.text.data, FirstLineOf(job.text, markBytes_), job.text.end, inForce_);
    }
    std::lock_guard<std::mutex> guard(lock_);
    job.run = taken_++;
    ended_ = job.text.last;
    return true;
  }

  // Files a finished part, then, while there is any, does the work that
  // finished parts wait for: the parts next in stream order are merged into
  // the stream's analysis by one thread at a time, and meanwhile two waiting
  // parts of adjacent runs are combined into one, so that the merge into the
  // stream's analysis, which cannot be shared, takes fewer and larger parts.
  void Finish(std::unique_ptr<RoomPart> part) {
    std::unique_lock<std::mutex> guard(lock_);
    if (failed_) return;
    const uint64_t first = part->first;
    done_.emplace(first, std::move(part));
    ++waiting_;
    while (!failed_) {
      if (!merging_ && done_.contains(merged_)) {
        merging_ = true;
        std::vector<std::unique_ptr<RoomPart>> batch;
        for (auto next = done_.find(merged_); next != done_.end(); next = done_.find(merged_)) {
          merged_ = next->second->last + 1;
          batch.push_back(std::move(next->second));
          done_.erase(next);
        }
        guard.unlock();
        Merge(batch);
        const uint64_t count = batch.size();
        batch.clear();
        guard.lock();
        merging_ = false;
        waiting_ -= count;
        partMerged_.notify_all();
        continue;
      }
      auto left = done_.begin();
      while (left != done_.end() && std::next(left) != done_.end() &&
             left->second->last + 1 != std::next(left)->first) {
        ++left;
      }
      if (left == done_.end() || std::next(left) == done_.end()) return;
      std::unique_ptr<RoomPart> into = std::move(left->second);
      std::unique_ptr<RoomPart> later = std::move(std::next(left)->second);
      done_.erase(left, std::next(left, 2));
      guard.unlock();
      Combine(*into, *later);
      later.reset();
      guard.lock();
      done_.emplace(into->first, std::move(into));
      --waiting_;
      partMerged_.notify_all();
    }
  }

  // Appends parts in stream order to the stream's analysis and sections, as
  // one pass would have made them.
  void Merge(std::vector<std::unique_ptr<RoomPart>>& batch) {
    std::vector<Analysis*> parts;
    for (std::unique_ptr<RoomPart>& part : batch) {
      if (!started_) {
        out_ = std::move(part->analysis);
        lineBase_ = out_.linesRead;
        started_ = true;
      } else {
        RebaseLines(part->analysis, lineBase_);
        lineBase_ += part->analysis.linesRead;
        parts.push_back(&part->analysis);
      }
      // Each format keeps one copy, as in one pass.
      for (FieldsSection& section : part->sections) section.format = formats_.Intern(section.format);
      AppendSections(sections_, part->sections);
    }
    // The samples take as long to merge as all the tables together: beside
    // them on a second thread, the tables leave the merge no longer.
    MergeAnalyses(out_, parts, kMergeThreads);
    DropUnusedLineTexts(out_, false);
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
    partMerged_.notify_all();
  }

  InflatePipeline& pipeline_;
  const ScanOptions& options_;
  const uint64_t markBytes_;
  const bool w3c_;
  const uint64_t waitingCap_;
  Analysis& out_;
  std::vector<FieldsSection>& sections_;

  // Under takeLock_.
  std::mutex takeLock_;
  RoomJob first_;
  LineFormat inForce_;

  // Under lock_ (taken_ and ended_ are written under both locks).
  mutable std::mutex lock_;
  std::condition_variable partMerged_;
  uint64_t taken_ = 0;
  bool ended_ = false;
  std::map<uint64_t, std::unique_ptr<RoomPart>> done_;
  uint64_t waiting_ = 0;  // parts finished and not yet merged
  uint64_t merged_ = 0;   // runs handed to the merge
  bool merging_ = false;
  bool failed_ = false;
  uint64_t failedRun_ = kNoRun;
  std::string error_;

  // Only by the thread that merges.
  bool started_ = false;
  uint64_t lineBase_ = 0;
  FormatPool formats_;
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

int32_t ScanRooms(InflatePipeline& pipeline, const InflatedText& first, size_t firstRoom,
                  const ScanOptions& options, const StreamStart& start, int32_t workers, Analysis& out,
                  std::vector<FieldsSection>& sections, std::string& error) {
  RoomScan scan(pipeline, first, firstRoom, options, start, workers, out, sections);
  int32_t started = 1;
  {
    std::vector<std::jthread> threads;
    try {
      threads.reserve(static_cast<size_t>(workers));
      while (started < workers) {
        threads.emplace_back([&scan] { scan.Work(); });
        ++started;
      }
    } catch (...) {
      // Fewer threads than asked: those that started and this one do the work.
    }
    scan.Work();
  }
  if (!scan.Succeeded(error)) return 0;
  DropUnusedLineTexts(out, true);
  return started;
}

}  // namespace tarv
