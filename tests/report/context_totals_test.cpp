/*
 * Checks what preparing a report context derives from an analysis: status class totals, declared
 * fields, the day list, percentiles, Apdex counts and the log naming. Most cases add synthetic
 * records, call Finished for the analysis and pass it to Prepared, with scan statistics, a source
 * set or a source name where the result depends on them. The assertions then read the prepared
 * ctx. Records and extra line counts have to be in place before Finished is called.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::Prepared;
using test::Records;
using test::RecordFields;

TEST(PrepareTotals, EmptyAnalysisGivesZerosAndEmptyLists) {
  Analysis empty;
  Prepared p(empty);
  const ReportContext& ctx = p.ctx;
  // With no lines at all, each figure is a plain zero, so the report needs no special value for
  // missing data.
  EXPECT_EQ(ctx.validLines, 0u);
  for (uint64_t total : ctx.statusClassTotals) EXPECT_EQ(total, 0u);
  EXPECT_TRUE(ctx.days.empty());
  EXPECT_TRUE(ctx.timeline.empty);
  EXPECT_TRUE(ctx.timeline.active.empty());
  EXPECT_TRUE(ctx.incidents.empty() && ctx.gaps.empty());
  EXPECT_EQ(ctx.requestsPerMinute, 0.0);
  EXPECT_EQ(ctx.p95Ms, 0u);
  EXPECT_TRUE(ctx.userAgents.empty() && ctx.clients.empty() && ctx.nodes.empty() && ctx.referrers.empty());
  EXPECT_TRUE(ctx.applications.empty() && ctx.largeResponses.empty() && ctx.ownHosts.empty());
  EXPECT_STREQ(ctx.ownHostsSource, "none");
  EXPECT_STREQ(ctx.logNaming.pattern, "other");
  EXPECT_STREQ(ctx.logNaming.rollover, "unknown");
  EXPECT_STREQ(ctx.logNaming.encoding, "unknown");
  // A known file name is still classified without any lines.
  Prepared named(empty, nullptr, nullptr, "u_ex26013114.log");
  EXPECT_STREQ(named.ctx.logNaming.pattern, "u_exYYMMDDHH");
  EXPECT_STREQ(named.ctx.logNaming.rollover, "hourly");
}

TEST(PrepareTotals, StatusClassesAndValidLines) {
  Records r;
  // Codes outside 100 to 599 still land in a class: 42 goes to class 0, while 600 and 999 join 503
  // in class 5, which makes 3.
  r.Add({.status = 42});
  r.Add({.status = 200}, 3);
  r.Add({.status = 404}, 2);
  r.Add({.status = 503});
  r.Add({.status = 600});
  r.Add({.status = 999});
  // The rejected lines raise both counters, so the valid lines stay at the 9 added records: 13
  // lines less 4 bad ones.
  r.analysis.lines += 4;  // lines a parser rejected
  r.analysis.badLines += 4;
  Prepared p(r.Finished());
  EXPECT_EQ(p.ctx.statusClassTotals[0], 1u);
  EXPECT_EQ(p.ctx.statusClassTotals[2], 3u);
  EXPECT_EQ(p.ctx.statusClassTotals[4], 2u);
  EXPECT_EQ(p.ctx.statusClassTotals[5], 3u);
  EXPECT_EQ(p.ctx.validLines, 9u);
}

TEST(PrepareTotals, DeclaredFieldsFirstNameWinsAndOtherColumnsOnce) {
  ScanStats scan;
  FieldsSection first, second, wide;
  first.format = test::FormatOf({"date", "time", "X-Forwarded-For", "extra", "sc-status"});
  second.format = test::FormatOf({"date", "time", "OriginalIP", "extra", "sc-status", "other"});
  std::vector<std::string> columns;
  // From index 2 on the names run f2, f0, f1 and repeat up to index 127. The expected list keeps
  // that order of first appearance and drops the repeats.
  for (int i = 0; i < 128; ++i)
    columns.push_back(i < 2 ? (i == 0 ? "date" : "time") : "f" + std::to_string(i % 3));
  columns.push_back("time-taken");  // column 128 maps to nothing
  wide.format = test::FormatOf(columns);
  scan.sections = {first, second, wide};

  Analysis a;
  Prepared p(a, &scan);
  EXPECT_TRUE(p.ctx.fieldDeclared[kFieldForwardedFor]);
  // OriginalIP fills the same field in the second section, but the name from the earlier section
  // stays.
  EXPECT_EQ(p.ctx.fieldNames[kFieldForwardedFor], "X-Forwarded-For");
  EXPECT_EQ(p.ctx.fieldNames[kFieldStatus], "sc-status");
  // A known name beyond the mapped columns does not declare its field; it is listed with the other
  // columns instead.
  EXPECT_FALSE(p.ctx.fieldDeclared[kFieldTimeTaken]);
  EXPECT_TRUE(p.ctx.fieldNames[kFieldTimeTaken].empty());
  EXPECT_EQ(p.ctx.otherColumns, (std::vector<std::string>{"extra", "other", "f2", "f0", "f1", "time-taken"}));
}

TEST(PrepareTotals, DaysPercentilesApdexAndSlowRequests) {
  Records r;
  // The days are added out of order, yet ctx.days must come out ascending. Of the 10 timed
  // requests, the 5th is one of the 100 ms ones and gives the median, while the 95th and 99th
  // percentiles fall on the 3000 ms ones.
  r.Add({.date = 20260203, .timeTaken = 100}, 6);
  r.Add({.date = 20260201, .timeTaken = 1000}, 2);  // [992, 1008): tolerating, not slow
  r.Add({.date = 20260202, .timeTaken = 3000}, 2);  // frustrated and slow
  Prepared p(r.Finished());
  const ReportContext& ctx = p.ctx;
  ASSERT_EQ(ctx.days.size(), 3u);
  EXPECT_EQ(ctx.days[0]->date, 20260201u);
  EXPECT_EQ(ctx.days[2]->date, 20260203u);
  EXPECT_EQ(ctx.p50Ms, 101u);  // midpoint of [100, 102)
  EXPECT_EQ(ctx.p95Ms, 2976u);
  EXPECT_EQ(ctx.p99Ms, 2976u);
  EXPECT_DOUBLE_EQ(ctx.apdexSatisfied, 6.0);
  // This is the plain count of 2 requests; the halving that the Apdex score gives tolerating
  // requests is not in it.
  EXPECT_DOUBLE_EQ(ctx.apdexTolerating, 2.0);
  EXPECT_EQ(ctx.slowRequests, 2u);

  Records untimed;
  // A request without a time taken must not pass for one of 0 ms, which would count as satisfied.
  untimed.Add({});
  Prepared q(untimed.Finished());
  EXPECT_EQ(q.ctx.p50Ms, 0u);
  EXPECT_EQ(q.ctx.apdexSatisfied, 0.0);
  EXPECT_EQ(q.ctx.slowRequests, 0u);
}

// IIS writes daily and weekly logs under the same six-digit names; the days
// one file covers tell them apart.
TEST(PrepareTotals, SixDigitNamesTurnWeeklyByTheDaysOfOneFile) {
  // Returns the rollover found for a number of consecutive days spread over a number of log files.
  // The dates are plain integers, so the days have to stay within February.
  auto naming = [](int days, int files) {
    Records r;
    for (int d = 0; d < days; ++d) r.Add({.date = 20260201 + d});
    SourceSet set;
    for (int f = 0; f < files; ++f) {
      SourceFile& file = set.files.emplace_back();
      file.path = "/logs/u_ex26020" + std::to_string(f + 1) + ".log";
      file.readOk = 1;
    }
    SourceFile& errors = set.files.emplace_back();  // HTTP.sys error logs hold no requests
    errors.readOk = 1;
    errors.httpErr = 1;
    // With no files the set is left out, and the days are judged as those of a single log.
    Prepared p(r.Finished(), nullptr, files > 0 ? &set : nullptr, "u_ex260201.log");
    return std::string(p.ctx.logNaming.rollover);
  };
  EXPECT_EQ(naming(2, 0), "daily");
  EXPECT_EQ(naming(3, 0), "weekly");
  // Three days in one log is weekly. If the error log counted as a second file, it would be 1.5
  // days each, below the 2 that still pass as daily.
  EXPECT_EQ(naming(3, 1), "weekly");
  EXPECT_EQ(naming(7, 7), "daily");  // a folder of daily logs
  EXPECT_EQ(naming(14, 2), "weekly");
}

// A summary stands for the logs it was made of: one made of seven daily logs
// names them in its field sections' labels; the agent's summary of one log
// names none.
TEST(PrepareTotals, ASummaryOfDailyLogsIsNotWeekly) {
  auto naming = [](int days, int labelledLogs) {
    Records r;
    for (int d = 0; d < days; ++d) r.Add({.date = 20260201 + d});
    SourceSet set;
    SourceFile& summary = set.files.emplace_back();
    summary.path = "/store/u_ex260201.tarvsum";
    summary.isSummary = 1;
    summary.readOk = 1;
    ScanStats scan;
    for (int f = 0; f < labelledLogs; ++f) {
      for (int repeat = 0; repeat < 2; ++repeat) {  // a log may hold several sections
        FieldsSection& section = scan.sections.emplace_back();
        section.label = "u_ex26020" + std::to_string(f + 1) + ".log";
      }
    }
    Prepared p(r.Finished(), &scan, &set, "u_ex260201.log");
    return std::string(p.ctx.logNaming.rollover);
  };
  EXPECT_EQ(naming(7, 7), "daily");
  // Without labels the summary stands for one log, so its 7 days make it weekly.
  EXPECT_EQ(naming(7, 0), "weekly");
  EXPECT_EQ(naming(14, 2), "weekly");
}

}  // namespace
}  // namespace tarv
