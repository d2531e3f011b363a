#pragma once

// A store of daily summaries: one log per UTC day, its requests spread evenly
// from 00:00:00 to the day's last second, half of them failing with 500 so a
// day's report gives advice; each is summarised as web01's and stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "analysis/summary_file.h"
#include "core/civil.h"
#include "logs/scan.h"
#include "platform/clock.h"
#include "report/service/report_sources.h"
#include "scan/sources.h"
#include "tests/support/log_bytes.h"
#include "tests/support/test_support.h"

namespace tarv::net::test {

// The log of `requests` lines on date (yyyymmdd); the first at midnight.
inline std::string DailyLog(uint32_t date, int requests) {
  char day[16];
  std::snprintf(day, sizeof day, "%04u-%02u-%02u", date / 10000, date / 100 % 100, date % 100);
  std::string text =
      "#Software: Microsoft Internet Information Services 10.0\n"
      "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port c-ip sc-status time-taken\n";
  for (int i = 0; i < requests; ++i) {
    const int second = static_cast<int>(int64_t{i} * 86400 / requests);
    char line[160];
    std::snprintf(line, sizeof line, "%s %02d:%02d:%02d 10.0.0.1 GET /checkout - 443 203.0.113.%d %s 900\n", day,
                  second / 3600, second / 60 % 60, second % 60, i % 50, i % 2 == 0 ? "500" : "200");
    text += line;
  }
  return text;
}

// Writes text as the log at path and its summary, as web01's of site shop,
// at summaryPath.
inline void StoreLogSummary(const std::string& log, const std::string& text, const std::string& summaryPath) {
  tarv::test::WriteFile(log, text);
  SourceSet set;
  std::string error;
  ASSERT_TRUE(BuildSourceSet({log}, set, error)) << error;
  Analysis analysis;
  ScanStats stats;
  ASSERT_TRUE(AnalyseSet(set, ScanOptions(), analysis, stats, error)) << error;
  FinishAnalysis(analysis);
  SummaryHeader header;
  header.machine = "web01";
  header.site = "shop";
  header.logPath = log;
  header.fileName = log.substr(log.rfind('/') + 1);
  // Made no earlier than the day after its last, as an agent's summary is.
  for (const DayStats& day : analysis.days) {
    header.madeAt = std::max(header.madeAt, (DaysFromDate(day.date) + 1) * int64_t{86400});
  }
  header.madeAt = std::max(header.madeAt, platform::NowUnix());
  std::string bytes;
  ASSERT_TRUE(WriteSummary(analysis, tarv::test::WithLogBytes(stats), header, bytes));
  tarv::test::WriteFile(summaryPath, bytes);
}

// Writes the log of date into logFolder and its summary into storePath.
inline void StoreDailySummary(const std::string& logFolder, const std::string& storePath, uint32_t date,
                              int requests) {
  const std::string name = "u_ex" + std::to_string(date % 1000000) + ".log";
  StoreLogSummary(logFolder + "/" + name, DailyLog(date, requests), storePath + "/web01/shop/" + name + ".tarvsum");
}

}  // namespace tarv::net::test
