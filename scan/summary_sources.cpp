// Loading the summary files of a source set into the total of its scan.

#include "scan/summary_sources.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>

#include "analysis/day_tables.h"
#include "analysis/summary_file.h"
#include "analysis/window_cut.h"
#include "core/civil.h"
#include "core/saturating.h"
#include "platform/files/files.h"
#include "platform/machine_name.h"
#include "scan/path_text.h"

namespace tarv {
namespace {

constexpr size_t kHeaderBytes = size_t{1} << 20;

bool HasSummary(const SourceSet& set) {
  return std::any_of(set.files.begin(), set.files.end(),
                     [](const SourceFile& f) { return f.isSummary != 0; });
}

// The header of a summary from its first 1 MiB; false when the file cannot be
// opened or its header is not all there.
bool PeekFileHeader(const SourceFile& file, std::string& head, SummaryHeader& header) {
  platform::InputFile input;
  if (!input.Open(file.path)) return false;
  int64_t got = input.ReadAt(0, head.data(), head.size());
  if (got < 0) return false;
  uint64_t lines = 0;
  std::string error;
  return PeekSummaryHeader(std::string_view(head.data(), static_cast<size_t>(got)), header, lines, error);
}

// Whether a log file of the set lies at or under the path a summary of this
// machine summarised: such a summary, written into the folder it summarises,
// would count those lines a second time.
bool SummarisesLogsOf(const SourceSet& set, const SummaryHeader& header, const std::string& machine) {
  if (header.logPath.empty() || header.machine != machine) return false;
  const std::string_view root = header.logPath;
  return std::any_of(set.files.begin(), set.files.end(), [root](const SourceFile& file) {
    if (file.isSummary) return false;
    const std::string_view path = file.path;
    return path == root || (path.size() > root.size() && path.starts_with(root) &&
                            (IsPathSeparator(path[root.size()]) || IsPathSeparator(root.back())));
  });
}

// Marks the summaries of logs that the set reads itself.
void SkipSummariesOfReadLogs(SourceSet& set) {
  const std::string machine = platform::MachineName();
  std::string head(kHeaderBytes, '\0');
  for (SourceFile& file : set.files) {
    if (!file.isSummary || !file.error.empty()) continue;
    SummaryHeader header;
    if (PeekFileHeader(file, head, header) && SummarisesLogsOf(set, header, machine)) {
      file.error = kSummaryOfReadLogs;
    }
  }
}

// A report writes every minute of every day it shows, some 12 KB of text a
// day whatever the day holds, so the days whose minutes it shows are bounded
// by the bytes of the summary that brings them: more than a year of days
// whatever their size, and a day for every 512 bytes beyond, less than a day
// of a request an hour takes (750). The series of a summary's oldest days
// past that are left out, never their requests: those stay in the totals and
// the rows' days, and the report names the file.
constexpr uint64_t kFreeDays = 400;
constexpr uint64_t kSummaryBytesPerDay = 512;

// The day numbers of the series, distinct, newest first.
std::vector<int64_t> SeriesDays(const Analysis& a) {
  std::vector<int64_t> days;
  days.reserve(a.days.size() + a.httpErr.days.size());
  for (const DayStats& day : a.days) days.push_back(DaysFromDate(day.date));
  for (const HttpErrDay& day : a.httpErr.days) days.push_back(DaysFromDate(day.date));
  std::sort(days.begin(), days.end(), std::greater<>());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

// The series of a summary's own oldest days beyond what its bytes justify;
// what one file brings never pushes out another's days.
void LeaveOutOldDays(Analysis& fresh, uint64_t allowed, SourceFile& file) {
  const std::vector<int64_t> days = SeriesDays(fresh);
  if (days.size() <= allowed) return;
  file.daysLeftOutRequests = DropSeriesBefore(fresh, days[allowed - 1]);
  file.daysLeftOut = days.size() - allowed;
}

// The last second of the day that holds the second t.
int64_t EndOfDay(int64_t t) {
  constexpr int64_t kDay = 86400;
  if (t >= std::numeric_limits<int64_t>::max() - kDay) return t;
  return (t >= 0 ? t / kDay : (t - kDay + 1) / kDay) * kDay + kDay - 1;
}

// Decodes one summary into fresh records and merges them only when the whole
// file decoded, so a damaged summary never reaches the total.
void LoadOne(SourceFile& file, uint32_t index, uint64_t machines, const TimeWindow& window, Analysis& total,
             ScanStats& stats) {
  std::string bytes;
  try {
    if (!ReadWholeFileUnbounded(file.path, bytes)) {
      file.error = "cannotRead";
      return;
    }
  } catch (const std::bad_alloc&) {
    // No memory for a file this size: this summary fails, the others load.
    file.error = kOutOfMemory;
    return;
  }
  Analysis fresh;
  ScanStats counters;
  SummaryHeader header;
  std::string error;
  if (!ReadSummary(bytes, fresh, counters, header, error)) {
    file.error = error;
    return;
  }
  // Days after the summary was made would push out the days of others.
  if (SeriesAfterMadeAt(fresh, header.madeAt)) {
    file.error = "summaryInvalid";
    return;
  }
  // Summaries of earlier builds hold their far days' requests in their
  // counts and tables, those of this build nowhere. A summary made under a
  // window (which its header keeps) holds there what the window cut.
  if (header.since == 0 && header.until == 0) {
    for (const uint64_t requests : fresh.cutRequests) file.farDayRequests += requests;
  }
  for (const uint64_t requests : fresh.farDayRequests) file.farDayRequests += requests;
  int64_t first = 0, last = 0;
  const bool dated = window.IsSet() && SeriesPeriod(fresh, first, last);
  // Counted in the file but in no day: in no window either.
  if (dated && header.version < kRowDaysSummaryVersion) file.unknownLeftOut = CutUnrecordedShortfall(fresh);
  if (dated && (last < window.since || first > window.until)) {
    // Read, but nothing it records lies in the window: its lines are counted
    // as outside it, as those of a log read under the window are.
    const HttpErrStats& errors = fresh.httpErr;
    file.linesOutsideWindow = fresh.outsideWindow;
    AddCapped(file.linesOutsideWindow, fresh.lines - std::min(fresh.badLines, fresh.lines));
    AddCapped(file.linesOutsideWindow, errors.lines - std::min(errors.badLines, errors.lines));
    if (first > window.until) file.linesAfterWindow = file.linesOutsideWindow;
    file.outsideWindow = 1;
    file.readOk = 1;
    return;
  }
  if (window.IsSet() && (!dated || first < window.since || last > window.until || file.unknownLeftOut != 0)) {
    // The requests stamped after the window's end are cut first, to be
    // counted apart from those before its start.
    uint64_t cutBefore = 0, cutAfter = 0;
    for (const uint64_t requests : fresh.cutRequests) cutBefore += requests;
    CutSeriesToWindow(fresh, std::numeric_limits<int64_t>::min(), window.until);
    for (const uint64_t requests : fresh.cutRequests) cutAfter += requests;
    fresh.afterWindow += cutAfter - cutBefore;
    CutSeriesToWindow(fresh, window.since, window.until);
    // A window of whole days also cuts the rows that keep their days; the
    // file's other tables stay its whole file's. One that ends at the
    // report's moment holds the rest of its last day too, as no line can
    // rightly lie later: should one, the series lost it and the rows did
    // not, and the rows stay the whole file's.
    const int64_t rowsUntil = window.endsNow ? EndOfDay(window.until) : window.until;
    CutTablesToDays(fresh, window.since, rowsUntil);
    file.wholeFile = 1;
  }
  // Only a report pays for the series it shows. A total that keeps the rows'
  // days is to be written as a summary: it keeps every day its summaries
  // hold, its size bounded by theirs, so that no window on it later counts
  // requests that lie in no day.
  if (total.skip & kSkipRowDays) LeaveOutOldDays(fresh, kFreeDays + bytes.size() / kSummaryBytesPerDay, file);
  // Summaries of several machines whose lines did not name their server: one
  // node per machine.
  if (machines > 1 && fresh.fieldCounts[kFieldComputerName] == 0) CollapseNodes(fresh, header.machine);
  MergeAnalysis(total, fresh);

  stats.bytes += file.size;
  stats.bytesRead += bytes.size();
  stats.unpackedBytes += counters.unpackedBytes;
  for (FieldsSection& section : counters.sections) {
    section.fileIndex = index;
    stats.sections.push_back(std::move(section));
  }

  // A summary of an HTTP.sys error log counts its lines there, as the scan
  // of that log does.
  file.lines = fresh.lines + fresh.httpErr.lines;
  file.badLines = fresh.badLines + fresh.httpErr.badLines;
  file.fieldsDirectives = fresh.fieldsDirectives;
  file.stats.unpackedBytes = counters.unpackedBytes;
  file.machine = std::move(header.machine);
  file.logPath = std::move(header.logPath);
  file.fileName = std::move(header.fileName);
  file.madeAt = header.madeAt;
  file.fromAgent = header.site.empty() ? 0 : 1;
  file.since = header.since;
  file.until = header.until;
  file.readOk = 1;
}

}  // namespace

bool LoadSummarySources(SourceSet& set, Analysis& total, ScanStats& stats, std::string& error,
                        const TimeWindow& window) {
  if (!HasSummary(set)) return true;
  SkipSummariesOfReadLogs(set);
  const uint64_t machines = ReadSummaryHeaders(set);

  bool loadedAny = false;
  bool readAny = false;
  for (size_t i = 0; i < set.files.size(); ++i) {
    SourceFile& file = set.files[i];
    if (file.readOk) readAny = true;
    if (!file.isSummary || !file.error.empty()) continue;
    LoadOne(file, static_cast<uint32_t>(i), machines, window, total, stats);
    if (file.readOk) loadedAny = readAny = true;
    set.daysLeftOut += file.daysLeftOut;
    set.daysLeftOutRequests += file.daysLeftOutRequests;
  }
  if (loadedAny) FinishAnalysis(total);
  if (readAny) return true;

  if (set.files.size() == 1 && set.files[0].error == "summaryVersion") {
    error = "the summary was made by another version of Tarv";
  } else if (set.files.size() == 1 && set.files[0].error == kSummaryTooCostly) {
    error = std::string("the summary ") + kSummaryTooCostlySentence;
  } else if (set.files.size() == 1 && set.files[0].isSummary) {
    error = "the summary is incomplete or damaged";
  } else {
    error = "none of the files could be read as a web server log or a Tarv summary";
  }
  return false;
}

uint64_t ReadSummaryHeaders(const SourceSet& set) {
  std::vector<std::string> machines;
  std::string head(kHeaderBytes, '\0');
  for (const SourceFile& file : set.files) {
    if (!file.isSummary || !file.error.empty()) continue;
    SummaryHeader header;
    if (!PeekFileHeader(file, head, header)) continue;
    if (std::find(machines.begin(), machines.end(), header.machine) == machines.end()) {
      machines.push_back(std::move(header.machine));
    }
  }
  return machines.size();
}

}  // namespace tarv
