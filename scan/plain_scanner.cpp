#include "scan/plain_scanner.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "logs/formats/formats.h"
#include "platform/files/files.h"
#include "scan/plain_pipeline.h"

namespace tarv {
namespace {

constexpr int32_t kMostThreads = 256;
constexpr int32_t kMostAutomaticThreads = 16;

bool IsW3c(const LineFormat& format) { return !format.ncsa && !format.json && !format.custom; }

// Formats that split a line the same way and give it the same schema: a
// directive that only renames a column still changes the schema of the lines
// kept under it.
bool SameLayout(const LineFormat& a, const LineFormat& b) {
  return std::equal(std::begin(a.fieldColumn), std::end(a.fieldColumn), std::begin(b.fieldColumn)) &&
         a.ncsa == b.ncsa && a.trailingTime == b.trailingTime && a.json == b.json && a.custom == b.custom &&
         a.schemaId == b.schemaId;
}

// The read buffers of the chunks of one scan hold one block between them, but
// none less than this (or the block, when that is smaller): a populated buffer
// per thread of the full block size costs more memory than an analysis.
constexpr uint64_t kLeastChunkBlock = 1048576;

ScanOptions ChunkOptions(const ScanOptions& options, size_t chunks) {
  ScanOptions chunk = options;
  const uint64_t least = std::min(options.blockSize, kLeastChunkBlock);
  chunk.blockSize = std::max(least, options.blockSize / chunks);
  return chunk;
}

// A later chunk of a W3C file whose start is under another layout than the
// file's head will be parsed again. Its thread finds the "#Fields:" line in
// force at its start itself and parses the chunk under it at once; the redo
// uses that result when that line's format is the one the sections show in
// force (a repeated directive is listed once, at its first occurrence, so the
// line found may be a later copy of it).
struct EarlyRedo {
  uint64_t begin = 0;  // where the scan of the file begins
  bool parsed = false;
  SharedFormat format;  // the format it was parsed under
  ChunkResult result;
};

struct ChunkJob {
  uint64_t from = 0;
  uint64_t to = 0;
  const LineFormat* format = nullptr;
  ChunkResult* result = nullptr;
  EarlyRedo* early = nullptr;
};

bool FindEarlyFormat(const std::string& path, const ChunkJob& job, FieldsSection& found) {
  try {
    return FindFieldsLineBefore(path, job.early->begin, job.from, job.to - job.from, found,
                                job.result->bytesRead) &&
           !SameLayout(*found.format, *job.format);
  } catch (...) {
    return false;  // memory: the chunk is parsed as usual
  }
}

void RunJob(const std::string& path, const ScanOptions& options, const ChunkJob& job) {
  FieldsSection found;
  if (job.early == nullptr || !FindEarlyFormat(path, job, found)) {
    ScanChunk(path, options, job.from, job.to, *job.format, *job.result);  // adds to the look-back's bytes
    return;
  }
  // The sections of a chunk do not depend on the format it starts with: the
  // parse under the found format gives the first pass its sections.
  ChunkResult& early = job.early->result;
  ScanChunk(path, options, job.from, job.to, *found.format, early);
  job.result->sections = early.sections;
  job.result->ok = early.ok;
  job.result->error = early.error;
  job.result->startFormat = *job.format;
  job.early->parsed = true;
  job.early->format = found.format;
}

// Runs every job on a thread of its own, the first on the calling thread, and
// returns when all have ended (a jthread joins also when a later start fails).
void RunChunks(const std::string& path, const ScanOptions& options, const std::vector<ChunkJob>& jobs) {
  std::vector<std::jthread> threads;
  threads.reserve(jobs.size());
  for (size_t i = 1; i < jobs.size(); ++i) {
    const ChunkJob& job = jobs[i];
    threads.emplace_back([&path, &options, &job] { RunJob(path, options, job); });
  }
  if (!jobs.empty()) RunJob(path, options, jobs[0]);
}

const char* FirstFailure(const std::vector<ChunkResult>& results) {
  for (const ChunkResult& result : results) {
    if (!result.ok) return result.error != nullptr ? result.error : "cannot read file";
  }
  return nullptr;
}

// A second read of a search repeats the chunks of the first read of the file,
// whose counts it keeps its page by.
std::optional<std::vector<uint64_t>> FirstReadBorders(const ScanOptions& options) {
  const SearchPage* page = options.searchPage;
  if (page == nullptr || options.sourceIndex >= page->chunks.size() ||
      page->chunks[options.sourceIndex].empty()) {
    return std::nullopt;
  }
  std::vector<uint64_t> borders;
  for (const SearchChunk& chunk : page->chunks[options.sourceIndex]) borders.push_back(chunk.from);
  borders.push_back(page->chunks[options.sourceIndex].back().to);
  return borders;
}

// Line numbers of a later chunk count from the start of its chunk; the lines
// of the chunks before it move them to their place in the file.
void RebaseLines(Analysis& analysis, uint64_t lineBase) {
  for (LineSamples& samples : analysis.samples) {
    for (uint8_t i = 0; i < samples.firstCount && i < kSampleLines; ++i)
      samples.first[i].lineNumber += lineBase;
    for (uint8_t i = 0; i < samples.lastCount && i < kSampleLines; ++i)
      samples.last[i].lineNumber += lineBase;
  }
  for (StoredLine& hit : analysis.searchHits) hit.lineNumber += lineBase;
}

// Merges the analyses of chunks [from, to) into out, in order, with their line
// numbers moved behind those of the chunks before.
void MergeChunks(Analysis& out, std::vector<ChunkResult>& results, size_t from, size_t to, uint64_t& lineBase,
                 int32_t threads, std::vector<SearchChunk>& searchChunks) {
  std::vector<Analysis*> parts;
  for (size_t k = from; k < to; ++k) {
    Analysis& part = results[k].analysis;
    if (k < searchChunks.size()) searchChunks[k].matches = part.searchMatches;
    RebaseLines(part, lineBase);
    lineBase += part.linesRead;
    parts.push_back(&part);
  }
  MergeAnalyses(out, parts, threads, true);
  // A merged chunk's tables are no longer needed: free them before the
  // chunks still being parsed again grow theirs.
  for (Analysis* part : parts) *part = Analysis();
}

}  // namespace

int32_t ScanThreads(int32_t requested) {
  if (requested > 0) return std::min(requested, kMostThreads);
  unsigned processors = std::thread::hardware_concurrency();
  return static_cast<int32_t>(std::clamp<unsigned>(processors, 1, kMostAutomaticThreads));
}

std::vector<uint64_t> ChunkBorders(uint64_t begin, uint64_t end, int32_t threads) {
  const uint64_t bytes = end - begin;
  const uint64_t chunks =
      std::max<uint64_t>(1, std::min<uint64_t>(bytes / kChunkSpacing + 1, ScanThreads(threads)));
  // floor(bytes * k / chunks) without the product overflowing.
  const uint64_t whole = bytes / chunks;
  const uint64_t rest = bytes % chunks;
  std::vector<uint64_t> borders(chunks + 1);
  for (uint64_t k = 0; k <= chunks; ++k) borders[k] = begin + whole * k + rest * k / chunks;
  return borders;
}

bool ScanPlainFile(const std::string& path, const ScanOptions& options, Analysis& out, ScanStats& stats,
                   std::string& error) {
  const auto started = std::chrono::steady_clock::now();
  uint64_t size = 0;
  {
    platform::InputFile file;
    if (!file.Open(path) || !file.Size(size)) {
      error = "cannot open file";
      return false;
    }
  }
  const std::optional<std::vector<uint64_t>> firstRead = FirstReadBorders(options);
  const uint64_t end = firstRead                                        ? firstRead->back()
                       : options.readEnd != 0 && options.readEnd < size ? options.readEnd
                                                                        : size;
  const uint64_t begin = std::min(end, options.resumeOffset);
  const LineFormat format = options.givenFormat.valid ? options.givenFormat : SniffFormat(path);
  const bool w3c = IsW3c(format);
  const std::vector<uint64_t> borders = firstRead ? *firstRead : ChunkBorders(begin, end, options.threads);
  const size_t chunks = borders.size() - 1;
  // Every byte read counts, those of a pipeline that had to give up included.
  uint64_t bytesRead = 0;

  // A whole file to analyse on several threads goes through the pipeline,
  // which holds each client once; the chunks serve searches, resumed and
  // unbuffered reads and the files the pipeline gives back.
  if (chunks > 1 && begin == 0 && !options.readOnly && options.search == nullptr && !options.unbuffered) {
    std::vector<FieldsSection> sections;
    switch (ScanPlainPipeline(path, options, end, format, static_cast<int32_t>(chunks), out, sections, bytesRead,
                              error)) {
      case PipelineOutcome::kFailed:
        return false;
      case PipelineOutcome::kDone:
        FinishAnalysis(out);
        stats = ScanStats{};
        stats.bytes = stats.unpackedBytes = end;
        stats.bytesRead = bytesRead;
        stats.threads = static_cast<uint32_t>(chunks);
        stats.simdLevel = options.simdLevel;
        stats.sections = std::move(sections);
        stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return true;
      case PipelineOutcome::kFallBack:
        out = Analysis();
        break;
    }
  }

  // A W3C file sets its own format with its first "#Fields:" line; a resumed
  // one starts under the format the previous read ended with.
  const LineFormat firstFormat = !w3c ? format : begin > 0 ? options.resumeFormat : LineFormat();
  std::vector<ChunkResult> results(chunks);
  std::vector<ChunkJob> jobs(chunks);
  std::vector<EarlyRedo> early(chunks);
  for (size_t k = 0; k < chunks; ++k) {
    jobs[k] = {borders[k], borders[k + 1], k == 0 ? &firstFormat : &format, &results[k], nullptr};
    if (k > 0 && w3c && !options.readOnly) {
      early[k].begin = begin;
      jobs[k].early = &early[k];
    }
  }
  const ScanOptions chunkOptions = ChunkOptions(options, chunks);
  RunChunks(path, chunkOptions, jobs);
  if (const char* failure = FirstFailure(results)) {
    error = failure;
    return false;
  }

  std::vector<FieldsSection> sections;
  if (!options.readOnly) {
    if (w3c) {
      // Each chunk kept its own copy of a format; the file keeps one.
      FormatPool formats;
      for (ChunkResult& result : results) {
        for (FieldsSection& section : result.sections) {
          section.format = formats.Intern(section.format);
          sections.push_back(std::move(section));
        }
      }
      std::stable_sort(sections.begin(), sections.end(),
                       [](const FieldsSection& a, const FieldsSection& b) { return a.offset < b.offset; });
      // A chunk cannot know the directive before its start: one that repeats
      // it goes here, as the one pass over the file leaves it out.
      sections.erase(std::unique(sections.begin(), sections.end(),
                                 [](const FieldsSection& a, const FieldsSection& b) {
                                   return SameFormat(*a.format, *b.format);
                                 }),
                     sections.end());
    } else {
      FieldsSection section;
      section.format = format;
      sections.push_back(std::move(section));
    }
  }

  // A later chunk started under the format of the file's head; when another
  // "#Fields:" line came before its border, it is parsed again under that one.
  std::vector<ChunkRedo> redos;
  if (w3c && !options.readOnly) {
    const LineFormat* inForce = &firstFormat;
    size_t next = 0;
    for (size_t k = 1; k < chunks; ++k) {
      while (next < sections.size() && sections[next].offset < borders[k]) {
        inForce = &*sections[next++].format;
      }
      // A chunk parsed early under another format is taken from that parse
      // whatever the sections decide, as its first pass holds no records.
      if (early[k].parsed || !SameLayout(*inForce, results[k].startFormat)) {
        redos.push_back({static_cast<uint32_t>(k), *inForce});
      }
    }
  }
  // Every pass counts: the first ones, the look-backs and the early parses.
  for (size_t k = 0; k < chunks; ++k) bytesRead += results[k].bytesRead + early[k].result.bytesRead;

  // A redo whose early parse holds is final at once (had that parse failed,
  // its first pass would have failed the file). The others run on threads of
  // their own while the chunks before the first of them merge on the threads
  // left.
  std::vector<ChunkResult> redone(redos.size());
  std::vector<size_t> fresh;  // the redos that are parsed again now
  for (size_t i = 0; i < redos.size(); ++i) {
    const uint32_t k = redos[i].chunk;
    const LineFormat& parsedUnder = *early[k].format;
    const bool sameParse =
        SameFormat(parsedUnder, redos[i].format) && SameLayout(parsedUnder, redos[i].format);
    if (early[k].parsed && sameParse) {
      results[k] = std::move(early[k].result);
    } else {
      fresh.push_back(i);
    }
  }
  const size_t settled = fresh.empty() ? chunks : redos[fresh[0]].chunk;
  std::vector<SearchChunk> searchChunks;
  if (options.search != nullptr) {
    for (size_t k = 0; k < chunks; ++k) searchChunks.push_back({borders[k], borders[k + 1], 0, 0});
    searchChunks[0].matches = results[0].analysis.searchMatches;
  }
  out = std::move(results[0].analysis);
  uint64_t lineBase = out.linesRead;
  {
    std::vector<std::jthread> redoThreads;
    redoThreads.reserve(fresh.size());
    for (size_t i : fresh) {
      const uint32_t k = redos[i].chunk;
      redoThreads.emplace_back([&, i, k] {
        ScanChunk(path, chunkOptions, borders[k], borders[k + 1], redos[i].format, redone[i]);
      });
    }
    MergeChunks(out, results, 1, settled, lineBase, static_cast<int32_t>(chunks - fresh.size()), searchChunks);
  }
  for (size_t i : fresh) {
    if (!redone[i].ok) {
      error = redone[i].error != nullptr ? redone[i].error : "cannot read file";
      return false;
    }
    bytesRead += redone[i].bytesRead;
    results[redos[i].chunk] = std::move(redone[i]);
  }
  MergeChunks(out, results, settled, chunks, lineBase, static_cast<int32_t>(chunks), searchChunks);
  if (!options.leaveOpen) FinishAnalysis(out);

  stats = ScanStats{};
  stats.bytes = stats.unpackedBytes = end - begin;
  stats.bytesRead = bytesRead;
  stats.threads = static_cast<uint32_t>(chunks);
  stats.simdLevel = options.simdLevel;
  stats.reruns = static_cast<uint32_t>(redos.size());
  stats.sections = std::move(sections);
  stats.searchChunks = std::move(searchChunks);
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return true;
}

}  // namespace tarv
