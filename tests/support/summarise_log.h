#pragma once

// A log's summary as `tarv --summary` writes it, for tests that read reports
// back from summaries.

#include <gtest/gtest.h>

#include <string>

#include "analysis/summary_file.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"
#include "tests/support/log_bytes.h"
#include "tests/support/test_support.h"

namespace tarv::test {

// Writes the summary of the log at `log`, as machine WEB01's, to `out`.
inline void SummariseLog(const std::string& log, const std::string& out) {
  SourceSet set;
  std::string error;
  ASSERT_TRUE(BuildSourceSet({log}, set, error)) << error;
  Analysis analysis;
  ScanStats stats;
  ASSERT_TRUE(AnalyzeSources(set, ScanOptions(), analysis, stats, error)) << error;
  FinishAnalysis(analysis);
  SummaryHeader header;
  header.machine = "WEB01";
  header.logPath = log;
  header.fileName = log.substr(log.rfind('/') + 1);
  std::string bytes;
  ASSERT_TRUE(WriteSummary(analysis, WithLogBytes(stats), header, bytes));
  WriteFile(out, bytes);
}

}  // namespace tarv::test
