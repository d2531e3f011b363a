/*
 * Checks the comparison of a report's period with an earlier one, from the summed numbers up to
 * the JSON and the advice. Records builds each Analysis request by request, Compared joins two of
 * them in a report context, and Written or Changed runs one analysis by its id and returns its
 * text. Skipped analyses and advice gather in that context across calls, so tests read them after
 * the writes they belong to. Other tests call the helpers behind the analyses directly, with
 * hand-made endpoint tables, to reach limits that are awkward to hit through whole periods.
 */
#include "report/period/period_compare.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/hll.h"
#include "core/civil.h"
#include "core/hash.h"
#include "report/analysis_records.h"
#include "report/period/period_steps.h"
#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::Prepared;
using test::Records;
using test::RecordFields;

// A report over `current` compared with `previous` (none when null).
struct Compared {
  Compared(const Analysis& current, const Analysis* previous) : p(current, nullptr, nullptr, {}, false) {
    // The context keeps a pointer, so the previous Analysis must outlive this object.
    p.input.previousAnalysis = previous;
  }
  // Declared before ctx, which is bound to a member of p. A copy of Compared would have its ctx
  // refer to its own source unless it were bound anew.
  Prepared p;
  ReportContext& ctx = p.ctx;
};

// What SkipOrCompareAnalysis writes for chapter.id, inside an object that is
// compact or pretty.
std::string Written(ReportContext& ctx, const char* chapter, const char* id, bool compact = true) {
  // A fresh writer for each call lets one context write several analyses in turn. ctx.skipped and
  // ctx.advice are not reset here and keep growing.
  ctx.writer = JsonWriter{};
  // The chapter is part of the lookup: the same id under another chapter is not compared.
  ctx.currentChapter = chapter;
  ctx.writer.BeginObject(compact);
  SkipOrCompareAnalysis(ctx, id, "needsTwoPeriods", {});
  ctx.writer.EndObject();
  return ctx.writer.TakeText();
}

// What SkipOrChangeAnalysis writes for id.
std::string Changed(ReportContext& ctx, const char* id) {
  return test::Compact(ctx, [id](ReportContext& c) { SkipOrChangeAnalysis(c, id, "needsTwoPeriods"); });
}

using test::SkippedList;

std::string AdviceCodes(const ReportContext& ctx) {
  std::string out;
  // Codes stay in the order in which they were emitted, so a test that compares this string also
  // fixes that order.
  for (const Advice& a : ctx.advice) out += a.code + ";";
  return out;
}

TEST(PeriodNumbers, CountsMinutesClassesAndQuantiles) {
  Records r;
  // 36000 and 36059 are the first and last second of one minute, 10:00, so these two lines and the
  // last one share a single active minute. With minute 1 of the day before and minute 1439 of the
  // day after, that makes three.
  r.Add({.date = 20260131, .time = 36000, .status = 200, .timeTaken = 10, .clientIp = "10.0.0.1"}, 6);
  r.Add({.date = 20260131, .time = 36059, .status = 404, .timeTaken = 20, .clientIp = "10.0.0.2"}, 2);
  r.Add({.date = 20260130, .time = 60, .status = 503, .timeTaken = 40, .clientIp = "10.0.0.3"});
  r.Add({.date = 20260201, .time = 86399, .status = 799});  // class 5 too
  r.Add({.date = 20260131, .time = 36000, .status = 302});
  // Bad lines count among the lines but are not requests: 14 lines less 3 leave 11.
  r.analysis.lines += 3;  // lines that did not parse
  r.analysis.badLines += 3;
  const PeriodNumbers n = ComputePeriodNumbers(r.Finished());

  EXPECT_EQ(n.requests, 11u);
  EXPECT_EQ(n.activeMinutes, 3u);
  // Minutes are counted from the civil day number, so they run on across midnight and across the
  // end of January.
  const uint64_t day = static_cast<uint64_t>(DaysFromCivil(2026, 1, 30)) * 1440;
  EXPECT_EQ(n.firstMinute, day + 1);
  EXPECT_EQ(n.lastMinute, day + 2 * 1440 + 1439);
  const uint64_t classes[kStatusClasses] = {0, 0, 6, 1, 2, 2};
  for (int c = 0; c < kStatusClasses; ++c) EXPECT_EQ(n.statusClasses[c], classes[c]) << c;
  // 9 timed requests: 6 x 10 ms, 2 x 20 ms, 1 x 40 ms.
  EXPECT_EQ(n.p50Ms, 10u);
  // The 95th percentile of 9 values is the 9th, the single 40 ms request; the middle one, the 5th,
  // is among the six of 10 ms.
  EXPECT_EQ(n.p95Ms, 40u);
  EXPECT_EQ(n.p99Ms, 40u);
  // The client count is an estimate from a sketch, not a whole number, so it is compared with a
  // tolerance.
  EXPECT_NEAR(n.uniqueClients, 3, 0.01);

  Records untimed;
  untimed.Add({.status = 200});
  const PeriodNumbers u = ComputePeriodNumbers(untimed.Finished());
  // The values are unsigned, so a sum of zero means that each of the three is zero.
  EXPECT_EQ(u.p50Ms + u.p95Ms + u.p99Ms, 0u);
  EXPECT_EQ(u.uniqueClients, 0);

  const PeriodNumbers none = ComputePeriodNumbers(Analysis{});
  EXPECT_EQ(none.activeMinutes, 0u);
  // Without an active minute the first minute stays above the last. Code that turns them into
  // times has to look at activeMinutes first.
  EXPECT_EQ(none.firstMinute, UINT64_MAX);
  EXPECT_EQ(none.lastMinute, 0u);
}

