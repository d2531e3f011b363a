#include "report/service/report_service.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "analysis/analysis.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "report/context.h"
#include "report/service/report_sources.h"
#include "scan/scan_driver.h"
#include "scan/summary_sources.h"

namespace tarv {
namespace {

constexpr int64_t kUnsetFrom = std::numeric_limits<int64_t>::min();
constexpr int64_t kUnsetTo = std::numeric_limits<int64_t>::max();

struct SourceMeasure {
  uint64_t fileCount = 0;
  uint64_t totalBytes = 0;
  uint64_t newestWrite = 0;
};

void Measure(const SourceSet& set, SourceMeasure& measure) {
  for (const SourceFile& file : set.files) {
    ++measure.fileCount;
    measure.totalBytes += file.size;
    measure.newestWrite = std::max(measure.newestWrite, file.lastWrite);
  }
}

bool BuildSet(std::vector<std::string> paths, SourceSet& set, ReportResult& result, bool compare) {
  for (std::string& path : paths) path = FullPath(path);
  std::string message;
  if (BuildSourceSet(paths, set, message)) return true;
  result.code = ReportResultCode(message);
  result.error = message;
  result.compareFailed = compare;
  return false;
}

// The last minute with a sample in either series, counted from 1; 0 without.
uint64_t WorkerMinutes(const ReportWorkerSeries& series) {
  size_t length = std::max(series.cpuPermille.size(), series.memoryMb.size());
  for (size_t minute = length; minute > 0; --minute) {
    size_t i = minute - 1;
    if ((i < series.cpuPermille.size() && series.cpuPermille[i] >= 0) ||
        (i < series.memoryMb.size() && series.memoryMb[i] >= 0)) {
      return minute;
    }
  }
  return 0;
}

std::string CacheKey(const ReportRequest& request, const std::string& mainNames,
                     const std::string& compareNames) {
  std::string key = mainNames;
  if (!request.comparePaths.empty()) key += " | compare " + compareNames;
  if (request.from != kUnsetFrom || request.to != kUnsetTo) {
    key += " | window " + std::to_string(request.from) + " " + std::to_string(request.to);
    if (request.endsNow) key += " now";
  }
  if (request.masked) key += " | masked";
  // A skew changes the key only when it crosses a 30-second step.
  for (const ClockSkew& skew : request.clockSkews) {
    key += " | clock " + skew.machine + " " + std::to_string(skew.skewSeconds / 30);
  }
  if (request.withContext) {
    int64_t newestEvent = 0;
    for (const ReportServerEvent& event : request.serverEvents)
      newestEvent = std::max(newestEvent, event.time);
    // Wraps like the unsigned sum it is; only equality matters.
    uint64_t contextSum = 0;
    for (const ReportCertificate& certificate : request.certificates) {
      contextSum += static_cast<uint64_t>(certificate.notAfter) + certificate.error.size();
    }
    for (const ReportWorkerSeries& series : request.workers) contextSum += WorkerMinutes(series);
    // A report with server context is made again at least once a day.
    int64_t day = platform::NowUnix() / 86400;
    key += " | context " + std::to_string(request.serverEvents.size()) + " " + std::to_string(newestEvent) +
           " " + std::to_string(static_cast<int64_t>(contextSum)) + " " + std::to_string(day);
  }
  return key;
}

bool Analyse(SourceSet& set, const ScanOptions& options, Analysis& analysis, ScanStats& stats,
             const std::string& names, ReportResult& result, bool compare) {
  std::string message;
  bool scanned = AnalyzeSources(set, ReportScanOptions(options), analysis, stats, message);
  if (scanned &&
      LoadSummarySources(set, analysis, stats, message, {options.since, options.until, options.endsNow})) {
    return true;
  }
  result.summariesFailed = scanned;
  result.failedNames = names;
  result.failedFiles = set.files.size();
  result.cause = message;
  result.code = message == "cannot read file" ? 5 : 4;
  result.error = message.empty() ? names : names + ": " + message;
  result.compareFailed = compare;
  return false;
}

// Keeps the parsed document of the front entry only and the texts within the
// job's budget, and gives what was let go back to the system: a report of a
// large site leaves hundreds of megabytes behind otherwise.
void TrimCache(AnalysisJob& job, bool released) {
  for (auto entry = std::next(job.cache.begin()); entry != job.cache.end(); ++entry) {
    if (!entry->report) continue;
    entry->report.reset();
    released = true;
  }
  uint64_t bytes = 0;
  size_t kept = 0;
  for (const CachedReport& entry : job.cache) {
    bytes += entry.json->size();
    if (kept > 0 && (kept == kCachedReports || bytes > job.cacheBytes)) break;
    ++kept;
  }
  if (job.cache.size() > kept) {
    job.cache.resize(kept);
    released = true;
  }
  if (released) platform::ReturnFreedMemory();
}

// `built`: the entry was just made, and the analyses behind it are freed.
void Serve(AnalysisJob& job, std::list<CachedReport>::iterator entry, bool built, const ReportRequest& request,
           ReportResult& result) {
  job.cache.splice(job.cache.begin(), job.cache, entry);
  CachedReport& front = job.cache.front();
  if (!request.textOnly && !(front.report && front.parsed.Covers(request.parts))) {
    auto report = std::make_shared<JsonValue>();
    std::string parseError;
    if (!ParseReportParts(*front.json, request.parts, *report, parseError)) {
      result.code = 6;
      result.error = parseError;
      return;
    }
    front.report = std::move(report);
    front.parsed = request.parts;
  }
  TrimCache(job, built);
  result.report = front.report;
  result.json = front.json;
  result.code = 0;
}

// Analyses the sets and writes the report into entry's text and document.
bool BuildEntry(const AnalysisJob& job, const ReportRequest& request, SourceSet& mainSet,
                SourceSet& compareSet, const std::string& mainNames, const std::string& compareNames,
                CachedReport& entry, ReportResult& result) {
  const bool comparing = !request.comparePaths.empty();
  ScanOptions options = job.options;
  options.since = request.from;
  options.until = request.to;
  options.endsNow = request.endsNow;
  Analysis analysis;
  ScanStats stats;
  if (!Analyse(mainSet, options, analysis, stats, mainNames, result, false)) return false;
  // The previous period lies outside the request's window by definition, so
  // it is read whole; a filtered one would compare against nothing.
  Analysis previous;
  ScanStats previousStats;
  if (comparing && !Analyse(compareSet, job.options, previous, previousStats, compareNames, result, true))
    return false;

  ReportInput input = MakeReportInput(mainNames, mainSet, analysis, stats);
  if (comparing) SetPreviousPeriod(input, compareNames, compareSet, previous, previousStats);
  input.clockSkews = request.clockSkews;
  input.withServerContext = request.withContext;
  input.serverEvents = request.serverEvents;
  input.certificates = request.certificates;
  input.workers = request.workers;
  ReportOptions reportOptions;
  reportOptions.masked = request.masked;
  reportOptions.from = request.from;
  reportOptions.to = request.to;
  reportOptions.endsNow = request.endsNow;
  ReportOutput output;
  BuildReportJson(output, input, reportOptions);
  // The document is parsed when it is served, once the analyses are gone.
  entry.json = std::make_shared<const std::string>(std::move(output.json));
  return true;
}

}  // namespace

int32_t ReportResultCode(const std::string& message) {
  return message.find(": no log files in this folder") != std::string::npos ? 3 : 2;
}

std::string JoinPathNames(const SourceSet& set) {
  std::string joined;
  for (const std::string& root : set.roots) {
    if (!joined.empty()) joined += "; ";
    joined += root;
  }
  return joined;
}

namespace {

// False when the report is neither in the cache nor made: a failure, or with
// onlyCached a report the cache does not hold.
bool MakeReport(AnalysisJob& job, ReportResult& result, const ReportRequest& request, bool onlyCached) {
  result = ReportResult();
  if (request.paths.empty()) {
    result.code = 1;
    return false;
  }
  SourceSet mainSet;
  SourceSet compareSet;
  const bool comparing = !request.comparePaths.empty();
  if (!BuildSet(request.paths, mainSet, result, false)) return false;
  if (comparing && !BuildSet(request.comparePaths, compareSet, result, true)) return false;

  SourceMeasure measure;
  Measure(mainSet, measure);
  if (comparing) Measure(compareSet, measure);
  const std::string mainNames = JoinPathNames(mainSet);
  const std::string compareNames = comparing ? JoinPathNames(compareSet) : std::string();
  std::string key = CacheKey(request, mainNames, compareNames);

  // Paths are compared exactly: on this system two names that differ only in
  // case are two folders.
  for (auto entry = job.cache.begin(); entry != job.cache.end(); ++entry) {
    if (entry->fileCount == measure.fileCount && entry->totalBytes == measure.totalBytes &&
        entry->newestWrite == measure.newestWrite && entry->key == key) {
      Serve(job, entry, false, request, result);
      return result.code == 0;
    }
  }
  if (onlyCached) return false;

  CachedReport entry;
  if (!BuildEntry(job, request, mainSet, compareSet, mainNames, compareNames, entry, result)) return false;
  entry.key = std::move(key);
  entry.fileCount = measure.fileCount;
  entry.totalBytes = measure.totalBytes;
  entry.newestWrite = measure.newestWrite;
  job.cache.push_front(std::move(entry));
  Serve(job, job.cache.begin(), true, request, result);
  return result.code == 0;
}

}  // namespace

void MakeReportFromPaths(AnalysisJob& job, ReportResult& result, const ReportRequest& request) {
  MakeReport(job, result, request, false);
}

bool FindCachedReport(AnalysisJob& job, ReportResult& result, const ReportRequest& request) {
  return MakeReport(job, result, request, true);
}

void AdoptReports(AnalysisJob& job, AnalysisJob& made) {
  if (made.cache.empty()) return;
  job.cache.splice(job.cache.begin(), made.cache);
  TrimCache(job, false);
}

}  // namespace tarv
