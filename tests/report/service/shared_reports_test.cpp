/*
 * Checks ServeSharedReport through one job's life: a report is made and adopted into the cache,
 * then found there from a second thread while the analysis lock is held, a missing path fails
 * without touching the cache, and a reset job pointer gives NoJob.
 */
#include "report/service/shared_reports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::TempDir;
using test::WriteFile;

ReportRequest RequestFor(const std::string& path) {
  ReportRequest request;
  request.paths = {path};
  return request;
}

TEST(SharedReports, MakesAdoptsThenFindsAReportAndSaysWhenThereIsNoJob) {
  TempDir dir;
  // One request under a #Fields line is enough for a report; the values must follow the order of
  // the names.
  WriteFile(dir.File("logs/u_ex261201.log"),
            "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port c-ip sc-status time-taken\n"
            "2026-12-01 08:00:00 10.0.0.1 GET /a - 80 203.0.113.7 200 15\n");
  std::mutex cacheLock;
  std::mutex analysisLock;
  std::unique_ptr<AnalysisJob> job = std::make_unique<AnalysisJob>(ScanOptions());

  ReportResult made;
  ASSERT_EQ(ServeSharedReport(job, cacheLock, analysisLock, made, RequestFor(dir.File("logs"))),
            SharedReport::Served)
      << made.error;
  ASSERT_EQ(job->cache.size(), 1u) << "the report made beside the cache is adopted into it";
  EXPECT_EQ(made.json, job->cache.front().json);

  // Found while an analysis runs: a cached report does not wait for it.
  ReportResult found;
  std::unique_lock<std::mutex> analysing(analysisLock);
  // found is declared before the future, whose destructor waits for the thread, so the captured
  // reference stays valid even on an early exit.
  std::future<SharedReport> lookUp = std::async(std::launch::async, [&] {
    return ServeSharedReport(job, cacheLock, analysisLock, found, RequestFor(dir.File("logs")));
  });
  const bool atOnce = lookUp.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Unlocking before the checks lets a blocked look-up finish, so get() returns and the test fails
  // instead of hanging.
  analysing.unlock();
  EXPECT_TRUE(atOnce);
  EXPECT_EQ(lookUp.get(), SharedReport::Served);
  EXPECT_EQ(found.report, made.report);

  ReportResult failed;
  EXPECT_EQ(ServeSharedReport(job, cacheLock, analysisLock, failed, RequestFor(dir.File("missing"))),
            SharedReport::Failed);
  EXPECT_EQ(failed.code, 2);
  EXPECT_EQ(job->cache.size(), 1u);

  job.reset();
  ReportResult none;
  EXPECT_EQ(ServeSharedReport(job, cacheLock, analysisLock, none, RequestFor(dir.File("logs"))),
            SharedReport::NoJob);
}

}  // namespace
}  // namespace tarv