TEST(PeriodNumbers, FindEndpointMatchesTheWholeKey) {
  Records r;
  r.Add({.stem = "/a"});
  const Analysis& a = r.Finished();
  // The hash finds the entry and the key confirms it, so two URLs with one hash are not mistaken
  // for each other.
  ASSERT_NE(FindEndpoint(a.endpoints, HashBytes("/a"), "/a"), nullptr);
  EXPECT_EQ(FindEndpoint(a.endpoints, HashBytes("/a"), "/b"), nullptr);  // same hash, other key
  EXPECT_EQ(FindEndpoint(a.endpoints, HashBytes("/b"), "/b"), nullptr);
}

// Two small periods a week apart, each in one minute. Before: /slow at
// 100 ms, an admin login page, /both with 4 server errors. Now: /slow at
// 150 ms, a new /new with 5 server errors of a new status combination, /both
// with 12 server errors, and 5 requests of /missing answered 404.
struct TwoPeriods {
  TwoPeriods() {
    // Records without a time land at 10:00:00, and those without a date on 2026-01-31, as the
    // expected texts show. The request totals are 100 + 10 + 4 = 114 before and 100 + 5 + 5 + 12 +
    // 5 = 127 now.
    previous.Add({.date = 20260124, .timeTaken = 100, .stem = "/slow", .clientIp = "10.0.0.1"}, 100);
    previous.Add({.date = 20260124, .timeTaken = 20, .stem = "/admin/login.aspx", .clientIp = "10.0.0.1"},
                 10);
    previous.Add({.date = 20260124, .status = 500, .timeTaken = 20, .stem = "/both", .clientIp = "10.0.0.1"},
                 4);
    current.Add({.timeTaken = 150, .stem = "/slow", .clientIp = "10.0.0.1"}, 100);
    current.Add(
        {.status = 500, .substatus = 19, .win32 = 5, .timeTaken = 20, .stem = "/new", .clientIp = "10.0.0.2"},
        5);
    current.Add({.timeTaken = 20, .stem = "/new", .clientIp = "10.0.0.2"}, 5);
    current.Add({.status = 500, .timeTaken = 20, .stem = "/both", .clientIp = "10.0.0.2"}, 12);
    current.Add({.status = 404, .stem = "/missing", .clientIp = "10.0.0.2"}, 5);
    // Built last, once both sides have their records, which is why it is a pointer and not a plain
    // member.
    compared = std::make_unique<Compared>(current.Finished(), &previous.Finished());
    compared->p.input.sourceLabel = "/logs/now";
  }

  // Both Records are declared before compared, so they are destroyed after it and its pointer to
  // the previous Analysis stays valid throughout.
  Records current;
  Records previous;
  std::unique_ptr<Compared> compared;
  ReportContext& ctx() { return compared->ctx; }
};

