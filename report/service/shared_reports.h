#pragma once

// One job's reports for many threads at once: a report the cache holds is
// answered at once, and one to be made waits only for the analyses ahead of
// it, made beside the cache so that the cache stays open meanwhile.

#include <memory>
#include <mutex>

#include "report/service/report_service.h"

namespace tarv {

enum class SharedReport { Served, Failed, NoJob, Busy };

// The report of `request`, result as MakeReportFromPaths fills it: from the
// job's cache, read under cacheLock, or else made under analysisLock, one
// analysis at a time, and adopted into the cache. Busy when the report is not
// cached and no analysis turn is free (analysis_turns.h). NoJob when `job` is null;
// it is replaced or dropped (a role that stops) only while both locks are
// held.
SharedReport ServeSharedReport(const std::unique_ptr<AnalysisJob>& job, std::mutex& cacheLock,
                               std::mutex& analysisLock, ReportResult& result, const ReportRequest& request);

}  // namespace tarv
