/*
 * Serves one job's reports to several threads while the slow analysis runs outside the cache lock.
 * The cache is searched before and after the wait for analysisLock, which is taken before
 * cacheLock whenever both are held.
 */
#include "report/service/shared_reports.h"

#include "report/service/analysis_turns.h"

namespace tarv {

SharedReport ServeSharedReport(const std::unique_ptr<AnalysisJob>& job, std::mutex& cacheLock,
                               std::mutex& analysisLock, ReportResult& result, const ReportRequest& request) {
  {
    std::lock_guard<std::mutex> hold(cacheLock);
    if (!job) return SharedReport::NoJob;
    if (FindCachedReport(*job, result, request)) return SharedReport::Served;
  }
  const AnalysisTurn turn;
  if (!turn.Taken()) return SharedReport::Busy;
  std::lock_guard<std::mutex> analysing(analysisLock);
  // The job may have been dropped while no lock was held. From here analysisLock alone keeps it,
  // so job->options can be read without cacheLock.
  if (!job) return SharedReport::NoJob;
  {
    // Made by the analysis this one waited for.
    std::lock_guard<std::mutex> hold(cacheLock);
    if (FindCachedReport(*job, result, request)) return SharedReport::Served;
  }
  AnalysisJob made(job->options);
  MakeReportFromPaths(made, result, request);
  if (result.code != 0) return SharedReport::Failed;
  std::lock_guard<std::mutex> hold(cacheLock);
  AdoptReports(*job, made);
  return SharedReport::Served;
}

}  // namespace tarv
