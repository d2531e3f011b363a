/*
 * Checks the JSON that WriteErrorsChapter produces from request logs. A test describes log lines
 * as RecordFields, Records collects them into an analysis, Prepared wraps the finished analysis
 * with options and a ReportContext, and the local Chapter helper runs the writer and returns its
 * analyses as one JsonValue. Records are added before Finished() is called, while options may
 * still change between two runs on the same Prepared. Many expectations are whole JSON texts, so
 * key order, rounding to six decimals and the absence of a key are checked too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.h"
#include "report/chapters/chapters.h"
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

// The result is returned by value and Find gives a pointer into it. A caller therefore keeps the
// whole value in a local, or copies the member out in the same statement; a reference into the
// temporary would dangle.
JsonValue Chapter(ReportContext& ctx) { return test::WriteAnalyses(ctx, "errors", WriteErrorsChapter); }

// Sample lines keep their text, as for a decompressed stream.
struct SampleRecords : Records {
  SampleRecords() { analysis.keepLineText = 1; }
};

// One record with just a stem has no Win32 status, referer or client address, so the three
// analyses that need them are skipped for a missing field. They still appear as members in their
// fixed place, and the skipped list names them in that same order.
TEST(ErrorsChapter, EveryAnalysisInOrder) {
  Records r;
  r.Add({.stem = "/"});
  Prepared p(r.Finished());
  const JsonValue analyses = Chapter(p.ctx);
  EXPECT_EQ(MemberKeys(analyses),
            "overTime,statusCodes,win32,perUrl,newErrors,brokenLinks,concentration,httpSysRejections,"
            "droppedConnections");
  EXPECT_EQ(MemberText(analyses, "newErrors"), R"({"status":"skipped","reason":"needsTwoPeriods"})");
  EXPECT_EQ(SkippedList(p.ctx),
            "errors.win32:missingField;errors.newErrors:needsTwoPeriods;errors.brokenLinks:missingField;"
            "errors.concentration:missingField;errors.httpSysRejections:needsHttperr;"
            "errors.droppedConnections:needsHttperr;");
}

// Nine requests in all, so the 3 with status 200 have a share of 3/9 = 0.333333. Rows come by
// requests, most first, ties by status and then substatus: 200 (3), 404.0 (2), 404.7 (2), 99 (1),
// 650 (1).
TEST(ErrorsChapter, StatusCodesWholeWithTheirClassAndSamples) {
  SampleRecords r;
  r.Add({.status = 200, .timeTaken = 10, .stem = "/"}, 3);
  r.Add({.status = 404, .substatus = 0, .win32 = 2, .timeTaken = 3, .stem = "/gone"}, 2);
  r.Add({.status = 404, .substatus = 7, .win32 = 2, .stem = "/gone"}, 2);
  r.Add({.status = 650, .stem = "/odd"});
  r.Add({.status = 99, .stem = "/odd"});
  Prepared p(r.Finished());
  p.options.top = 1;  // never cuts this list
  const JsonValue analyses = Chapter(p.ctx);
  const std::vector<JsonValue>& items = analyses.Find("statusCodes")->Find("items")->items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(
      JsonToText(items[0]),
      R"({"status":200,"subStatus":null,"win32":null,"requests":3,"share":0.333333,"avgMs":10,"class":"2xx"})");
  EXPECT_EQ(MemberKeys(items[1]), "status,subStatus,win32,requests,share,avgMs,class,linesSeen,lines");
  // A logged 0 stays 0, while null, as in the 200 row, means that the lines had no such value.
  EXPECT_EQ(MemberText(items[1], "subStatus") + " " + MemberText(items[1], "win32"), "0 2");
  EXPECT_EQ(MemberKeys(items[2]), "status,subStatus,win32,requests,share,class,linesSeen,lines");
  EXPECT_EQ(MemberText(items[2], "subStatus"), "7");
  EXPECT_EQ(JsonToText(items[3]),
            R"({"status":99,"subStatus":null,"win32":null,"requests":1,"share":0.111111,"class":"other"})");
  // The class is not simply the first digit: 99 becomes "other", while 650 counts as 5xx and,
  // being an error, has a sample line.
  EXPECT_EQ(MemberText(items[4], "class"), R"("5xx")");
  EXPECT_EQ(MemberText(items[4], "linesSeen"), "1");
}

// nginx and Apache log neither substatus nor Win32: their rows have no such
// columns, and in a mix with W3C logs a plain status joins the W3C row that
// logged both as 0, so each such code is listed once.
TEST(ErrorsChapter, StatusCodesOfLogsWithoutSubstatusAndOfAMix) {
  Records plain;
  plain.Add({.status = 200, .timeTaken = 10, .stem = "/"}, 3);
  plain.Add({.status = 404, .stem = "/gone"});
  Prepared p(plain.Finished());
  const JsonValue alone = Chapter(p.ctx);
  const std::vector<JsonValue>& rows = alone.Find("statusCodes")->Find("items")->items;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(JsonToText(rows[0]), R"({"status":200,"requests":3,"share":0.75,"avgMs":10,"class":"2xx"})");
  EXPECT_EQ(MemberKeys(rows[1]), "status,requests,share,class,linesSeen,lines");

  // Ten requests. The 3 plain 200s join the 2 logged with 0 and 0, which gives 5 requests, a share
  // of 5/10 and an average of (3 * 10 + 2 * 30) / 5 = 18 ms.
  Records mixed;
  mixed.Add({.status = 200, .timeTaken = 10, .stem = "/"}, 3);
  mixed.Add({.status = 200, .substatus = 0, .win32 = 0, .timeTaken = 30, .stem = "/"}, 2);
  mixed.Add({.status = 404, .stem = "/gone"}, 4);
  // Its substatus is 2, so this row is no target for the plain 404s: they keep a row of their own
  // with a null substatus and 4 requests.
  mixed.Add({.status = 404, .substatus = 2, .win32 = 0, .stem = "/gone"});
  Prepared q(mixed.Finished());
  const JsonValue both = Chapter(q.ctx);
  const std::vector<JsonValue>& items = both.Find("statusCodes")->Find("items")->items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(JsonToText(items[0]),
            R"({"status":200,"subStatus":0,"win32":0,"requests":5,"share":0.5,"avgMs":18,"class":"2xx"})");
  EXPECT_EQ(MemberText(items[1], "status") + " " + MemberText(items[1], "subStatus") + " " +
                MemberText(items[1], "requests"),
            "404 null 4");
  EXPECT_EQ(MemberText(items[2], "subStatus") + " " + MemberText(items[2], "requests"), "2 1");
}

// Rows come by requests, ties by the lower code, which puts 64 before 1236. A code is merged over
// statuses: 5 collects two 401s and one 403. Shares are of all 12 requests, 3/12 = 0.25, so the
// line without a Win32 status still counts in the divisor and the listed shares add up to 11/12.
TEST(ErrorsChapter, Win32CodesByRequestsWithTheirCause) {
  Records r;
  r.Add({.status = 200, .win32 = 0, .timeTaken = 20, .stem = "/"}, 3);
  r.Add({.status = 401, .win32 = 5, .stem = "/"}, 2);
  // The one line with code 5 that has a time-taken. avgMs is 7 and not 7/3, as the average runs
  // over the lines that logged a time.
  r.Add({.status = 403, .win32 = 5, .timeTaken = 7, .stem = "/"});
  r.Add({.status = 200, .win32 = 1236, .stem = "/"}, 2);
  r.Add({.status = 500, .win32 = 64, .stem = "/"}, 2);
  r.Add({.status = 500, .win32 = 9999, .stem = "/"});
  r.Add({.status = 200, .stem = "/"});  // no Win32 status logged
  Prepared p(r.Finished());
  p.options.top = 1;  // never cuts this list
  EXPECT_EQ(MemberText(Chapter(p.ctx), "win32"),
            R"({"status":"ok","items":[)"
            R"({"win32":0,"requests":3,"share":0.25,"avgMs":20,"cause":"none"},)"
            R"({"win32":5,"requests":3,"share":0.25,"avgMs":7,"cause":"accessDenied"},)"
            R"({"win32":64,"requests":2,"share":0.166667,"cause":"clientGone"},)"
            R"({"win32":1236,"requests":2,"share":0.166667,"cause":"clientGone"},)"
            R"({"win32":9999,"requests":1,"share":0.083333,"cause":"other"}]})");
}

// A URL can stand in both lists: /a has two 500s and one 404. The client list goes by 4xx errors,
// not by requests, so /b with 3 errors comes before /a with 1 error in 4 requests.
TEST(ErrorsChapter, PerUrlListsServerAndClientErrorsApart) {
  SampleRecords r;
  r.Add({.time = 600, .status = 500, .timeTaken = 100, .stem = "/a"}, 2);
  r.Add({.time = 4200, .status = 404, .timeTaken = 100, .stem = "/a"});
  r.Add({.time = 4200, .status = 200, .timeTaken = 100, .stem = "/a"});
  r.Add({.status = 404, .stem = "/b"}, 2);
  r.Add({.status = 401, .stem = "/b"});
  r.Add({.status = 200, .stem = "/c"}, 5);
  Prepared p(r.Finished());
  const JsonValue perUrl = *Chapter(p.ctx).Find("perUrl");
  const std::vector<JsonValue>& server = perUrl.Find("serverErrors")->items;
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(MemberKeys(server[0]),
            "url,requests,avgMs,p95Ms,errors5xx,errorShare,urlFirstSeen,urlLastSeen,linesSeen,lines");
  // errorShare is 2 failed of 4 requests. The two times span all requests of the URL, not its
  // errors: urlLastSeen is second 4200, 01:10, although both 500s came at second 600, 00:10.
  EXPECT_EQ(MemberText(server[0], "errorShare") + " " + MemberText(server[0], "urlFirstSeen") + " " +
                MemberText(server[0], "urlLastSeen") + " " + MemberText(server[0], "linesSeen"),
            R"(0.5 "2026-01-31T00:10:00Z" "2026-01-31T01:10:00Z" 2)");
  const std::vector<JsonValue>& client = perUrl.Find("clientErrors")->items;
  ASSERT_EQ(client.size(), 2u);
  EXPECT_EQ(MemberKeys(client[0]), "url,requests,errors4xx,notFound,unauthorized,linesSeen,lines");
  EXPECT_EQ(MemberText(client[0], "url") + " " + MemberText(client[0], "requests") + " " +
                MemberText(client[0], "errors4xx") + " " + MemberText(client[0], "notFound") + " " +
                MemberText(client[0], "unauthorized"),
            R"("/b" 3 3 2 1)");
  EXPECT_EQ(MemberText(client[1], "url"), R"("/a")");

  // Here top does cut, unlike for statusCodes and win32. The same Prepared is run again, so the
  // option has to be read at each run.
  p.options.top = 1;
  const JsonValue cut = *Chapter(p.ctx).Find("perUrl");
  EXPECT_EQ(cut.Find("clientErrors")->items.size(), 1u);

  Records noStem;
  noStem.Add({.status = 500});
  Prepared q(noStem.Finished());
  EXPECT_EQ(MemberText(Chapter(q.ctx), "perUrl"),
            R"({"status":"skipped","reason":"missingField","field":"cs-uri-stem"})");
}

TEST(ErrorsChapter, BrokenLinksSplitAndMarkedExternal) {
  Records r;
  r.Add({.status = 404,
         .stem = "/missing",
         .referer = "https://www.Example.org:8443/home?x=1",
         .host = "example.org"});
  r.Add({.status = 404, .stem = "/missing", .referer = "https://other.net/list", .host = "example.org"}, 2);
  // Answered with 200, so no broken link: requests stays at 1 + 2 + 1 = 4.
  r.Add({.status = 200, .stem = "/home", .referer = "https://other.net/list", .host = "example.org"});
  // Put in by hand, with a key that has no separate target: the whole text becomes "from" and "to"
  // stays empty. FindOrAdd takes the hash from its caller, so it must be computed from the very
  // text used as the key.
  FlatTable<uint64_t>& links = r.analysis.brokenLinks;
  links.FindOrAdd(HashBytes("odd.example/no-target"), "odd.example/no-target") = 1;
  Prepared p(r.Finished());
  EXPECT_EQ(MemberText(Chapter(p.ctx), "brokenLinks"),
            R"({"status":"ok","links":3,"requests":4,"items":[)"
            R"({"from":"other.net/list","to":"/missing","requests":2,"external":true},)"
            R"({"from":"odd.example/no-target","to":"","requests":1,"external":true},)"
            R"({"from":"www.Example.org:8443/home","to":"/missing","requests":1,"external":false}]})");

  // Without any own host every link is external.
  Records noHost;
  noHost.Add({.status = 404, .stem = "/missing", .referer = "https://example.org/home"});
  Prepared q(noHost.Finished());
  EXPECT_EQ(MemberText(Chapter(q.ctx).Find("brokenLinks")->Find("items")->items.at(0), "external"), "true");
}

TEST(ErrorsChapter, ConcentrationOfErrorsOnClientsAndAgents) {
  struct Case {
    const char* name;
    std::vector<RecordFields> records;
    const char* concentration;
  };
  // Lines are seen but, not kept as text, none can be written.
  const Case cases[] = {
      {"clients and agents",
       {{.status = 500, .stem = "/", .clientIp = "192.0.2.1", .userAgent = "curl/8.4.0"},
        {.status = 404, .stem = "/", .clientIp = "192.0.2.1", .userAgent = "curl/8.4.0"},
        {.status = 404, .stem = "/", .clientIp = "192.0.2.2", .userAgent = "Mozilla/5.0"},
        {.status = 200, .stem = "/", .clientIp = "192.0.2.3", .userAgent = "Mozilla/5.0"}},
       R"({"status":"ok","errors":3,"clients":[)"
       R"({"client":"192.0.2.1","errors":2,"errors4xx":1,"errors5xx":1,"requests":2,"shareOfErrors":0.666667,)"
       R"("linesSeen":2,"lines":[]},)"
       R"({"client":"192.0.2.2","errors":1,"errors4xx":1,"errors5xx":0,"requests":1,"shareOfErrors":0.333333,)"
       R"("linesSeen":1,"lines":[]}],)"
       R"("agents":[{"agent":"curl/8.4.0","kind":"tool","errors":2,"shareOfErrors":0.666667},)"
       R"({"agent":"Mozilla/5.0","kind":"other","errors":1,"shareOfErrors":0.333333}]})"},
      {"without user agents",
       {{.status = 503, .stem = "/", .clientIp = "192.0.2.1"}},
       R"({"status":"ok","errors":1,"clients":[)"
       R"({"client":"192.0.2.1","errors":1,"errors4xx":0,"errors5xx":1,"requests":1,"shareOfErrors":1,)"
       R"("linesSeen":1,"lines":[]}]})"},
      {"without errors",
       {{.status = 200, .stem = "/", .clientIp = "192.0.2.1", .userAgent = "curl/8.4.0"}},
       R"({"status":"ok","errors":0,"clients":[],"agents":[]})"},
      {"without c-ip",
       {{.status = 500, .stem = "/"}},
       R"({"status":"skipped","reason":"missingField","field":"c-ip"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records r;
    for (const RecordFields& wanted : c.records) r.Add(wanted);
    Prepared p(r.Finished());
    EXPECT_EQ(MemberText(Chapter(p.ctx), "concentration"), c.concentration);
  }
}

TEST(ErrorsChapter, ErrorsPerServerOnlyWithSeveralServers) {
  Records one;
  one.Add({.status = 500, .stem = "/", .computerName = "WEB1"});
  Prepared p(one.Finished());
  EXPECT_EQ(MemberText(Chapter(p.ctx), "overTime"), R"({"status":"ok","see":"traffic.overTime"})");

  Records two;
  // The later day is added first and web-b before WEB-A, so the order of the rows by date and name
  // is the writer's own. Second 86340 is 23:59, minute 1439, the last slot of a day; second 60 is
  // minute 1.
  two.Add({.date = 20260302, .time = 60, .status = 500, .stem = "/", .computerName = "web-b"});
  two.Add({.date = 20260302, .time = 60, .status = 404, .stem = "/", .computerName = "WEB-A"}, 2);
  two.Add({.date = 20260301, .time = 86340, .status = 503, .stem = "/", .computerName = "web-b"});
  Prepared q(two.Finished());
  const JsonValue overTime = *Chapter(q.ctx).Find("overTime");
  EXPECT_EQ(MemberKeys(overTime), "status,see,perServer");
  const std::vector<JsonValue>& rows = overTime.Find("perServer")->items;
  ASSERT_EQ(rows.size(), 3u);
  struct Row {
    const char* date;
    const char* server;
    size_t minute;
    const char* errors4xx;
    const char* errors5xx;
  };
  const Row expected[] = {{"2026-03-01", "web-b", 1439, "0", "1"},
                          {"2026-03-02", "WEB-A", 1, "2", "0"},
                          {"2026-03-02", "web-b", 1, "0", "1"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& e = expected[i];
    EXPECT_EQ(MemberKeys(rows[i]), "date,server,errors4xx,errors5xx");
    EXPECT_EQ(JsonValue::StringOr(rows[i].Find("date")), e.date);
    EXPECT_EQ(JsonValue::StringOr(rows[i].Find("server")), e.server);
    // An ASSERT, because the lines below index these lists by minute, up to 1439.
    for (const char* key : {"errors4xx", "errors5xx"}) ASSERT_EQ(rows[i].Find(key)->items.size(), 1440u);
    EXPECT_EQ(rows[i].Find("errors4xx")->items[e.minute].text, e.errors4xx);
    EXPECT_EQ(rows[i].Find("errors5xx")->items[e.minute].text, e.errors5xx);
    // Another slot must stay 0: minute 2 for the rows at minute 1, minute 0 for the row at 1439.
    EXPECT_EQ(rows[i].Find("errors5xx")->items[e.minute == 1 ? 2 : 0].text, "0");
  }
}

}  // namespace
}  // namespace tarv
