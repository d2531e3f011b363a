#include "scan/scan_driver.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "logs/compressed/inflate.h"
#include "logs/httperr/httperr.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "scan/path_text.h"
#include "scan/plain_scanner.h"
#include "scan/stream_scanner.h"

namespace tarv {
namespace {

// A file last written more than this long before the window starts holds no
// line of it.
constexpr int64_t kWindowSlackSeconds = 3600;

// The first file's analysis becomes the total: a copy would hold the largest
// file twice. The total keeps what it was set up with.
void MergeIntoTotal(ScanContext& context, Analysis& analysis) {
  std::lock_guard<std::mutex> lock(*context.mergeMutex);
  Analysis& total = *context.total;
  if (context.merged) {
    MergeAnalysis(total, analysis);
  } else {
    const uint32_t skip = total.skip;
    total = std::move(analysis);
    total.skip = skip;
    total.search = nullptr;
    total.since = std::numeric_limits<int64_t>::min();
    total.until = std::numeric_limits<int64_t>::max();
    total.sourceIndex = 0;
    total.keepLineText = 0;
    total.dayDate = kNoDate;
    ClearKeyCaches(total);
    context.merged = true;
  }
  DropUnusedLineTexts(total);
}

void ScanHttpErrSource(ScanContext& context, SourceFile& file, const ScanOptions& options) {
  file.httpErr = 1;
  Analysis analysis;
  std::string error;
  const TimeWindow window{options.since, options.until};
  bool isZip = !file.zipPath.empty();
  bool read = isZip ? ScanZipHttpErr(file, window, analysis.httpErr, error)
                    : ScanHttpErrFile(file.path, window, analysis.httpErr, error);
  if (!read) {
    file.error = error;
    return;
  }
  HttpErrStats& counted = analysis.httpErr;
  file.lines = counted.lines;
  file.badLines = counted.badLines;
  file.size = counted.bytes;
  file.stats.bytes = counted.bytes;
  file.stats.bytesRead = counted.bytes;
  file.stats.unpackedBytes = counted.bytes;
  // A file whose well-formed lines all lie outside the window is an error
  // log all the same.
  if (counted.lines == counted.badLines && counted.outsideWindow == 0) {
    file.error = "notHttpErr";
    return;
  }
  // Counted with the file's other lines outside the window, as a summary
  // keeps them.
  analysis.outsideWindow = std::exchange(counted.outsideWindow, 0);
  MergeIntoTotal(context, analysis);
  file.readOk = 1;
}

// Reads a zip entry or gzip file as a stream, anything else as a plain file.
bool ReadLog(const SourceFile& file, bool isZip, bool isGz, const ScanOptions& options, Analysis& analysis,
             ScanStats& stats, std::string& error, StreamBuffers& buffers) {
  Inflater& inflater = buffers.inflater;
  if (isZip) {
    return OpenZipStream(file, inflater, error) &&
           ScanStream(inflater, true, options, analysis, stats, error, buffers.room, buffers.spare);
  }
  if (isGz) {
    InitInflater(inflater);
    if (!inflater.file.Open(file.path)) {
      error = "cannotRead";
      return false;
    }
    inflater.file.AdviseSequential();
    return ScanStream(inflater, false, options, analysis, stats, error, buffers.room, buffers.spare);
  }
  return ScanPlainFile(file.path, options, analysis, stats, error);
}

// A search parses only the lines that hold its text, so an access log or a
// JSON-lines file without a match has no parsed line; its format was known
// from its head all the same.
bool SearchSkippedKnownFormat(const ScanOptions& options, const ScanStats& stats) {
  if (options.search == nullptr) return false;
  return std::any_of(stats.sections.begin(), stats.sections.end(), [](const FieldsSection& section) {
    return section.format->ncsa != 0 || section.format->json != 0 || section.format->custom != 0;
  });
}

// Why a file read whole gave no usable line: it is empty, it is an error log
// of nginx or Apache (told by its head, for a plain file), or its format is
// not one this program knows.
const char* UnusableFileWord(const SourceFile& file, bool packed, uint64_t bytes) {
  if (bytes == 0) return "empty";
  if (!packed && FileLooksLikeErrorLog(file.path)) return "errorLog";
  return "notW3c";
}

void ScanOneSource(ScanContext& context, uint64_t index, int32_t threads, StreamBuffers& buffers) {
  SourceFile& file = context.set->files[index];
  ScanOptions options = *context.options;
  options.threads = threads;
  options.sourceIndex = static_cast<uint32_t>(index);

  bool isZip = !file.zipPath.empty();
  bool isGz = !isZip && IsGzipPath(file);
  if (!isGz && IsHttpErrFile(file.path)) {
    ScanHttpErrSource(context, file, options);
    return;
  }

  Analysis analysis;
  ScanStats stats;
  std::string error;
  const bool read = ReadLog(file, isZip, isGz, options, analysis, stats, error, buffers);
  buffers.inflater.file.Close();  // the buffers stay, the file does not
  if (!read) {
    // The plain-file scanner's sentence is not a word; its file just cannot be
    // read. One this process may not read says so.
    file.error = isZip || isGz ? error : "cannotRead";
    if (file.error == "cannotRead" && !PermissionDeniedSentence(isZip ? file.zipPath : file.path).empty()) {
      file.error = kAccessDenied;
    }
    return;
  }
  file.lines = analysis.lines;
  file.badLines = analysis.badLines;
  file.fieldsDirectives = analysis.fieldsDirectives;
  file.size = stats.bytes;
  if (analysis.fieldsDirectives == 0 && analysis.outsideWindow == 0 && analysis.lines == analysis.badLines &&
      !SearchSkippedKnownFormat(options, stats)) {
    file.error = UnusableFileWord(file, isZip || isGz, stats.bytes);
    return;
  }
  for (FieldsSection& section : stats.sections) section.fileIndex = static_cast<uint32_t>(index);
  file.stats = std::move(stats);
  NoteFileNodes(analysis);
  MergeIntoTotal(context, analysis);
  file.readOk = 1;
}

// Files last written more than an hour before the window are not opened; the
// newest file of the set is always read.
void MarkOutsideWindow(SourceSet& set, int64_t since) {
  size_t newest = 0;
  for (size_t i = 1; i < set.files.size(); ++i) {
    if (set.files[i].lastWrite > set.files[newest].lastWrite) newest = i;
  }
  for (size_t i = 0; i < set.files.size(); ++i) {
    SourceFile& file = set.files[i];
    if (i == newest || file.isSummary || !file.error.empty() || !file.zipPath.empty() ||
        file.lastWrite == 0) {
      continue;
    }
    if (platform::UnixFromFiletime(file.lastWrite) + kWindowSlackSeconds < since) {
      file.error = "outsideWindow";
    }
  }
}

bool IsLargePlainFile(const SourceFile& file) {
  return file.size >= kLargeFileBytes && file.zipPath.empty() && !EndsWithIgnoringCase(file.path, ".gz");
}

// Hands the queued files out one at a time to min(queue, threads) workers.
void RunWorkers(ScanContext& context, const std::vector<uint64_t>& queue, int32_t threads) {
  std::atomic<uint64_t> next{0};
  auto work = [&] {
    StreamBuffers buffers;
    for (uint64_t p = next.fetch_add(1); p < queue.size(); p = next.fetch_add(1)) {
      ScanSource(context, queue[p], 1, buffers);
    }
  };
  size_t workers = std::min(queue.size(), static_cast<size_t>(threads));
  std::vector<std::thread> started;
  started.reserve(workers);
  try {
    while (started.size() < workers) started.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked: the calling thread takes a share too, so the
    // queue is drained even when none could start.
    work();
  }
  for (std::thread& worker : started) worker.join();
}

void AddFileTotals(const SourceSet& set, int32_t threads, ScanStats& stats) {
  for (const SourceFile& file : set.files) {
    if (!file.readOk) continue;
    stats.bytes += file.stats.bytes;
    stats.bytesRead += file.stats.bytesRead;
    stats.unpackedBytes += file.stats.unpackedBytes;
    stats.reruns += file.stats.reruns;
    stats.sections.insert(stats.sections.end(), file.stats.sections.begin(), file.stats.sections.end());
  }
  stats.threads = static_cast<uint32_t>(threads);
  if (set.files.size() == 1 && set.files.front().readOk) stats.threads = set.files.front().stats.threads;
}

}  // namespace

const char* ScanErrorSentence(const std::string& word) {
  static constexpr std::pair<std::string_view, const char*> kSentences[] = {
      {"notW3c", "unrecognized format"},
      // The inventory tells these apart; a caller of one file hears one word.
      {"empty", "unrecognized format"},
      {"errorLog", "unrecognized format"},
      {"gzipTruncated", "gzip archive is truncated"},
      {"gzipInvalid", "not a valid gzip archive"},
      {"zipInvalid", "not a readable zip archive"},
      {"zipEncrypted", "the log file in the zip archive is encrypted"},
      {"zipMethod", "the zip archive uses a compression method other than deflate"},
      {"zipTruncated", "zip archive is truncated"},
      {"zipDamaged", "the zip archive is damaged"},
      {"zipInZip", "a zip archive inside a zip archive is not read; unpack it first"},
      {"gzInZip", "a gzip file inside a zip archive is not read; unpack it first"},
      {kAccessDenied, "permission denied"},
      {kOutOfMemory, "ran out of memory reading it"},
  };
  for (const auto& [code, sentence] : kSentences) {
    if (word == code) return sentence;
  }
  return "cannot read file";
}

void ScanSource(ScanContext& context, uint64_t index, int32_t threads, StreamBuffers& buffers) {
  SourceFile& file = context.set->files[index];
  if (!file.error.empty() || file.isSummary) return;
  try {
    ScanOneSource(context, index, threads, buffers);
  } catch (const std::bad_alloc&) {
    // The file fails and says why; the others go on.
    file.readOk = 0;
    file.error = kOutOfMemory;
  } catch (...) {
    // Only resource exhaustion throws (threads that cannot start).
    file.readOk = 0;
    file.error = "cannotRead";
  }
}

bool AnalyzeSources(SourceSet& set, const ScanOptions& options, Analysis& out, ScanStats& stats,
                    std::string& error) {
  double started = platform::MonotonicSeconds();
  out = Analysis{};
  out.skip = options.skip;
  stats = ScanStats{};
  stats.simdLevel = options.simdLevel;
  // An explicit count up to 256; else the processor count, 1 to 16.
  int32_t threads = ScanThreads(options.threads);

  if (options.since != std::numeric_limits<int64_t>::min() && set.files.size() > 1) {
    MarkOutsideWindow(set, options.since);
  }

  std::mutex mergeMutex;
  ScanContext context{&set, &options, &mergeMutex, &out};
  std::vector<uint64_t> queue;
  StreamBuffers buffers;
  for (uint64_t i = 0; i < set.files.size(); ++i) {
    if (set.files.size() == 1 || IsLargePlainFile(set.files[i])) {
      ScanSource(context, i, threads, buffers);
    } else {
      queue.push_back(i);
    }
  }
  if (!queue.empty()) RunWorkers(context, queue, threads);

  FinishAnalysis(out);
  AddFileTotals(set, threads, stats);
  stats.seconds = platform::MonotonicSeconds() - started;

  bool anyRead = std::any_of(set.files.begin(), set.files.end(),
                             [](const SourceFile& file) { return file.readOk != 0; });
  bool anySummary = std::any_of(set.files.begin(), set.files.end(),
                                [](const SourceFile& file) { return file.isSummary != 0; });
  if (anyRead || anySummary) return true;
  error = AccessDeniedSentence(set);
  if (!error.empty()) return false;
  error = set.files.size() == 1 ? ScanErrorSentence(set.files.front().error)
                                : "none of the files could be read as a web server log";
  return false;
}

}  // namespace tarv
