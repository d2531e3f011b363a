/*
 * Checks what the bandwidth chapter reports about bytes: traffic per minute with its peak, the
 * largest consumers, and large text answers as candidates for compression. Requests go through a
 * Records into a Prepared, whose context the Chapter helper passes to the chapter writer before
 * returning the parsed analyses. One context can be written more than once, since each write
 * starts with a fresh writer, and options changed in between take effect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/chapters/chapters.h"
#include "tests/report/chapters/chapter_fixture.h"
#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::MemberKeys;
using test::MemberText;
using test::Prepared;
using test::Records;
using test::RecordSpec;
using test::SkippedList;

JsonValue Chapter(ReportContext& ctx) { return test::WriteAnalyses(ctx, "bandwidth", WriteBandwidthChapter); }

TEST(BandwidthChapter, EveryAnalysisNeedsScBytes) {
  Records r;
  r.Add({.stem = "/"});
  Prepared p(r.Finished());
  const JsonValue analyses = Chapter(p.ctx);
  // Skipped analyses keep their place as members, so a reader of the report can tell a skip from
  // an analysis that does not exist.
  EXPECT_EQ(MemberKeys(analyses), "overTime,consumers,compression");
  for (const char* id : {"overTime", "consumers", "compression"}) {
    EXPECT_EQ(MemberText(analyses, id), R"({"status":"skipped","reason":"missingField","field":"sc-bytes"})");
  }
  EXPECT_EQ(
      SkippedList(p.ctx),
      "bandwidth.overTime:missingField;bandwidth.consumers:missingField;bandwidth.compression:missingField;");
}

// Sizes are summed per minute. On 2 March the seconds 60 and 65 both fall in minute 1, giving 300
// + 200 = 500, which ties with the 500 of 1 March at 10:00. The earlier day wins although its
// record is added last, so the peak must not depend on input order. The bytesIn total is 20 + 5 +
// 1 = 26.
TEST(BandwidthChapter, BytesPerMinuteAndTheEarliestPeak) {
  struct Case {
    const char* name;
    std::vector<RecordSpec> records;
    // Expected members in the order they are written. Both bytesIn and the daily bytesInPerMinute
    // drop out when no record has cs-bytes.
    const char* keys;
    const char* dayKeys;
    // The word absent is what MemberText gives for a member that is not there, as opposed to a
    // written 0.
    const char* bytesIn;
    const char* peak;
    const char* peakAt;
  };
  const Case cases[] = {
      {"tie on two days, the earlier wins",
       {{.date = 20260302, .time = 60, .bytesSent = 300, .bytesReceived = 20, .stem = "/"},
        {.date = 20260302, .time = 65, .bytesSent = 200, .bytesReceived = 5, .stem = "/"},
        {.date = 20260301, .time = 36000, .bytesSent = 500, .bytesReceived = 1, .stem = "/"}},
       "status,bytesOut,bytesIn,days,peakMinuteBytesOut,peakMinuteAt",
       "date,bytesOutPerMinute,bytesInPerMinute",
       "26",
       "500",
       R"("2026-03-01T10:00:00Z")"},
      {"without cs-bytes",
       {{.date = 20260302, .time = 60, .bytesSent = 300, .stem = "/"}},
       "status,bytesOut,days,peakMinuteBytesOut,peakMinuteAt",
       "date,bytesOutPerMinute",
       "absent",
       "300",
       R"("2026-03-02T00:01:00Z")"},
      {"nothing sent",
       {{.bytesSent = 0, .stem = "/"}},
       "status,bytesOut,days,peakMinuteBytesOut,peakMinuteAt",
       "date,bytesOutPerMinute",
       "absent",
       "0",
       R"("1970-01-01T00:00:00Z")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records r;
    for (const RecordSpec& spec : c.records) r.Add(spec);
    Prepared p(r.Finished());
    // Copies the member out, because the object Chapter returns is gone at the end of the
    // statement and a reference into it would dangle.
    const JsonValue overTime = *Chapter(p.ctx).Find("overTime");
    EXPECT_EQ(MemberKeys(overTime), c.keys);
    EXPECT_EQ(MemberText(overTime, "bytesIn"), c.bytesIn);
    EXPECT_EQ(MemberText(overTime, "peakMinuteBytesOut"), c.peak);
    // With nothing sent the peak is 0 and its time is the epoch, not the time of the record.
    EXPECT_EQ(MemberText(overTime, "peakMinuteAt"), c.peakAt);
    for (const JsonValue& day : overTime.Find("days")->items) {
      EXPECT_EQ(MemberKeys(day), c.dayKeys);
      // A day has a full series of 24 x 60 = 1440 entries even when a single minute had traffic,
      // so an index into it is the minute of the day.
      EXPECT_EQ(day.Find("bytesOutPerMinute")->items.size(), 1440u);
    }
  }

  // Runs the first case again to look inside the series: the days come out by date, not in the
  // order of the records, and minute 1 of the second day holds the sums 500 and 20 + 5 = 25.
  Records r;
  for (const RecordSpec& spec : cases[0].records) r.Add(spec);
  Prepared p(r.Finished());
  const JsonValue overTime = *Chapter(p.ctx).Find("overTime");
  const std::vector<JsonValue>& days = overTime.Find("days")->items;
  // Ends the test here if the number of days is wrong, since the lines below index both.
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(JsonValue::StringOr(days[0].Find("date")), "2026-03-01");
  EXPECT_EQ(days[1].Find("bytesOutPerMinute")->items.at(1).text, "500");
  EXPECT_EQ(days[1].Find("bytesInPerMinute")->items.at(1).text, "25");
}

// The sums are 2 x 3000 and 4 x 1000, so shares are parts of 10000 bytes. The png leads with fewer
// requests than the css, which shows that bytes and not requests decide the order.
TEST(BandwidthChapter, ConsumersBySiteTypeUrlAndClient) {
  Records r;
  r.Add({.bytesSent = 3000, .stem = "/a.png", .clientIp = "192.0.2.1", .siteName = "W3SVC1"}, 2);
  r.Add({.bytesSent = 1000, .stem = "/b.css", .clientIp = "192.0.2.2", .siteName = "W3SVC2"}, 4);
  Prepared p(r.Finished());
  EXPECT_EQ(MemberText(Chapter(p.ctx), "consumers"),
            R"({"status":"ok","sites":[{"name":"W3SVC1","bytesOut":6000,"share":0.6},)"
            R"({"name":"W3SVC2","bytesOut":4000,"share":0.4}],)"
            R"("fileTypes":[{"ext":"png","bytesOut":6000,"share":0.6,"requests":2},)"
            R"({"ext":"css","bytesOut":4000,"share":0.4,"requests":4}],)"
            R"("urls":[{"url":"/a.png","bytesOut":6000,"share":0.6,"requests":2},)"
            R"({"url":"/b.css","bytesOut":4000,"share":0.4,"requests":4}],)"
            R"("clients":[{"client":"192.0.2.1","bytesOut":6000,"share":0.6,"requests":2},)"
            R"({"client":"192.0.2.2","bytesOut":4000,"share":0.4,"requests":4}]})");

  p.options.top = 1;
  const JsonValue cut = *Chapter(p.ctx).Find("consumers");
  for (const char* list : {"sites", "fileTypes", "urls", "clients"}) {
    EXPECT_EQ(cut.Find(list)->items.size(), 1u) << list;
  }

  // No sites, no clients, no extension: empty lists, shares of nothing 0.
  Records bare;
  bare.Add({.bytesSent = 0, .stem = "/"});
  Prepared q(bare.Finished());
  // Without site or client values those two members are left out, while fileTypes is written as an
  // empty list for a path that has no extension. A total of zero bytes must give a share of 0 and
  // not a division by zero.
  EXPECT_EQ(MemberText(Chapter(q.ctx), "consumers"),
            R"({"status":"ok","fileTypes":[],)"
            R"("urls":[{"url":"/","bytesOut":0,"share":0,"requests":1}]})");
}

// A candidate needs a text type, ten answers other than 304 and an average of 100000 bytes, with
// both limits included. The average is taken over the full answers: /app.js sends 10 x 100000
// bytes in 1000 requests, and dividing by all of them would give 1000 and hide it.
TEST(BandwidthChapter, CompressionCandidatesAreLargeTextAnswers) {
  struct Endpoint {
    const char* stem;
    int full;         // answers other than 304
    int notModified;  // 304 answers
    int64_t bytes;    // of each full answer
  };
  struct Case {
    const char* name;
    std::vector<Endpoint> endpoints;
    // Cuts the items but not the candidates figure, which still says 4 when three are listed.
    int64_t top;
    const char* compression;
  };
  const Case cases[] = {
      {"ten full answers of a script",
       {{"/app.js", 10, 990, 100000}},
       25,
       R"({"status":"ok","approximate":true,"method":"textTypeAverageSize","minAvgBytes":100000,"candidates":1,)"
       R"("items":[{"url":"/app.js","requests":1000,"avgBytes":100000}]})"},
      {"nine are too few",
       {{"/app.js", 9, 991, 100000}},
       25,
       R"({"status":"ok","approximate":true,"method":"textTypeAverageSize","minAvgBytes":100000,"candidates":0,)"
       R"("items":[]})"},
      {"images do not compress",
       {{"/photo.png", 10, 0, 150000}},
       25,
       R"({"status":"ok","approximate":true,"method":"textTypeAverageSize","minAvgBytes":100000,"candidates":0,)"
       R"("items":[]})"},
      {"top three of four, largest first",
       {{"/a.json", 10, 0, 100000},
        {"/b.html", 10, 0, 400000},
        {"/c.svg", 10, 5, 300000},
        {"/d.csv", 10, 0, 200000}},
       3,
       R"({"status":"ok","approximate":true,"method":"textTypeAverageSize","minAvgBytes":100000,"candidates":4,)"
       R"("items":[{"url":"/b.html","requests":10,"avgBytes":400000},{"url":"/c.svg","requests":15,"avgBytes":300000},)"
       R"({"url":"/d.csv","requests":10,"avgBytes":200000}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records r;
    for (const Endpoint& e : c.endpoints) {
      r.Add({.status = 200, .bytesSent = e.bytes, .stem = e.stem}, e.full);
      // These answers raise requests, as in 10 + 5 = 15 for /c.svg, but neither the average nor
      // the count towards ten.
      if (e.notModified > 0) r.Add({.status = 304, .bytesSent = 0, .stem = e.stem}, e.notModified);
    }
    Prepared p(r.Finished());
    p.options.top = c.top;
    EXPECT_EQ(MemberText(Chapter(p.ctx), "compression"), c.compression);
  }
}

}  // namespace
}  // namespace tarv
