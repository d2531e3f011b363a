#include "agent/file_summary.h"

#include <algorithm>
#include <iterator>

#include "agent/agent.h"
#include "agent/earlier_summaries.h"
#include "agent/entry_points.h"
#include "agent/forward_place.h"
#include "agent/kept_days.h"
#include "analysis/summary_file.h"
#include "core/files.h"
#include "core/text.h"
#include "logs/formats/w3c_fields.h"
#include "logs/httperr/httperr.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "scan/path_text.h"
#include "scan/plain_scanner.h"
#include "scan/scan_driver.h"

namespace tarv::net {
namespace {

// How far before the covered end the last record of the stored stretch is
// looked for: the summary does not keep its time, and one pass compares the
// first new record with it.
constexpr uint64_t kLastRecordLookBack = 4096;

struct Summary {
  Analysis analysis;
  ScanStats stats;
};

// The format in force before byte `before`: that of the last section that
// starts below it, in stored order; the empty format when none does.
LineFormat FormatBefore(const std::vector<FieldsSection>& sections, uint64_t before) {
  const FieldsSection* last = nullptr;
  for (const FieldsSection& section : sections) {
    if (section.offset < before) last = &section;
  }
  return last != nullptr ? *last->format : LineFormat();
}

// The time of the last record within the read's window that the stored
// stretch ends with, read back from its last lines; kNoTime when none is
// found there.
int64_t LastRecordTime(const std::string& path, const ScanOptions& read, const std::vector<FieldsSection>& sections,
                       uint64_t offset) {
  ScanOptions options = read;
  options.threads = 1;
  options.search = nullptr;
  options.resumeOffset = offset > kLastRecordLookBack ? offset - kLastRecordLookBack : 0;
  options.readEnd = offset;
  options.resumeFormat = FormatBefore(sections, options.resumeOffset);
  options.leaveOpen = 1;
  Analysis tail;
  ScanStats ignored;
  std::string error;
  if (!ScanPlainFile(path, options, tail, ignored, error)) return kNoTime;
  return tail.lastTime;
}

// The sections of a resumed scan after the stored ones; a directive that
// repeats the format in force is left out, as one pass leaves it out.
void AppendSections(std::vector<FieldsSection>& stored, std::vector<FieldsSection>& added) {
  for (FieldsSection& section : added) {
    if (!stored.empty() && SameFormat(*stored.back().format, *section.format)) continue;
    stored.push_back(std::move(section));
  }
}

enum class Extension { kDone, kRebuild, kFailed };

bool HasCutRequests(const Analysis& a) {
  return std::any_of(std::begin(a.cutRequests), std::end(a.cutRequests), [](uint64_t n) { return n != 0; });
}

Extension Extend(const AgentOptions& options, const SourceFile& file, const std::string& summaryPath, uint64_t size,
                 int64_t now, TailState& state, Summary& summary, std::string& bytes, std::string& error) {
  SummaryHeader header;
  std::string readError;
  // The summary records the bytes it covers: a sidecar whose offset is not
  // that end (moved back, or left from another summary) would count lines
  // twice or never. Earlier builds kept far days in a summary's tables (its
  // cut requests), and those before version 8 in its totals without a
  // record of them: made again once, it holds them nowhere.
  if (!ReadWholeFile(summaryPath, bytes) || !ReadSummary(bytes, summary.analysis, summary.stats, header, readError) ||
      summary.stats.bytes != state.offset || HasCutRequests(summary.analysis) ||
      header.version < kRowDaysSummaryVersion) {
    summary = Summary();
    return Extension::kRebuild;
  }
  bytes.clear();
  const uint64_t end = LastCompleteLineEnd(file.path, size);
  if (end <= state.offset) {
    FinishAnalysis(summary.analysis);
    return Extension::kDone;
  }
  ScanOptions read = options.read;
  read.resumeOffset = state.offset;
  read.readEnd = end;
  read.resumeFormat = FormatBefore(summary.stats.sections, state.offset);
  read.leaveOpen = 1;
  Analysis added;
  ScanStats addedStats;
  if (!ScanPlainFile(file.path, read, added, addedStats, error)) return Extension::kFailed;
  const KeptDays kept = KeptDaysOf(options, now, {&summary.analysis, &added});
  if (HasFarDays(summary.analysis, kept)) {
    // The newest day moved on: days it kept are now more than a year back.
    summary = Summary();
    return Extension::kRebuild;
  }
  read.since = kept.since;
  read.until = kept.until;
  if (HasFarDays(added, kept)) {
    Analysis within;
    ScanStats withinStats;
    if (!ScanPlainFile(file.path, read, within, withinStats, error)) return Extension::kFailed;
    NoteFarDays(added, within);
    added = std::move(within);
    addedStats = std::move(withinStats);
  }

  Analysis& analysis = summary.analysis;
  // The last record kept, as one pass within the kept days last saw.
  analysis.lastTime = LastRecordTime(file.path, read, summary.stats.sections, state.offset);
  // Merged side by side in the canonical layout: one sort of every entry
  // rather than a probe per new entry and a canonicalisation of the whole
  // table after it.
  Analysis* parts[] = {&added};
  MergeAnalyses(analysis, parts, read.threads, true);
  // One log keeps one list of the servers it logged, as its one-pass
  // summary does: a list per extension would keep growing and would part
  // servers that the log names together.
  analysis.fileNodes.clear();
  NoteFileNodes(analysis);
  AppendSections(summary.stats.sections, addedStats.sections);
  summary.stats.bytes += addedStats.bytes;
  summary.stats.bytesRead += addedStats.bytesRead;
  summary.stats.unpackedBytes += addedStats.unpackedBytes;

  state.offset = end;
  FinishAnalysis(analysis);
  return Extension::kDone;
}

bool Rebuild(const AgentOptions& options, const AgentSource& source, const SourceFile& file, uint64_t size,
             bool extensible, TailState& state, Summary& summary, std::string& error, const KeptDays& kept = {}) {
  summary = Summary();
  SourceSet set;
  set.name = source.path;
  set.roots = {source.path};
  set.multi = false;
  set.files = {file};
  ScanOptions read = options.read;
  read.leaveOpen = 0;
  read.since = kept.since;
  read.until = kept.until;
  uint64_t end = 0;
  if (extensible) {
    end = LastCompleteLineEnd(file.path, size);
    // A log of no whole line yet (made empty by rotation) is a log of no
    // lines: its summary replaces the one of the log that stood there.
    if (end == 0) {
      FinishAnalysis(summary.analysis);
      state.offset = 0;
      return true;
    }
    read.readEnd = end;
  }
  if (!AnalyzeSources(set, read, summary.analysis, summary.stats, error)) return false;
  FinishAnalysis(summary.analysis);
  if (extensible) state.offset = end;
  return true;
}

// A log with days that are not kept (a clock gone wrong: rare) is read again
// within those that are, so that reading a log costs nothing more per line.
bool RebuildWithinKeptDays(const AgentOptions& options, const AgentSource& source, const SourceFile& file,
                           uint64_t size, bool extensible, int64_t now, TailState& state, Summary& summary,
                           std::string& error) {
  const KeptDays kept = KeptDaysOf(options, now, {&summary.analysis});
  if (!HasFarDays(summary.analysis, kept)) return true;
  Summary within;
  if (!Rebuild(options, source, file, size, extensible, state, within, error, kept)) return false;
  NoteFarDays(summary.analysis, within.analysis);
  summary = std::move(within);
  return true;
}

// Replaces the summary and its sidecars. The old ".tail" goes first, so that
// no crash or failed step can pair the new summary with the old offset; a
// failed write puts it back.
bool WriteStored(const AgentOptions& options, const AgentSource& source, const SourceFile& file,
                 const std::string& summaryPath, const Summary& summary, bool withTail, const TailState& state,
                 int64_t started, std::string& bytes, std::string& error) {
  SummaryHeader header;
  header.machine = options.machine.empty() ? MachineName() : options.machine;
  header.logPath = file.path;
  header.site = source.name;
  header.fileName = FileNameOf(file.path);
  if (!WriteSummary(summary.analysis, summary.stats, header, bytes)) {
    error = "cannotBuild";
    return false;
  }
  const std::string tailPath = summaryPath + ".tail";
  std::string oldTail;
  const bool hadTail = ReadWholeFile(tailPath, oldTail);
  if (hadTail && !platform::RemoveFile(tailPath)) {
    error = "cannotWrite";
    return false;
  }
  std::string word;
  if (!platform::ReplaceFileAtomically(summaryPath, bytes, &word, 0600)) {
    // A full store is said as such: the console tells it once.
    error = word == "diskFull" ? "storeFull" : "cannotWrite";
    std::string ignored;
    if (hadTail) WriteFileAtomic(tailPath, oldTail, ignored);
    return false;
  }
  SetFileModifiedUnix(summaryPath, started);
  if (withTail) WriteTailState(summaryPath, state);
  platform::RemoveFile(summaryPath + ".sent");
  return true;
}

// A compressed log keeps the head of its text too, so that it is known when
// rotation renames it again (access.log.1.gz to access.log.2.gz); its offset
// is the one of the log it took over, else the end of its text. The lines
// the forwarder held of it stay held: those of the log it took over, or
// those its own sidecar kept when it is summarised again.
TailState CompressedTail(const SourceFile& file, const ScanStats& stats, const EarlierSummary* moved,
                         const std::string& summaryPath) {
  TailState state;
  state.headIdentity = HeadIdentity(file, kHeadIdentityBytes, state.headLength);
  state.offset = moved != nullptr ? moved->state.offset : stats.unpackedBytes;
  state.forwarded = state.offset;
  TailState own;
  const TailState* held = moved != nullptr ? &moved->state : nullptr;
  if (held == nullptr && ReadTailState(summaryPath, own) && own.headIdentity == state.headIdentity &&
      own.headLength == state.headLength && own.offset == state.offset) {
    held = &own;
  }
  if (held != nullptr) {
    state.forwarded = std::min(held->forwarded, state.offset);
    state.heldSince = held->heldSince;
  }
  return state;
}

// Whether the file the update began with is still at the log's path (for a
// zip entry, its archive's).
bool StillAtItsPath(const SourceFile& file, const platform::FileInfo& before) {
  platform::FileInfo now;
  const std::string& path = file.zipPath.empty() ? file.path : file.zipPath;
  return before.inode != 0 && platform::GetFileInfo(path, now) && now.device == before.device &&
         now.inode == before.inode;
}

}  // namespace

bool IsExtensibleLog(const SourceFile& file) {
  return file.zipPath.empty() && !EndsWithIgnoringCase(file.path, ".gz") && !IsHttpErrFile(file.path);
}

SummaryUpdate UpdateFileSummary(const AgentOptions& options, const AgentSource& source, const SourceFile& file,
                                const std::string& summaryPath, std::string& error,
                                const std::vector<EarlierSummary>* earlier) {
  const int64_t started = platform::NowUnix();
  const bool extensible = IsExtensibleLog(file);
  platform::FileInfo at;  // the file the update begins with; for a zip entry, its archive
  const bool found = platform::GetFileInfo(file.zipPath.empty() ? file.path : file.zipPath, at);
  const uint64_t size = found && file.zipPath.empty() ? at.size : 0;
  const auto failed = [&] { return StillAtItsPath(file, at) ? SummaryUpdate::kFailed : SummaryUpdate::kMoved; };

  TailState state;
  Summary summary;
  bool done = false;
  // One buffer takes the stored summary and then the new one, made at about
  // the new one's size up front (a summary grows by less than its log): a
  // summary of many megabytes is then neither grown step by step nor its
  // pages taken from the system twice.
  TailState stored;
  const bool usable = extensible && ReadTailState(summaryPath, stored) && stored.headLength != 0;
  std::string bytes;
  platform::FileInfo old;
  if (platform::GetFileInfo(summaryPath, old) && old.size < kWholeFileLimit) {
    const uint64_t grown = usable && size > stored.offset ? size - stored.offset : 0;
    bytes.reserve(old.size + std::min(grown, old.size));
  }
  if (extensible) {
    uint64_t length = 0;
    const uint64_t identity = HeadIdentity(file, usable ? stored.headLength : kHeadIdentityBytes, length);
    state = TailState{0, identity, length};
    if (usable && identity == stored.headIdentity && length == stored.headLength && size >= stored.offset) {
      state = stored;
      switch (Extend(options, file, summaryPath, size, started, state, summary, bytes, error)) {
        case Extension::kDone:
          done = true;
          break;
        case Extension::kFailed:
          return failed();
        case Extension::kRebuild:
          // The same log: what its receiver took stays taken.
          state = TailState{0, identity, length, stored.forwarded, stored.heldSince};
          error.clear();
          break;
      }
    }
  }
  // Compression writes beside the log and removes it only once done; a
  // round between the two must not count the lines twice, nor keep a
  // summary of the copy that no later round would look at again.
  if (!done && earlier != nullptr && CompressedCopyOfALogStillThere(*earlier, file)) {
    DropSummary(summaryPath);
    return SummaryUpdate::kWaiting;
  }
  const EarlierSummary* moved =
      !done && earlier != nullptr ? FindEarlierSummary(*earlier, file, size, summaryPath) : nullptr;
  // A log moved by rotation goes on from where its lines went under the old
  // name; the bytes read this round begin where its summary ended.
  if (moved != nullptr) {
    state.forwarded = moved->state.forwarded;
    state.heldSince = moved->state.heldSince;
  }
  const uint64_t fresh = done ? stored.offset : moved != nullptr ? moved->state.offset : state.forwarded;
  if (!done && (!Rebuild(options, source, file, size, extensible, state, summary, error) ||
                !RebuildWithinKeptDays(options, source, file, size, extensible, started, state, summary, error))) {
    return failed();
  }
  const bool compressed = file.zipPath.empty() && IsGzipPath(file);
  if (compressed) state = CompressedTail(file, summary.stats, moved, summaryPath);
  // Rotation may have moved the log on during its scan: the store then stays
  // as it was, for the next round to find the log under its new name (a
  // summary under the old name would be of a log no longer there, and a
  // compressed one without the head that its new name is found by).
  if (!StillAtItsPath(file, at)) return SummaryUpdate::kMoved;
  if (extensible) {
    // The place reached is kept beside the summary it will be written with:
    // a summary that does not cover the offset kept is made again, and the
    // one of another log under the name goes first so that none is taken
    // for it.
    bool placeKept = done;
    ForwardCovered(options, source, file, file.path, started, fresh, state, [&](const TailState& reached) {
      if (!placeKept) platform::RemoveFile(summaryPath);
      placeKept = true;
      WriteTailState(summaryPath, reached);
    });
  }
  // Lines still held for the receiver went into the compressed file: they go
  // from its text, the place kept with the log's summary until this one is
  // written.
  if (compressed) {
    TailState kept = moved != nullptr ? moved->state : state;
    ForwardFromCompressed(options, source, file, summaryPath, started, state, [&](const TailState& reached) {
      kept.forwarded = reached.forwarded;
      WriteTailState(moved != nullptr ? moved->summaryPath : summaryPath, kept);
    });
  }
  const bool withTail = extensible || (compressed && state.offset != 0 && state.headLength != 0);
  if (!WriteStored(options, source, file, summaryPath, summary, withTail, state, started, bytes, error)) {
    return SummaryUpdate::kFailed;
  }
  // Looked at now, not when the round listed the folder: the log may have
  // gone since, and no later round would drop its summary.
  if (moved != nullptr && EarlierLogReplaced(*moved)) DropEarlierSummary(*moved);
  return SummaryUpdate::kWritten;
}

void ResumeForwarding(const AgentOptions& options, const AgentSource& source, const SourceFile& file,
                      const std::string& summaryPath) {
  const AgentEntryPoints steps = AgentSteps();
  TailState state;
  const bool compressed = file.zipPath.empty() && IsGzipPath(file);
  if ((!IsExtensibleLog(file) && !compressed) || steps.forwardEnabled == nullptr || !steps.forwardEnabled() ||
      !ReadTailState(summaryPath, state) || state.forwarded >= state.offset) {
    return;
  }
  const auto savePlace = [&](const TailState& reached) { WriteTailState(summaryPath, reached); };
  if (compressed) {
    ForwardFromCompressed(options, source, file, summaryPath, platform::NowUnix(), state, savePlace);
  } else {
    ForwardCovered(options, source, file, file.path, platform::NowUnix(), state.offset, state, savePlace);
  }
  WriteTailState(summaryPath, state);
}

}  // namespace tarv::net
