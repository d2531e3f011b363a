/*
 * Checks the JSON pieces that chapters of the report are made of: the chapter frame, the start or
 * skipping of an analysis, comparisons with an earlier period and the shared row writers. They all
 * write through the writer in the context, and skipping can also add an entry to the context's
 * skipped list, so most tests look at both. The current chapter is part of the names in that list
 * and has to be set before an analysis begins, by WriteChapter or by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/analysis_records.h"
#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::Prepared;
using test::Records;
using test::RecordFields;

using test::Compact;
using test::SkippedList;

// BeginAnalysis leaves the object open when it returns true, and the caller has to close it. After
// false there is nothing to close, because the skipped object is already complete.
void OneAnalysis(ReportContext& ctx) {
  if (BeginAnalysis(ctx, "volume", {}, "ok")) ctx.writer.Key("n").UInt64(1).EndObject();
}

// Expects the chapter to run its callback when there are valid lines, and to leave the chapter and
// analysis names in the context afterwards.
TEST(WriteChapter, AnalysesOrSkippedWithoutValidLines) {
  Records r;
  r.Add({});
  Prepared p(r.Finished());
  ReportContext& ctx = p.ctx;
  ctx.writer.BeginArray(false);
  WriteChapter(ctx, "traffic", 2, OneAnalysis);
  ctx.writer.EndArray();
  EXPECT_EQ(ctx.writer.TakeText(),
            "[\n  {\n    \"id\": \"traffic\",\n    \"number\": 2,\n    \"analyses\": {\n      \"volume\": {\n"
            "        \"status\": \"ok\",\n        \"n\": 1\n      }\n    }\n  }\n]");
  EXPECT_STREQ(ctx.currentChapter, "traffic");
  EXPECT_EQ(ctx.currentAnalysis, "traffic.volume");

  Analysis empty;
  // Nothing was analysed, so chapters other than 0 become a skipped record without an "analyses"
  // member. The skipped list then names the chapter alone, with no analysis after a dot.
  Prepared q(empty);
  ReportContext& none = q.ctx;
  none.writer.BeginArray(true);
  WriteChapter(none, "inventory", 0, OneAnalysis);  // chapter 0 is always written
  WriteChapter(none, "traffic", 2, OneAnalysis);
  WriteChapter(none, "errors", 4, OneAnalysis);
  none.writer.EndArray();
  EXPECT_EQ(none.writer.TakeText(),
            "[{\"id\":\"inventory\",\"number\":0,\"analyses\":{\"volume\":{\"status\":\"ok\",\"n\":1}}},"
            "{\"id\":\"traffic\",\"number\":2,\"status\":\"skipped\",\"reason\":\"noValidLines\"},"
            "{\"id\":\"errors\",\"number\":4,\"status\":\"skipped\",\"reason\":\"noValidLines\"}]");
  EXPECT_EQ(SkippedList(none), "traffic:noValidLines;errors:noValidLines;");
}

TEST(WriteChapter, ErrorsChapterStandsOnHttpErrLines) {
  Analysis a;
  // Three HTTPERR lines and no request records: enough for the errors chapter, while the security
  // chapter still counts as having no valid lines.
  a.httpErr.lines = 3;
  Prepared p(a);
  p.ctx.writer.BeginArray(true);
  WriteChapter(p.ctx, "errors", 4, OneAnalysis);
  WriteChapter(p.ctx, "security", 9, OneAnalysis);
  p.ctx.writer.EndArray();
  EXPECT_EQ(p.ctx.writer.TakeText(),
            "[{\"id\":\"errors\",\"number\":4,\"analyses\":{\"volume\":{\"status\":\"ok\",\"n\":1}}},"
            "{\"id\":\"security\",\"number\":9,\"status\":\"skipped\",\"reason\":\"noValidLines\"}]");
  EXPECT_EQ(SkippedList(p.ctx), "security:noValidLines;");
}

TEST(BeginAnalysis, RequiredFieldsNamedAsDeclared) {
  Records r;
  r.Add({});
  ScanStats scan;
  FieldsSection section;
  // The odd case of TIME-TAKEN is deliberate: a column that was declared but held no values is
  // reported as fieldEmpty under its declared spelling. The user agent is not declared at all, so
  // it is reported as missingField under its standard name.
  section.format = test::FormatOf({"date", "time", "sc-status", "TIME-TAKEN"});
  scan.sections.push_back(section);
  Prepared p(r.Finished(), &scan);
  ReportContext& ctx = p.ctx;
  // No WriteChapter runs here, so the prefix of the analysis names is set by hand.
  ctx.currentChapter = "performance";
  std::string text = Compact(ctx, [](ReportContext& c) {
    EXPECT_TRUE(BeginAnalysis(c, "open", {}, "partial"));
    c.writer.EndObject();
    EXPECT_TRUE(BeginAnalysis(c, "status", {kFieldDate, kFieldStatus}, "ok"));
    c.writer.EndObject();
    // Both the time taken and the user agent are unavailable; the reason names the first of them
    // in the order of the list.
    EXPECT_FALSE(BeginAnalysis(c, "latency", {kFieldStatus, kFieldTimeTaken, kFieldUserAgent}, "ok"));
    EXPECT_FALSE(BeginAnalysis(c, "agents", {kFieldUserAgent}, "ok"));
  });
  EXPECT_EQ(text,
            "{\"open\":{\"status\":\"partial\"},\"status\":{\"status\":\"ok\"},"
            "\"latency\":{\"status\":\"skipped\",\"reason\":\"fieldEmpty\",\"field\":\"TIME-TAKEN\"},"
            "\"agents\":{\"status\":\"skipped\",\"reason\":\"missingField\",\"field\":\"cs(User-Agent)\"}}");
  // The name is set for a skipped analysis too, so it is the last one begun and not the last one
  // written.
  EXPECT_EQ(ctx.currentAnalysis, "performance.agents");
  EXPECT_EQ(SkippedList(ctx), "performance.latency:fieldEmpty;performance.agents:missingField;");
}

TEST(SkipOrCompareAnalysis, SkipsAndListsUnlessTheComparisonWrites) {
  Analysis a, previous;
  Prepared alone(a);
  alone.ctx.currentChapter = "overview";
  EXPECT_EQ(
      Compact(alone.ctx,
              [](ReportContext& c) {
                SkipOrCompareAnalysis(c, "previousPeriod", "needsTwoPeriods", {});
                // The extra pairs become members of the skipped object after the reason, in the
                // order given.
                SkipOrCompareAnalysis(c, "errorBudget", "needsDays", {{"minDays", 28}, {"haveDays", 3}});
              }),
      "{\"previousPeriod\":{\"status\":\"skipped\",\"reason\":\"needsTwoPeriods\"},"
      "\"errorBudget\":{\"status\":\"skipped\",\"reason\":\"needsDays\",\"minDays\":28,\"haveDays\":3}}");
  EXPECT_EQ(SkippedList(alone.ctx),
            "overview.previousPeriod:needsTwoPeriods;overview.errorBudget:needsDays;");
  EXPECT_TRUE(alone.ctx.currentAnalysis.empty());

  Prepared compared(a);
  // Set after the preparation has run, so the comparison has to find it through the context's
  // input. Its presence decides whether a comparison is tried at all.
  compared.input.previousAnalysis = &previous;
  compared.ctx.currentChapter = "overview";
  EXPECT_EQ(Compact(compared.ctx,
                    [](ReportContext& c) {
                      SkipOrCompareAnalysis(c, "previousPeriod", "needsTwoPeriods", {});
                      // With two empty periods this one still ends as skipped and is listed,
                      // unlike previousPeriod above, which is written with a null change for each
                      // metric because the earlier value is 0.
                      SkipOrCompareAnalysis(c, "regressions", "needsTwoPeriods", {});
                    }),
            "{\"previousPeriod\":{\"status\":\"ok\",\"current\":{\"requests\":0,\"activeMinutes\":0},"
            "\"baseline\":{\"requests\":0,\"activeMinutes\":0},\"metrics\":["
            "{\"metric\":\"requestsPerMinute\",\"before\":0,\"after\":0,\"change\":null},"
            "{\"metric\":\"errorShare5xx\",\"before\":0,\"after\":0,\"change\":null},"
            "{\"metric\":\"errorShare4xx\",\"before\":0,\"after\":0,\"change\":null},"
            "{\"metric\":\"uniqueClientsEstimate\",\"before\":0,\"after\":0,\"change\":null}]},"
            "\"regressions\":{\"status\":\"skipped\",\"reason\":\"needsTwoPeriods\"}}");
  EXPECT_EQ(SkippedList(compared.ctx), "overview.regressions:needsTwoPeriods;");
}

// These analyses write the same kind of skipped object as SkipOrCompareAnalysis, but leave the
// skipped list empty in both halves of the test.
TEST(SkipOrChangeAnalysis, WrittenButNeverListed) {
  Analysis a, previous;
  Prepared alone(a);
  alone.ctx.currentChapter = "inventory";
  EXPECT_EQ(Compact(alone.ctx,
                    [](ReportContext& c) {
                      SkipOrChangeAnalysis(c, "retention", "needsFolder");
                      SkipOrChangeAnalysis(c, "whatChanged", "needsTwoPeriods");
                    }),
            "{\"retention\":{\"status\":\"skipped\",\"reason\":\"needsFolder\"},"
            "\"whatChanged\":{\"status\":\"skipped\",\"reason\":\"needsTwoPeriods\"}}");
  EXPECT_TRUE(alone.ctx.skipped.empty());

  Prepared compared(a);
  compared.input.previousAnalysis = &previous;
  EXPECT_EQ(Compact(compared.ctx,
                    [](ReportContext& c) {
                      SkipOrChangeAnalysis(c, "whatChanged", "needsTwoPeriods");
                      SkipOrChangeAnalysis(c, "newVsReturning", "needsTwoPeriods");
                      // An earlier period does not help this analysis, so its own reason is still
                      // written.
                      SkipOrChangeAnalysis(c, "sources", "needsMultipleSources");
                    }),
            "{\"whatChanged\":{\"status\":\"ok\",\"beforeErrorShare5xx\":0,\"afterErrorShare5xx\":0,"
            "\"requestsPerMinuteChange\":null,\"newEndpoints\":0},"
            "\"newVsReturning\":{\"status\":\"ok\",\"estimate\":true,\"returning\":0,\"new\":0,"
            "\"baselineClients\":0},"
            "\"sources\":{\"status\":\"skipped\",\"reason\":\"needsMultipleSources\"}}");
  EXPECT_TRUE(compared.ctx.skipped.empty());
}

// The average is 200020 / 3 rounded to 66673 ms. The 200000 ms request lies in the last bucket, so
// the 95th percentile is that bucket's midpoint, 122880, and is marked as capped.
TEST(RowWriters, GroupRowsEndpointFieldsPercentilesAndTimes) {
  Records r;
  r.Add({.status = 404, .timeTaken = 10, .bytesSent = 100, .stem = "/a", .computerName = "WEB01"}, 2);
  r.Add({.status = 500, .timeTaken = 200000, .bytesSent = 5, .stem = "/a", .computerName = "WEB01"});
  Prepared p(r.Finished());
  ReportContext& ctx = p.ctx;
  // The records share one computer name and one path, so the first entry of each table is the one
  // wanted.
  const GroupStats& web = (*ctx.analysis->nodes.begin()).payload;
  const EndpointStats& endpoint = (*ctx.analysis->endpoints.begin()).payload;

  ctx.writer.BeginArray(true);
  WriteGroupItem(ctx, "WEB01", web, 4);
  // With no requests and a total of 0 the share is 0, and the time members are left out. The bytes
  // stay as 0, because the analysis as a whole has byte counts.
  WriteGroupItem(ctx, "none", GroupStats{}, 0);
  ctx.writer.BeginObject(true);
  WriteEndpointHead(ctx, "/a", endpoint);
  WriteMinuteTime(ctx, "at", 29833333);
  ctx.writer.EndObject().EndArray();
  EXPECT_EQ(
      ctx.writer.TakeText(),
      "[{\"name\":\"WEB01\",\"requests\":3,\"share\":0.75,\"errors4xx\":2,\"errors5xx\":1,\"avgMs\":66673,"
      "\"p95Ms\":122880,\"p95MsCapped\":true,\"bytesOut\":205},"
      "{\"name\":\"none\",\"requests\":0,\"share\":0,\"errors4xx\":0,\"errors5xx\":0,\"bytesOut\":0},"
      "{\"url\":\"/a\",\"requests\":3,\"avgMs\":66673,\"p95Ms\":122880,\"p95MsCapped\":true,\"errors5xx\":1,"
      "\"at\":\"2026-09-21T14:13:00Z\"}]");

  EXPECT_EQ(Compact(ctx,
                    [](ReportContext& c) {
                      MinuteHistogram h{};
                      // All 20 entries are in [8, 10), whose midpoint is 9; below the cap no
                      // p95MsCapped member follows.
                      h[MinuteBucket(9)] = 20;
                      WriteQuantileMs(c, "p95Ms", h);
                    }),
            "{\"p95Ms\":9}");
}

// The counterpart of the empty group above: when the log never gave a byte count, bytesOut is left
// out instead of being written as 0.
TEST(RowWriters, NoBytesWithoutScBytes) {
  Records r;
  r.Add({.computerName = "WEB01"});
  Prepared p(r.Finished());
  p.ctx.writer.BeginArray(true);
  WriteGroupItem(p.ctx, "WEB01", (*p.ctx.analysis->nodes.begin()).payload, 1);
  p.ctx.writer.EndArray();
  EXPECT_EQ(p.ctx.writer.TakeText(),
            "[{\"name\":\"WEB01\",\"requests\":1,\"share\":1,\"errors4xx\":0,\"errors5xx\":0}]");
}

}  // namespace
}  // namespace tarv
