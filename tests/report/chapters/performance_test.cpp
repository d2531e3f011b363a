/*
 * Checks the performance chapter by building small logs in memory, writing the chapter from them
 * and comparing the JSON it produces. Requests are added to a `Records`, `Finished()` turns them
 * into an analysis, `Prepared` wraps that in a report context, and `Chapter` writes and parses the
 * result. Changes to the analysis therefore have to come before `Finished()`, and changes to the
 * options between `Prepared` and `Chapter`. Percentiles are approximate, so many expected values
 * differ from the times put in: 300 ms comes back as a p95 of 288 and 100 ms as 104.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/chapters/chapters.h"
#include "report/chapters/performance/analyses.h"
#include "tests/report/chapters/chapter_fixture.h"
#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::MemberKeys;
using test::MemberText;
using test::Prepared;
using test::Records;
using test::RecordFields;
using test::SkippedList;

// Writes the performance chapter alone and returns its analyses. The context also collects what
// was skipped, so SkippedList() gives a meaningful answer after this call and not before.
JsonValue Chapter(ReportContext& ctx) {
  return test::WriteAnalyses(ctx, "performance", WritePerformanceChapter);
}

// yyyymmdd of the n-th day of March 2026.
int32_t March(int day) { return 20260300 + day; }

// An analysis that cannot run still appears in its place, with the reason. When several reasons
// apply, the missing field comes first: the first case has one server and one day, yet `perServer`
// and `baseline` report the field and not `singleNode` or `needsDays`.
TEST(PerformanceChapter, EveryAnalysisInOrderAndItsSkips) {
  struct Case {
    const char* name;
    bool timed;
    int days;
    // Null means that the analysis runs in this case and its content is not compared here.
    const char* overTime;
    const char* slowByClient;
    const char* perServer;
    const char* throughput;
    const char* baseline;
    const char* skipped;
  };
  const char* const noTime = R"({"status":"skipped","reason":"missingField","field":"time-taken"})";
  const Case cases[] = {
      {"without time-taken", false, 1, noTime, noTime, noTime, noTime, noTime,
       "performance.overTime:missingField;performance.histogram:missingField;"
       "performance.slowestPages:missingField;performance.timeHogs:missingField;"
       "performance.slowByClient:missingField;performance.perServer:missingField;"
       "performance.throughput:missingField;performance.regressions:needsTwoPeriods;"
       "performance.baseline:missingField;performance.underLoad:missingField;"},
      {"one server, five days", true, 5, nullptr,
       R"({"status":"skipped","reason":"missingField","field":"sc-win32-status"})",
       R"({"status":"skipped","reason":"singleNode"})",
       R"({"status":"skipped","reason":"missingField","field":"sc-bytes"})",
       R"({"status":"skipped","reason":"needsDays","minDays":6,"haveDays":5})",
       "performance.slowByClient:missingField;performance.perServer:singleNode;"
       "performance.throughput:missingField;performance.regressions:needsTwoPeriods;"
       "performance.baseline:needsDays;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records r;
    for (int day = 1; day <= c.days; ++day) {
      // A time of -1 marks a request whose time was not logged. One request a day is enough, as
      // the number of days is what the cases vary.
      r.Add({.date = March(day), .timeTaken = c.timed ? 40 : -1, .stem = "/", .computerName = "WEB1"});
    }
    Prepared p(r.Finished());
    const JsonValue analyses = Chapter(p.ctx);
    // The ten members and their order are the same for both cases, whether an analysis ran or was
    // skipped.
    EXPECT_EQ(MemberKeys(analyses),
              "overTime,histogram,slowestPages,timeHogs,slowByClient,perServer,throughput,regressions,"
              "baseline,underLoad");
    if (c.overTime != nullptr) {
      EXPECT_EQ(MemberText(analyses, "overTime"), c.overTime);
    }
    EXPECT_EQ(MemberText(analyses, "slowByClient"), c.slowByClient);
    EXPECT_EQ(MemberText(analyses, "perServer"), c.perServer);
    EXPECT_EQ(MemberText(analyses, "throughput"), c.throughput);
    EXPECT_EQ(MemberText(analyses, "regressions"), R"({"status":"skipped","reason":"needsTwoPeriods"})");
    EXPECT_EQ(MemberText(analyses, "baseline"), c.baseline);
    // Analyses that ran are not in this list, so in the second case the absence of `underLoad`,
    // for one, shows that it was written in full.
    EXPECT_EQ(SkippedList(p.ctx), c.skipped);
  }
}

// One request is asked for per 100000 in the report, rounded down and never below 10: 1999999
// gives 19 and 5000000 gives 50, while an empty report still gives 10.
TEST(PerformanceChapter, MinRequestsGrowWithTheReport) {
  struct Case {
    uint64_t requests;
    uint64_t minRequests;
  };
  for (const Case& c : {Case{0, 10}, Case{1000000, 10}, Case{1999999, 19}, Case{5000000, 50}}) {
    EXPECT_EQ(performance::MinRankedRequests(c.requests), c.minRequests) << c.requests;
  }
}

// Buckets without requests are left out, and each one listed gives its low end, its exclusive high
// end and its count.
TEST(PerformanceChapter, HistogramListsNonEmptyBucketsAndTheApproximateMaximum) {
  struct Case {
    std::vector<int64_t> times;
    const char* histogram;
  };
  // In the second case the average is exact, 1080 / 5 = 216, but the maximum is taken from the
  // last bucket: 1000 falls in 992 to 1008, whose last millisecond is 1007. With five values the
  // median is the third, 5, and the higher percentiles all fall on the fifth.
  const Case cases[] = {
      {{5},
       R"({"status":"ok","timedRequests":1,"avgMs":5,"p50Ms":5,"p90Ms":5,"p95Ms":5,"p99Ms":5,"p999Ms":5,)"
       R"("maxMsApprox":5,"bucketFormat":["lowMs","highMsExclusive","count"],"buckets":[[5,6,1]]})"},
      {{0, 5, 5, 70, 1000},
       R"({"status":"ok","timedRequests":5,"avgMs":216,"p50Ms":5,"p90Ms":1000,"p95Ms":1000,"p99Ms":1000,)"
       R"("p999Ms":1000,"maxMsApprox":1007,"bucketFormat":["lowMs","highMsExclusive","count"],)"
       R"("buckets":[[0,1,1],[5,6,2],[70,72,1],[992,1008,1]]})"},
  };
  for (const Case& c : cases) {
    Records r;
    for (int64_t ms : c.times) r.Add({.timeTaken = ms, .stem = "/"});
    Prepared p(r.Finished());
    EXPECT_EQ(MemberText(Chapter(p.ctx), "histogram"), c.histogram);
  }
}

// Each day has a series of 1440 entries, with 0 where a minute had no timed requests. The later
// day is added first to show that the days come out in date order.
TEST(PerformanceChapter, PerMinuteQuantilesOverEveryMinuteOfEachDay) {
  Records r;
  r.Add({.date = March(2), .time = 60, .timeTaken = 2, .stem = "/"}, 9);
  // Second 61 is in the same minute as second 60, so minute 1 holds ten requests. The median is
  // one of the nine fast ones, while p95 and p99 reach this slow one, shown as 288.
  r.Add({.date = March(2), .time = 61, .timeTaken = 300, .stem = "/"});
  r.Add({.date = March(1), .time = 86399, .timeTaken = 7, .stem = "/"});
  Prepared p(r.Finished());
  const JsonValue overTime = *Chapter(p.ctx).Find("overTime");
  EXPECT_EQ(MemberKeys(overTime), "status,resolution,approximate,days");
  const std::vector<JsonValue>& days = overTime.Find("days")->items;
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(MemberKeys(days[0]), "date,p50Ms,p95Ms,p99Ms");
  EXPECT_EQ(JsonValue::StringOr(days[0].Find("date")), "2026-03-01");
  EXPECT_EQ(JsonValue::StringOr(days[1].Find("date")), "2026-03-02");
  struct Expect {
    size_t day;
    const char* key;
    size_t minute;
    const char* value;
  };
  // Second 86399 is the last of the day and belongs to minute 1439. The zeros check minutes
  // without traffic, one before and one after the busy ones.
  for (const Expect& e :
       {Expect{0, "p99Ms", 1439, "7"}, Expect{0, "p50Ms", 0, "0"}, Expect{1, "p50Ms", 1, "2"},
        Expect{1, "p95Ms", 1, "288"}, Expect{1, "p99Ms", 1, "288"}, Expect{1, "p95Ms", 2, "0"}}) {
    const std::vector<JsonValue>& series = days[e.day].Find(e.key)->items;
    ASSERT_EQ(series.size(), 1440u);
    EXPECT_EQ(series[e.minute].text, e.value) << e.day << " " << e.key << " " << e.minute;
  }
}

// With two servers the median is the higher of the two values, 288, and not their mean of 196.
// WEB-B is therefore at 1 and WEB-A at 104 / 288 = 0.361.
TEST(PerformanceChapter, TwoServersAgainstTheirMedian) {
  Records r;
  r.Add({.timeTaken = 100, .stem = "/", .computerName = "WEB-A"}, 3);
  r.Add({.timeTaken = 300, .stem = "/", .computerName = "WEB-B"}, 5);
  Prepared p(r.Finished());
  EXPECT_EQ(MemberText(Chapter(p.ctx), "perServer"),
            R"({"status":"ok","medianP95Ms":288,"items":[)"
            R"({"name":"WEB-B","requests":5,"avgMs":300,"p95Ms":288,"p95VsMedian":1},)"
            R"({"name":"WEB-A","requests":3,"avgMs":100,"p95Ms":104,"p95VsMedian":0.361}]})");
}

// Loopback says nothing about which machine it was, so it can be assigned only through another
// address logged in the same file. `fileNodes` holds one list of addresses per file, and the two
// halves of this test differ in nothing else.
TEST(PerformanceChapter, ServersNamedByAddressCountTheirAddresses) {
  Records r;
  r.Add({.timeTaken = 100, .stem = "/", .serverIp = "10.0.0.1"}, 3);
  r.Add({.timeTaken = 100, .stem = "/", .serverIp = "10.0.0.2"}, 2);
  r.Add({.timeTaken = 100, .stem = "/", .serverIp = "127.0.0.1"});
  // Each address came from a file of its own: the loopback address joins no
  // machine, and its request stays under that address rather than being lost.
  for (const auto& node : r.analysis.nodes) r.analysis.fileNodes.push_back({node.hash});
  Prepared p(r.Finished());
  EXPECT_EQ(MemberText(Chapter(p.ctx), "perServer"),
            R"({"status":"ok","medianP95Ms":104,"items":[)"
            R"({"name":"10.0.0.1","requests":3,"avgMs":100,"p95Ms":104,"p95VsMedian":1},)"
            R"({"name":"10.0.0.2","requests":2,"avgMs":100,"p95Ms":104,"p95VsMedian":1},)"
            R"({"name":"127.0.0.1","requests":1,"avgMs":100,"p95Ms":104,"p95VsMedian":1}]})");
  // Logged beside 10.0.0.2, it is that machine's.
  Records joined;
  joined.Add({.timeTaken = 100, .stem = "/", .serverIp = "10.0.0.1"}, 3);
  joined.Add({.timeTaken = 100, .stem = "/", .serverIp = "10.0.0.2"}, 2);
  joined.Add({.timeTaken = 100, .stem = "/", .serverIp = "127.0.0.1"});
  std::vector<uint64_t> second;
  for (const auto& node : joined.analysis.nodes) {
    if (node.key == "10.0.0.1") {
      joined.analysis.fileNodes.push_back({node.hash});
    } else {
      second.push_back(node.hash);
    }
  }
  // Has to be added before the records are finished, because the joining is seen in the report
  // prepared from them.
  joined.analysis.fileNodes.push_back(second);
  Prepared q(joined.Finished());
  EXPECT_EQ(MemberText(Chapter(q.ctx), "perServer"),
            R"({"status":"ok","medianP95Ms":104,"items":[)"
            R"({"name":"10.0.0.1","requests":3,"addresses":1,"avgMs":100,"p95Ms":104,"p95VsMedian":1},)"
            R"({"name":"10.0.0.2","requests":3,"addresses":2,"avgMs":100,"p95Ms":104,"p95VsMedian":1}]})");
}

// Endpoints for the ranked lists: a slow page, a fast one, a static file, a
// page only ever answered 304 and one too rare to rank.
Records EndpointRecords() {
  // Each endpoint differs in one property that some list goes by, so changing a number here shifts
  // totals, shares and ranks in the tests below.
  Records r;
  r.analysis.keepLineText = 1;
  for (int i = 0; i < 10; ++i) {
    // Six of the ten requests are POST, which makes it the method shown for the page. The first
    // two carry a status that counts as a client disconnect.
    r.Add({.win32 = i < 2 ? 64 : 0,
           .method = i < 6 ? kMethodPost : kMethodGet,
           .timeTaken = 1200,
           .bytesSent = 6000,
           .stem = "/slow.aspx"});
  }
  // Twelve disconnects, but at 10 ms they are far from slow, so they raise the number of
  // disconnects and not that of slow requests.
  r.Add({.win32 = 1236, .timeTaken = 10, .bytesSent = 1000, .stem = "/fast"}, 12);
  r.Add({.win32 = 0, .timeTaken = 2000, .bytesSent = 9000, .stem = "/img/a.png"}, 10);
  r.Add({.status = 304, .win32 = 0, .timeTaken = 5, .bytesSent = 0, .stem = "/same"}, 10);
  r.Add({.win32 = 0, .timeTaken = 3000, .bytesSent = 100, .stem = "/rare"}, 2);
  return r;
}

// Joins the URLs of a list in order, so that one comparison checks the ranking, the length and
// what was left out.
std::string Urls(const JsonValue& list) {
  std::string urls;
  for (const JsonValue& item : list.items) urls += JsonValue::StringOr(item.Find("url")) + ";";
  return urls;
}

// The lists choose differently. Slowest pages leave out static files and pages below ten requests,
// time hogs take everything, and throughput keeps static files but no 304 answers. Throughput is
// average bytes over average time, lowest first: 9000 bytes in 2000 ms is 4500 a second, 6000 in
// 1200 ms is 5000.
TEST(PerformanceChapter, RankedEndpointLists) {
  Records r = EndpointRecords();
  Prepared p(r.Finished());
  const JsonValue analyses = Chapter(p.ctx);

  const JsonValue& slowest = *analyses.Find("slowestPages");
  EXPECT_EQ(MemberText(slowest, "minRequests"), "10");
  EXPECT_EQ(MemberText(slowest, "excludes"), R"(["static","download"])");
  // The image is missing because it is static, and /rare because two requests are below the
  // minimum of ten.
  EXPECT_EQ(Urls(*slowest.Find("items")), "/slow.aspx;/fast;/same;");
  const JsonValue& first = slowest.Find("items")->items.at(0);
  EXPECT_EQ(MemberKeys(first), "url,requests,avgMs,p95Ms,errors5xx,maxMs,method,linesSeen,lines");
  // The percentile is approximate, 1152 for a page that took 1200 ms each time, while the maximum
  // below is the time itself.
  EXPECT_EQ(MemberText(first, "p95Ms"), "1152");
  EXPECT_EQ(MemberText(first, "maxMs"), "1200");
  EXPECT_EQ(MemberText(first, "method"), R"("POST")");
  EXPECT_EQ(MemberText(first, "linesSeen"), "10");
  // The second page has no sample lines, and then both `linesSeen` and `lines` are left out.
  EXPECT_EQ(MemberKeys(slowest.Find("items")->items.at(1)),
            "url,requests,avgMs,p95Ms,errors5xx,maxMs,method");

  const JsonValue& hogs = *analyses.Find("timeHogs");
  EXPECT_EQ(MemberText(hogs, "totalMs"), "38170");
  EXPECT_EQ(Urls(*hogs.Find("items")), "/img/a.png;/slow.aspx;/rare;/fast;/same;");
  EXPECT_EQ(MemberText(hogs.Find("items")->items.at(1), "shareOfTime"), "0.314383");

  // Slow means 1000 ms or more here: ten of /slow.aspx, ten of the image and two of /rare make 22.
  // Two of them ended in a disconnect, so the share is 2 / 22 = 0.0909. The 14 disconnects also
  // include the twelve quick ones of /fast, which is not listed because none of them was slow.
  EXPECT_EQ(MemberText(analyses, "slowByClient"),
            R"({"status":"ok","slowThresholdMs":1000,"slowRequests":22,"slowWithClientDisconnect":2,)"
            R"("share":0.0909,"clientDisconnects":14,"notes":["timeTakenIncludesNetwork"],"items":[)"
            R"({"url":"/slow.aspx","requests":10,"slowWithClientDisconnect":2,"clientDisconnects":2}]})");

  // /same answered only 304s and /rare is too rare: neither shows.
  EXPECT_EQ(MemberText(analyses, "throughput"),
            R"({"status":"ok","minRequests":10,"items":[)"
            R"({"url":"/img/a.png","requests":10,"avgMs":2000,"avgBytes":9000,"bytesPerSecond":4500},)"
            R"({"url":"/slow.aspx","requests":10,"avgMs":1200,"avgBytes":6000,"bytesPerSecond":5000},)"
            R"({"url":"/fast","requests":12,"avgMs":10,"avgBytes":1000,"bytesPerSecond":100000}]})");
}

TEST(PerformanceChapter, TopCutsEveryRankedList) {
  Records r = EndpointRecords();
  Prepared p(r.Finished());
  // The limit is read when the chapter is written, so it can be set on a prepared report.
  p.options.top = 1;
  const JsonValue analyses = Chapter(p.ctx);
  // Three of these lists had several entries in the test above; `slowByClient` had one already and
  // keeps it.
  for (const char* id : {"slowestPages", "timeHogs", "slowByClient", "throughput"}) {
    EXPECT_EQ(analyses.Find(id)->Find("items")->items.size(), 1u) << id;
  }
}

// Hour 10 of six days: five earlier days answered in 300 ms (p95 288), the
// last day in `lastMs`.
TEST(PerformanceChapter, BaselineRowsOfTheLastDay) {
  // An hour counts as slower when its p95 is more than twice the baseline. 600 ms gives 576 / 288
  // = 2, which is not enough, and 800 ms gives 832 / 288 = 2.89, which is. A time beyond the
  // measurable range is shown as 122880 and marked as capped, and the ratio uses that value.
  struct Case {
    int64_t lastMs;
    const char* items;
    const char* slower;
  };
  const Case cases[] = {
      {600,
       R"([{"hour":"10:00","requests":100,"p95Ms":576,"baselineP95Ms":288,"ratio":2,"days":5,"slower":false}])",
       "0"},
      {800,
       R"([{"hour":"10:00","requests":100,"p95Ms":832,"baselineP95Ms":288,"ratio":2.89,"days":5,"slower":true}])",
       "1"},
      {200000,
       R"([{"hour":"10:00","requests":100,"p95Ms":122880,"p95MsCapped":true,"baselineP95Ms":288,)"
       R"("ratio":426.67,"days":5,"slower":true}])",
       "1"},
  };
  for (const Case& c : cases) {
    Records r;
    for (int day = 1; day <= 6; ++day) {
      // 100 requests are just enough for an hour to be compared; the 99 on the next line are not.
      // Six days are the fewest that work: the last one and five before it.
      r.Add({.date = March(day), .timeTaken = day == 6 ? c.lastMs : 300, .stem = "/"}, 100);
      r.Add({.date = March(day), .time = 3600, .timeTaken = 300, .stem = "/"}, 99);  // hour 1: too few
    }
    Prepared p(r.Finished());
    const JsonValue baseline = *Chapter(p.ctx).Find("baseline");
    EXPECT_EQ(MemberKeys(baseline), "status,day,items,hoursCompared,hoursSlower");
    EXPECT_EQ(MemberText(baseline, "day"), R"("2026-03-06")");
    EXPECT_EQ(MemberText(baseline, "items"), c.items);
    // Hour 1 has too few requests and is neither listed nor counted, which leaves hour 10.
    EXPECT_EQ(MemberText(baseline, "hoursCompared"), "1");
    EXPECT_EQ(MemberText(baseline, "hoursSlower"), c.slower);
  }
}

// Minutes of one day: minute m gets `requests(m)` requests of `ms(m)`.
template <typename Requests, typename Ms>
Records LoadMinutes(int minutes, Requests&& requests, Ms&& ms) {
  // The minutes start at 02:00 and follow one another. Both functions are called with the minute's
  // index, so a case can let load and response time rise together.
  Records r;
  for (int m = 0; m < minutes; ++m) {
    r.Add({.time = 7200 + 60 * m, .timeTaken = ms(m), .stem = "/"}, requests(m));
  }
  return r;
}

// The coefficient is null when there are fewer than 30 usable minutes, even if the times clearly
// rise, and also when all minutes have the same p95, as a correlation needs spread in both values.
// A minute is usable from ten timed requests on, which is why the last case has 31 minutes and
// counts 30.
TEST(PerformanceChapter, UnderLoadCorrelationNeedsThirtyMinutesWithSpread) {
  struct Case {
    const char* name;
    Records records;
    const char* minutes;
    const char* correlation;
  };
  // In the last two cases `m / 10` is an integer division, so the time goes up by 1 ms after every
  // ten minutes while the requests grow each minute. The link is therefore strong but stays below
  // 1.
  Case cases[] = {
      {"29 minutes",
       LoadMinutes(
           29, [](int m) { return 10 + m; }, [](int m) { return 4 + m; }),
       "29", "null"},
      {"one p95",
       LoadMinutes(
           40, [](int m) { return 10 + m; }, [](int) { return 300; }),
       "40", "null"},
      // r as statistics.correlation gives it for the (requests, ms) pairs.
      {"slower when busier",
       LoadMinutes(
           30, [](int m) { return 10 + m; }, [](int m) { return 4 + m / 10; }),
       "30", "0.943"},
      {"nine timed requests do not count",
       LoadMinutes(
           31, [](int m) { return m == 0 ? 9 : 10 + m; }, [](int m) { return 4 + m / 10; }),
       "30", "0.945"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p(c.records.Finished());
    const JsonValue underLoad = *Chapter(p.ctx).Find("underLoad");
    EXPECT_EQ(MemberKeys(underLoad), "status,minutes,correlation,byHour");
    EXPECT_EQ(MemberText(underLoad, "minutes"), c.minutes);
    EXPECT_EQ(MemberText(underLoad, "correlation"), c.correlation);
    // The hours are listed in full even if the correlation is null and the traffic covers a single
    // hour.
    EXPECT_EQ(underLoad.Find("byHour")->items.size(), 24u);
  }
}

// The same hour of different days is put together before the percentile is taken. Hour 5 has 19
// requests of 300 ms on one day and one of 200000 ms on the next. The 95th percent of 20 is the
// 19th, so the p95 is 288; the second day alone would give the capped value.
TEST(PerformanceChapter, UnderLoadByHourOverAllDays) {
  Records r;
  r.Add({.date = March(1), .time = 3600 * 5, .timeTaken = 300, .stem = "/"}, 19);
  r.Add({.date = March(2), .time = 3600 * 5 + 59, .timeTaken = 200000, .stem = "/"});
  r.Add({.date = March(2), .time = 3600 * 6, .stem = "/"}, 3);  // untimed requests still count
  Prepared p(r.Finished());
  // Kept in a variable because `hours` refers into it for the rest of the test.
  const JsonValue analyses = Chapter(p.ctx);
  const std::vector<JsonValue>& hours = analyses.Find("underLoad")->Find("byHour")->items;
  ASSERT_EQ(hours.size(), 24u);
  // An hour without requests is listed with zeros, so the index of an entry is also its hour.
  EXPECT_EQ(JsonToText(hours[0]), R"({"hour":0,"requests":0,"p95Ms":0})");
  EXPECT_EQ(JsonToText(hours[5]), R"({"hour":5,"requests":20,"p95Ms":288})");
  // The p95 of 0 does not mean fast answers here: the three requests had no time to measure.
  EXPECT_EQ(JsonToText(hours[6]), R"({"hour":6,"requests":3,"p95Ms":0})");

  // Here the p95 itself is beyond the measurable range, so the flag is added. In hour 5 above one
  // request was as slow, but the percentile did not reach it and there is no flag.
  Records capped;
  capped.Add({.time = 3600 * 5, .timeTaken = 200000, .stem = "/"}, 2);
  Prepared q(capped.Finished());
  EXPECT_EQ(JsonToText(Chapter(q.ctx).Find("underLoad")->Find("byHour")->items[5]),
            R"({"hour":5,"requests":2,"p95Ms":122880,"p95MsCapped":true})");
}

}  // namespace
}  // namespace tarv