// Changes are relative to the earlier value: 127 / 114 - 1 = 0.114, and for 5xx 17 / 127 against 4
// / 114 gives 2.815. From a zero share no ratio exists, so the 4xx change is null. Times come from
// histogram buckets, so 100 ms is read back as 101. Both sides run to second 59 because a period
// is known to the minute.
TEST(ComparePeriods, PreviousPeriodSidesAndMetrics) {
  TwoPeriods t;
  EXPECT_EQ(Written(t.ctx(), "overview", "previousPeriod", false),
            "{\n"
            "  \"previousPeriod\": {\n"
            "    \"status\": \"ok\",\n"
            "    \"current\": {\"path\":\"/logs/now\",\"from\":\"2026-01-31T10:00:00Z\","
            "\"to\":\"2026-01-31T10:00:59Z\",\"requests\":127,\"activeMinutes\":1},\n"
            "    \"baseline\": {\"from\":\"2026-01-24T10:00:00Z\",\"to\":\"2026-01-24T10:00:59Z\","
            "\"requests\":114,\"activeMinutes\":1},\n"
            "    \"metrics\": [\n"
            "      {\"metric\":\"requestsPerMinute\",\"before\":114,\"after\":127,\"change\":0.114},\n"
            "      {\"metric\":\"errorShare5xx\",\"before\":0.035088,\"after\":0.133858,\"change\":2.815},\n"
            "      {\"metric\":\"errorShare4xx\",\"before\":0,\"after\":0.03937,\"change\":null},\n"
            "      {\"metric\":\"p50Ms\",\"before\":101,\"after\":150,\"change\":0.4851},\n"
            "      {\"metric\":\"p95Ms\",\"before\":101,\"after\":150,\"change\":0.4851},\n"
            "      {\"metric\":\"p99Ms\",\"before\":101,\"after\":150,\"change\":0.4851},\n"
            "      {\"metric\":\"uniqueClientsEstimate\",\"before\":1,\"after\":2,\"change\":1}\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(t.ctx().currentAnalysis, "overview.previousPeriod");
  EXPECT_TRUE(t.ctx().skipped.empty());
}

// Of the URLs, /slow alone has 100 requests on both sides, so one is compared. Its p95 grows by
// just 40 ms, 104 to 144, and it is the average that qualifies: half again and 50 ms more. The
// extra time is 50 ms x 100 requests = 5,000. The p95 buckets of an endpoint are coarser than
// those of the whole period, while averages are exact.
TEST(ComparePeriods, RegressionsListsTheSlowerEndpoint) {
  TwoPeriods t;
  EXPECT_EQ(Written(t.ctx(), "performance", "regressions", false),
            "{\n"
            "  \"regressions\": {\n"
            "    \"status\": \"ok\",\n"
            "    \"minRequests\": 100,\n"
            "    \"compared\": 1,\n"
            "    \"regressed\": 1,\n"
            "    \"rule\": {\"minRatio\":1.5,\"minExtraP95Ms\":100,\"minExtraAvgMs\":50},\n"
            "    \"items\": [\n"
            "      {\"url\":\"/slow\",\"beforeRequests\":100,\"afterRequests\":100,\"beforeAvgMs\":100,"
            "\"afterAvgMs\":150,\"beforeP95Ms\":104,\"afterP95Ms\":144,\"extraMs\":5000}\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(ComparePeriods, NewErrorsEndpointChangesAndWhatChanged) {
  TwoPeriods t;
  ReportContext& ctx = t.ctx();
  // The 12 errors of /both are missing from both lists: its status combination and its own server
  // errors already existed before. The 500 of /new counts as new because substatus and win32
  // belong to the combination.
  EXPECT_EQ(Written(ctx, "errors", "newErrors"),
            "{\"newErrors\":{\"status\":\"ok\",\"statusCodes\":["
            "{\"status\":404,\"subStatus\":null,\"win32\":null,\"requests\":5},"
            "{\"status\":500,\"subStatus\":19,\"win32\":5,\"requests\":5}],"
            "\"urls\":[{\"url\":\"/new\",\"errors5xx\":5,\"requests\":10,"
            "\"urlFirstSeen\":\"2026-01-31T10:00:00Z\"}]}}");
  // /missing is new too, but its 5 requests are below the 10 needed.
  EXPECT_EQ(Written(ctx, "applications", "newEndpoints"),
            "{\"newEndpoints\":{\"status\":\"ok\",\"minRequests\":10,\"count\":1,\"items\":["
            "{\"url\":\"/new\",\"requests\":10,\"firstSeen\":\"2026-01-31T10:00:00Z\",\"flags\":[]}]}}");
  EXPECT_EQ(Written(ctx, "applications", "unusedEndpoints"),
            "{\"unusedEndpoints\":{\"status\":\"ok\",\"minRequests\":10,\"count\":1,\"items\":["
            "{\"url\":\"/admin/login.aspx\",\"beforeRequests\":10,\"lastSeen\":\"2026-01-24T10:00:00Z\","
            "\"flags\":[\"admin\",\"login\"]}]}}");
  // /both: 12 server errors where 4 x 127 / 114 were to be expected.
  EXPECT_EQ(
      Changed(ctx, "whatChanged"),
      "{\"whatChanged\":{\"status\":\"ok\",\"beforeErrorShare5xx\":0.035088,"
      "\"afterErrorShare5xx\":0.133858,\"beforeP95Ms\":101,\"afterP95Ms\":150,"
      "\"requestsPerMinuteChange\":0.114,\"url\":\"/both\",\"extraErrors5xx\":8,"
      "\"slowerUrl\":\"/slow\",\"slowerBeforeAvgMs\":100,\"slowerAfterAvgMs\":150,\"newEndpoints\":1}}");
  EXPECT_EQ(Changed(ctx, "newVsReturning"),
            "{\"newVsReturning\":{\"status\":\"ok\",\"estimate\":true,\"returning\":1,\"new\":1,"
            "\"baselineClients\":1}}");
  EXPECT_TRUE(ctx.skipped.empty());

  EmitChangeAdvice(ctx);
  // The 5xx share rose almost fourfold, yet change.serverErrorsUp is absent because 127 requests
  // are below its minimum of 1,000.
  EXPECT_EQ(AdviceCodes(ctx), "change.regressedUrl;change.newServerErrors;");
}

TEST(ComparePeriods, WithoutAPreviousPeriodEverythingIsSkipped) {
  TwoPeriods t;
  // Takes the current period of the fixture again, this time with no previous one.
  Compared alone(t.current.analysis, nullptr);
  ReportContext& ctx = alone.ctx;
  const char* const analyses[][2] = {{"overview", "previousPeriod"},
                                     {"performance", "regressions"},
                                     {"errors", "newErrors"},
                                     {"applications", "newEndpoints"},
                                     {"applications", "unusedEndpoints"}};
  for (const auto& a : analyses) {
    EXPECT_EQ(Written(ctx, a[0], a[1]),
              std::string("{\"") + a[1] + "\":{\"status\":\"skipped\",\"reason\":\"needsTwoPeriods\"}}");
  }
  // Read before whatChanged runs, so the list holds the five analyses of the loop, in the order
  // they were written.
  EXPECT_EQ(SkippedList(ctx),
            "overview.previousPeriod:needsTwoPeriods;performance.regressions:needsTwoPeriods;"
            "errors.newErrors:needsTwoPeriods;applications.newEndpoints:needsTwoPeriods;"
            "applications.unusedEndpoints:needsTwoPeriods;");
  EXPECT_EQ(Changed(ctx, "whatChanged"),
            "{\"whatChanged\":{\"status\":\"skipped\",\"reason\":\"needsTwoPeriods\"}}");
  // Change advice needs no guard by its caller: with a null previousAnalysis it adds nothing.
  EmitChangeAdvice(ctx);
  EXPECT_TRUE(ctx.advice.empty());

  // With a previous period, an analysis the comparison does not know, or one
  // under another chapter, is left to the caller.
  EXPECT_FALSE(ComparePeriods(t.ctx(), "errorBudget"));
  t.ctx().currentChapter = "errors";
  // Regressions belongs to the performance chapter, so the id alone does not match under errors.
  EXPECT_FALSE(ComparePeriods(t.ctx(), "regressions"));
}

TEST(ComparePeriods, BaselineWithoutTimeTaken) {
  Records previous;
  // Both sides have 1,000 requests, enough for the overall rules, so what is left out below is due
  // to the missing times.
  previous.Add({.date = 20260124, .stem = "/slow"}, 1000);
  Records current;
  current.Add({.timeTaken = 900, .stem = "/slow"}, 1000);
  Compared c(current.Finished(), &previous.Finished());
  ReportContext& ctx = c.ctx;
  EXPECT_EQ(Written(ctx, "performance", "regressions"),
            "{\"regressions\":{\"status\":\"skipped\",\"reason\":\"baselineWithoutTimeTaken\"}}");
  EXPECT_EQ(SkippedList(ctx), "performance.regressions:baselineWithoutTimeTaken;");
  // Fields that need times on both sides are left out and not written as zero, so a reader cannot
  // take an untimed period for a fast one.
  EXPECT_EQ(Changed(ctx, "whatChanged"),
            "{\"whatChanged\":{\"status\":\"ok\",\"beforeErrorShare5xx\":0,\"afterErrorShare5xx\":0,"
            "\"requestsPerMinuteChange\":0,\"newEndpoints\":0}}");
  const std::string period = Written(ctx, "overview", "previousPeriod");
  EXPECT_EQ(period.find("p50Ms"), std::string::npos) << period;
  EmitChangeAdvice(ctx);
  // Taking the missing times as 0 ms would make 900 ms look like a slowdown.
  EXPECT_TRUE(ctx.advice.empty()) << AdviceCodes(ctx);

  // A current period without time taken is skipped for the field.
  Compared untimed(previous.analysis, &current.analysis);
  EXPECT_EQ(
      Written(untimed.ctx, "performance", "regressions"),
      "{\"regressions\":{\"status\":\"skipped\",\"reason\":\"missingField\",\"field\":\"time-taken\"}}");
  EXPECT_EQ(SkippedList(untimed.ctx), "performance.regressions:missingField;");
}

TEST(ComparePeriods, PreviousPeriodWithoutRequests) {
  const Analysis previous;
  // 4 and 5 errors in 1,000 requests lie on either side of three limits at once: the 0.005 share,
  // the 5 requests of a new status combination and the 5 extra errors from which a URL is named.
  // The rate change is null because the empty period has no rate.
  for (int errors : {4, 5}) {
    Records current;
    current.Add({.status = 500, .stem = "/a"}, errors);
    current.Add({.stem = "/a"}, 1000 - errors);
    Compared c(current.Finished(), &previous);
    // Every server error is beyond expectation; from 5 on the URL is named.
    EXPECT_EQ(
        Changed(c.ctx, "whatChanged"),
        std::string("{\"whatChanged\":{\"status\":\"ok\",\"beforeErrorShare5xx\":0,\"afterErrorShare5xx\":") +
            (errors == 5 ? "0.005" : "0.004") + ",\"requestsPerMinuteChange\":null," +
            (errors == 5 ? "\"url\":\"/a\",\"extraErrors5xx\":5," : "") + "\"newEndpoints\":1}}");
    EmitChangeAdvice(c.ctx);
    EXPECT_EQ(AdviceCodes(c.ctx), errors == 5 ? "change.serverErrorsUp;change.newServerErrors;" : "");
  }
}

TEST(ComparePeriods, EqualErrorExcessGoesToTheSmallerUrl) {
  Records previous, current;
  previous.Add({.date = 20260124, .stem = "/other"});
  // Each URL has 6 errors where none were expected. /a is added third and is a prefix of /a/b, so
  // neither insertion order nor length of the list can pass for the ordering by URL.
  for (const char* url : {"/c", "/a/b", "/a", "/b"}) current.Add({.status = 503, .stem = url}, 6);
  Compared c(current.Finished(), &previous.Finished());
  const std::string text = Changed(c.ctx, "whatChanged");
  EXPECT_NE(text.find("\"url\":\"/a\",\"extraErrors5xx\":6,"), std::string::npos) << text;
}

// An endpoint with `requests` timed requests: `ms` each, and `slowMs` for the
// last `slow` of them.
EndpointStats Timed(uint64_t requests, uint64_t ms, uint64_t slow = 0, uint64_t slowMs = 0) {
  EndpointStats e;
  e.requests = requests;
  e.timeTakenCount = requests;
  // slow must not exceed requests. With 100 requests of 100 ms, 6 of them at 300, the sum is 94 x
  // 100 + 6 x 300 = 11,200 and the average 112 ms.
  e.timeTakenSum = (requests - slow) * ms + slow * slowMs;
  e.latency[MinuteBucket(ms)] += static_cast<uint32_t>(requests - slow);
  // Added, not assigned, because both times may fall into one bucket; an assignment would then
  // drop the requests counted just above.
  e.latency[MinuteBucket(slowMs)] += static_cast<uint32_t>(slow);
  return e;
}

// Six slow requests of 100 are enough to move the p95, since the 95th value is then a slow one,
// while the average hardly changes. Either measure can make a regression, but each needs its ratio
// and its extra time together: 288 to 416 ms is 128 more but only 1.44 times. The extra time is
// always taken from the averages, so the p95 case gives 12 x 100 = 1,200.
TEST(ComparePeriods, EndpointTimingRegressesByAverageOrP95) {
  struct Case {
    const char* name;
    EndpointStats before;
    bool hasBefore;
    EndpointStats after;
    uint64_t compared;
    bool regressed;
    double extraMs;
  };
  EndpointStats untimed = Timed(100, 100);
  // Sum and buckets stay filled, so this case shows that the count of timed requests decides
  // whether an endpoint is compared.
  untimed.timeTakenCount = 0;
  const Case cases[] = {
      {"avg 100 -> 150", Timed(100, 100), true, Timed(100, 150), 1, true, 5000},
      {"avg 100 -> 149", Timed(100, 100), true, Timed(100, 149), 1, false, 0},
      // 6 of 100 at 300 ms: p95 104 -> 288 ms while the average grows by 12.
      {"p95 alone", Timed(100, 100), true, Timed(100, 100, 6, 300), 1, true, 1200},
      // p95 4 -> 104 ms: exactly 100 ms more; from 5 ms it is 99 ms more.
      {"p95 100 ms more", Timed(100, 4), true, Timed(100, 4, 6, 104), 1, true, 600},
      {"p95 99 ms more", Timed(100, 5), true, Timed(100, 5, 6, 104), 1, false, 0},
      // p95 288 -> 416 ms: 128 ms more, but less than half again.
      {"p95 ratio below", Timed(100, 300), true, Timed(100, 300, 6, 420), 1, false, 0},
      {"99 requests now", Timed(100, 100), true, Timed(99, 300), 0, false, 0},
      {"99 requests before", Timed(99, 100), true, Timed(100, 300), 0, false, 0},
      {"untimed before", untimed, true, Timed(100, 300), 0, false, 0},
      {"absent before", {}, false, Timed(100, 300), 0, false, 0},
  };
  for (const Case& c : cases) {
    FlatTable<EndpointStats> previous;
    // A URL absent before gets no entry at all, which is a different case from an entry with zero
    // counts.
    if (c.hasBefore) previous.FindOrAdd(HashBytes("/u"), "/u") = c.before;
    uint64_t compared = 0;
    std::vector<RegressionRow> rows;
    // compared is raised for each endpoint with enough timed requests on both sides, and a row is
    // appended only if it regressed, so 1 compared with no row is a valid result.
    CompareEndpointTiming(HashBytes("/u"), "/u", c.after, previous, compared, rows);
    EXPECT_EQ(compared, c.compared) << c.name;
    // An assertion, because rows[0] is read below.
    ASSERT_EQ(rows.size(), c.regressed ? 1u : 0u) << c.name;
    if (c.regressed) {
      EXPECT_EQ(rows[0].value, c.extraMs) << c.name;
    }
  }
}

// /c gained 100 x 100 = 10,000 ms and leads; /a and /b tie at 5,000, and the smaller URL takes the
// second place although /b was added first. The limit of 2 cuts the items, while compared and
// regressed still count three.
TEST(ComparePeriods, RegressionsRankedByExtraTimeThenUrl) {
  Records previous, current;
  for (const char* url : {"/b", "/c", "/a"})
    previous.Add({.date = 20260124, .timeTaken = 100, .stem = url}, 100);
  current.Add({.timeTaken = 150, .stem = "/b"}, 100);
  current.Add({.timeTaken = 200, .stem = "/c"}, 100);
  current.Add({.timeTaken = 150, .stem = "/a"}, 100);
  Compared c(current.Finished(), &previous.Finished());
  c.p.options.top = 2;
  EXPECT_EQ(
      Written(c.ctx, "performance", "regressions"),
      "{\"regressions\":{\"status\":\"ok\",\"minRequests\":100,\"compared\":3,\"regressed\":3,"
      "\"rule\":{\"minRatio\":1.5,\"minExtraP95Ms\":100,\"minExtraAvgMs\":50},\"items\":["
      "{\"url\":\"/c\",\"beforeRequests\":100,\"afterRequests\":100,\"beforeAvgMs\":100,\"afterAvgMs\":200,"
      "\"beforeP95Ms\":104,\"afterP95Ms\":208,\"extraMs\":10000},"
      "{\"url\":\"/a\",\"beforeRequests\":100,\"afterRequests\":100,\"beforeAvgMs\":100,\"afterAvgMs\":150,"
      "\"beforeP95Ms\":104,\"afterP95Ms\":144,\"extraMs\":5000}]}}");
}

// Ten requests are enough and nine are not, for new and for unused endpoints alike. /kept occurs
// in both periods and so in neither list. The busiest URL comes first: with one item allowed,
// /backup/site.zip with 12 requests is shown before /ten.
TEST(ComparePeriods, NewAndUnusedEndpointsNeedTenRequests) {
  Records previous, current;
  previous.Add({.date = 20260124, .time = 600, .stem = "/gone10"}, 10);
  previous.Add({.date = 20260124, .stem = "/gone9"}, 9);
  previous.Add({.date = 20260124, .stem = "/kept"}, 10);
  current.Add({.stem = "/ten"}, 10);
  current.Add({.time = 60, .stem = "/backup/site.zip"}, 12);
  current.Add({.stem = "/nine"}, 9);
  current.Add({.stem = "/kept"}, 10);
  Compared c(current.Finished(), &previous.Finished());
  c.p.options.top = 1;  // the count still covers every endpoint
  EXPECT_EQ(Written(c.ctx, "applications", "newEndpoints"),
            "{\"newEndpoints\":{\"status\":\"ok\",\"minRequests\":10,\"count\":2,\"items\":["
            "{\"url\":\"/backup/site.zip\",\"requests\":12,\"firstSeen\":\"2026-01-31T00:01:00Z\","
            "\"flags\":[\"sensitive\",\"download\"]}]}}");
  EXPECT_EQ(
      Written(c.ctx, "applications", "unusedEndpoints"),
      "{\"unusedEndpoints\":{\"status\":\"ok\",\"minRequests\":10,\"count\":1,\"items\":["
      "{\"url\":\"/gone10\",\"beforeRequests\":10,\"lastSeen\":\"2026-01-24T00:10:00Z\",\"flags\":[]}]}}");
  // A limit of zero gives an empty list and still the full count.
  c.p.options.top = 0;
  EXPECT_EQ(Written(c.ctx, "applications", "newEndpoints"),
            "{\"newEndpoints\":{\"status\":\"ok\",\"minRequests\":10,\"count\":2,\"items\":[]}}");
}

// Listing starts at status 400 and 5 requests, and a combination seen even once before is not new.
// The advice asks for more: 499 and 400 are listed but give none, since they are not server
// errors.
TEST(ComparePeriods, NewStatusCombinationsNeedFiveRequests) {
  struct Case {
    int32_t status;
    int requests;
    bool before;
    bool listed;
    bool serverError;  // counts for change.newServerErrors
  };
  const Case cases[] = {
      {503, 4, false, false, false}, {503, 5, false, true, true},  {500, 5, true, false, false},
      {499, 5, false, true, false},  {400, 5, false, true, false}, {399, 9, false, false, false},
  };
  for (const Case& c : cases) {
    Records previous, current;
    previous.Add({.status = 200});
    if (c.before) previous.Add({.status = c.status});
    current.Add({.status = c.status}, c.requests);
    Compared compared(current.Finished(), &previous.Finished());
    const std::vector<CountPair> combos = CollectNewStatusCombos(current.analysis, previous.analysis);
    ASSERT_EQ(combos.size(), c.listed ? 1u : 0u) << c.status << " x" << c.requests;
    if (c.listed) {
      // The status sits above bit 48 of the key, so the shift drops the rest of the combination.
      EXPECT_EQ(combos[0].key >> 48, static_cast<uint64_t>(c.status));
    }
    EmitChangeAdvice(compared.ctx);
    EXPECT_EQ(AdviceCodes(compared.ctx), c.serverError ? "change.newServerErrors;" : "")
        << c.status << " x" << c.requests;
  }
}

// A URL needs no earlier entry to be listed, and an earlier entry without server errors does not
// stop it, but a single earlier server error does.
TEST(ComparePeriods, NewErrorUrlsNeedFiveServerErrorsNoneBefore) {
  struct Case {
    const char* name;
    uint64_t errorsNow;
    bool before;
    uint64_t errorsBefore;
    bool listed;
  };
  const Case cases[] = {
      {"5 now, absent before", 5, false, 0, true},
      {"4 now, absent before", 4, false, 0, false},
      {"5 now, none before", 5, true, 0, true},
      {"5 now, 1 before", 5, true, 1, false},
  };
  for (const Case& c : cases) {
    FlatTable<EndpointStats> current;
    EndpointStats& now = current.FindOrAdd(HashBytes("/u"), "/u");
    now.requests = 20;
    now.classes[5] = c.errorsNow;
    Analysis previous;
    if (c.before) {
      EndpointStats& then = previous.endpoints.FindOrAdd(HashBytes("/u"), "/u");
      then.requests = 20;
      then.classes[5] = c.errorsBefore;
    }
    const auto urls = TopNewErrorUrls(current, 25, previous);
    // An assertion, since urls[0] would be out of range on an empty result.
    ASSERT_EQ(urls.size(), c.listed ? 1u : 0u) << c.name;
    if (c.listed) {
      EXPECT_EQ(urls[0].name, "/u") << c.name;
    }
  }
}

// The estimates of newVsReturning for two sets of client hashes.
struct ClientSplit {
  uint64_t returning, fresh, baseline;
};

ClientSplit SplitClients(uint64_t currentFirst, uint64_t currentCount, uint64_t previousFirst,
                         uint64_t previousCount) {
  Analysis current, previous;
  // Clients are numbered, so two ranges that overlap share exactly those clients. Fmix64 spreads
  // consecutive numbers over all 64 bits, as the sketch needs, and maps distinct numbers to
  // distinct hashes.
  for (uint64_t i = 0; i < currentCount; ++i) HllAdd(current.clientSketch, Fmix64(currentFirst + i));
  for (uint64_t i = 0; i < previousCount; ++i) HllAdd(previous.clientSketch, Fmix64(previousFirst + i));
  Compared c(current, &previous);
  const std::string text = Changed(c.ctx, "newVsReturning");
  // Zeroed, so the caller reads defined values even if the text does not match.
  ClientSplit split{};
  // The literal parts have to match for the scan to go on, so a skipped analysis or a renamed
  // field gives fewer than 3 values and fails with the text shown.
  EXPECT_EQ(std::sscanf(text.c_str(),
                        "{\"newVsReturning\":{\"status\":\"ok\",\"estimate\":true,\"returning\":%" SCNu64
                        ",\"new\":%" SCNu64 ",\"baselineClients\":%" SCNu64 "}}",
                        &split.returning, &split.fresh, &split.baseline),
            3)
      << text;
  return split;
}

TEST(ComparePeriods, NewVsReturningStaysWithinItsBounds) {
  // The same clients: all of them return.
  ClientSplit same = SplitClients(0, 1000, 0, 1000);
  EXPECT_NEAR(static_cast<double>(same.returning), 1000, 20);
  // Equal sketches give equal estimates, so these two hold exactly although the estimate itself
  // may miss 1,000 by a little.
  EXPECT_EQ(same.fresh, 0u);
  EXPECT_EQ(same.baseline, same.returning);

  // No client in common: about none return, never fewer than none.
  ClientSplit disjoint = SplitClients(0, 1000, 5000, 1000);
  // The counts are unsigned: an estimate below zero that was not held at zero would wrap to a huge
  // number and fail here.
  EXPECT_LE(disjoint.returning, 20u);
  EXPECT_NEAR(static_cast<double>(disjoint.fresh), 1000, 30);
  EXPECT_NEAR(static_cast<double>(disjoint.baseline), 1000, 20);

  // A few current clients among many earlier ones: never more return than
  // came now.
  ClientSplit few = SplitClients(0, 10, 0, 3000);
  // An error of one percent on 3,000 clients is 30, more than the 10 that came now, so an estimate
  // of the overlap needs this upper bound. The two parts must still add up to the current clients.
  EXPECT_LE(few.returning, 10u);
  EXPECT_EQ(few.returning + few.fresh, 10u);
}

}  // namespace
}  // namespace tarv
