#pragma once

// Reports made from paths for every caller but the command line's own report
// mode (the page, the API, scheduled reports, reviews): sources built,
// analysed, the document written and parsed back in the chapters a caller
// reads, and the last four reports of a job kept as their JSON text within a
// budget of bytes, so that a request for logs that have not changed is
// answered without reading them again.

#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "logs/scan.h"
#include "report/report_parts.h"
#include "report/server_context.h"
#include "scan/sources.h"

namespace tarv {

struct ReportRequest {
  std::vector<std::string> paths;                      // at least one
  std::vector<std::string> comparePaths;               // empty: no comparison
  int64_t from = std::numeric_limits<int64_t>::min();  // min: unset
  int64_t to = std::numeric_limits<int64_t>::max();    // max: unset
  bool endsNow = false;                                // to is the report's moment
  bool masked = false;
  std::vector<ClockSkew> clockSkews;
  bool withContext = false;
  std::vector<ReportServerEvent> serverEvents;
  std::vector<ReportCertificate> certificates;
  std::vector<ReportWorkerSeries> workers;
  // Only the text is wanted: the document is not parsed for this request (it
  // takes some forty times the text's memory, most of it for the minute
  // series of every day).
  bool textOnly = false;
  // The chapters of the document the caller reads: only they are parsed.
  ReportParts parts;
};

struct ReportResult {
  int32_t code = 0;  // 0 to 6; see MakeReportFromPaths
  std::string error;
  bool compareFailed = false;
  // Codes 4 and 5: the roots and file count of the set that failed, and the
  // bare reason; summariesFailed when the summary files among it did.
  std::string failedNames;
  uint64_t failedFiles = 0;
  std::string cause;
  bool summariesFailed = false;
  // Set when code is 0: the cached document (null for a request of the text
  // only; it may hold more chapters than were asked for) and its text, shared
  // with the cache and never changed, so that an answer may go on holding
  // them after the cache lets them go, and no request copies them.
  std::shared_ptr<const JsonValue> report;
  std::shared_ptr<const std::string> json;
};

struct CachedReport {
  std::string key;
  uint64_t fileCount = 0;
  uint64_t totalBytes = 0;
  uint64_t newestWrite = 0;  // FILETIME
  // The parsed document takes several times the text's memory, so only the
  // report served last keeps it (null in the others), with the chapters
  // parsed; another is parsed again from its text when it is asked for.
  std::shared_ptr<const JsonValue> report;
  ReportParts parsed;
  std::shared_ptr<const std::string> json;
};

inline constexpr size_t kCachedReports = 4;
inline constexpr uint64_t kCachedReportBytes = uint64_t{256} << 20;

// One per kind of caller; used by one thread at a time.
struct AnalysisJob {
  explicit AnalysisJob(ScanOptions scanOptions, uint64_t cacheBytes = kCachedReportBytes)
      : options(scanOptions), cacheBytes(cacheBytes) {}

  const ScanOptions options;
  // The most the texts of the cached reports take together; the report
  // served last is kept whatever its size.
  const uint64_t cacheBytes;
  std::list<CachedReport> cache;  // most recently used first, at most four
};

// Fills result: code 0 with the report (from the cache while no source file
// was added, removed, resized or rewritten and the request is the same);
// 1 no paths; 2 a source list could not be built (3 when a folder holds no
// log files); 4 a set could not be analysed (5 when a file could not be
// read); 6 the document did not parse back. A failure leaves the cache as it
// was.
void MakeReportFromPaths(AnalysisJob& job, ReportResult& result, const ReportRequest& request);

// The report of the request when the job's cache holds it for the sources as
// they are now (result as MakeReportFromPaths fills it); false, reading
// nothing but the sources' sizes and times, when it does not.
bool FindCachedReport(AnalysisJob& job, ReportResult& result, const ReportRequest& request);

// Moves the reports `made` holds to the front of the job's cache, the one
// served first, within the cache's bounds: a report made apart from the job,
// while the job's cache stayed free for others to read.
void AdoptReports(AnalysisJob& job, AnalysisJob& made);

// 3 when the reason in parentheses of a source builder's message begins with
// "no log files in this folder", else 2.
int32_t ReportResultCode(const std::string& message);

// The set's roots joined with "; ".
std::string JoinPathNames(const SourceSet& set);

}  // namespace tarv
