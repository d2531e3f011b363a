/*
 * Checks the JSON of the applications chapter, in many places against its exact text. Each test
 * adds requests to a Records, finishes them into an analysis and hands that to a ChapterBuild,
 * which writes the chapter through the Applications helper and parses it back. Options and a
 * previous period have to be set on the build before that call, because Write creates its context
 * from them. The build holds only a pointer to the analysis, so the Records must outlive it. A
 * skipped analysis shows in two places: as a status object in the chapter and as an entry in the
 * build's skipped list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.h"
#include "tests/report/chapters/chapter_fixture.h"

namespace tarv {
namespace {

using test::ChapterBuild;
using test::Records;

test::Chapter Applications(ChapterBuild& b) { return b.Write("applications", WriteApplicationsChapter); }

// A byte count of -1 stands for a field the log does not carry. An empty column list leaves the
// scan without a fields section, and a lacking value is then reported as missingField; when the
// column is declared but no record has a value, the reason is fieldEmpty. Lacking cs-bytes
// replaces only the uploads part, while lacking sc-bytes skips the whole largest analysis, even
// with uploads of 40 bytes present.
TEST(ApplicationsChapter, SkipsFollowTheFieldsTheLogsCarry) {
  struct Case {
    const char* what;
    int64_t bytesSent, bytesReceived;
    std::vector<std::string> columns;
    const char* largest;
    // Expected tail of the skipped list, after the three entries all cases share. A gap in uploads
    // alone adds nothing here, since largest itself still has status ok.
    const char* skipped;
  };
  const Case cases[] = {
      {"sc-bytes and cs-bytes",
       500,
       40,
       {},
       R"({"status":"ok","responses":[{"url":"/a","requests":2,"avgBytes":500,"bytesOut":1000}],)"
       R"("uploads":[{"url":"/a","requests":2,"avgBytesIn":40,"bytesIn":80}]})",
       ""},
      {"cs-bytes never declared",
       500,
       -1,
       {},
       R"({"status":"ok","responses":[{"url":"/a","requests":2,"avgBytes":500,"bytesOut":1000}],)"
       R"("uploads":{"status":"skipped","reason":"missingField","field":"cs-bytes"}})",
       ""},
      {"cs-bytes declared, always empty",
       500,
       -1,
       {"date", "time", "cs-uri-stem", "sc-bytes", "cs-bytes"},
       R"({"status":"ok","responses":[{"url":"/a","requests":2,"avgBytes":500,"bytesOut":1000}],)"
       R"("uploads":{"status":"skipped","reason":"fieldEmpty","field":"cs-bytes"}})",
       ""},
      {"no sc-bytes",
       -1,
       40,
       {},
       R"({"status":"skipped","reason":"missingField","field":"sc-bytes"})",
       "applications.largest:missingField;"},
  };
  for (const Case& c : cases) {
    Records r;
    // Two equal requests tell averages from sums: avgBytes stays 500 while bytesOut is 2 x 500 =
    // 1000, and bytesIn is 2 x 40 = 80. The site name keeps the sites analysis out of the skipped
    // list.
    r.Add({.bytesSent = c.bytesSent, .bytesReceived = c.bytesReceived, .stem = "/a", .siteName = "Shop"}, 2);
    ChapterBuild b(r.Finished(), c.columns);
    const test::Chapter ch = Applications(b);
    EXPECT_EQ(ch.Of("largest"), c.largest) << c.what;
    EXPECT_EQ(b.skipped, std::string("applications.newEndpoints:needsTwoPeriods;"
                                     "applications.unusedEndpoints:needsTwoPeriods;"
                                     "applications.queryParameters:missingField;") +
                             c.skipped)
        << c.what;
    // Without sc-bytes no row of the chapter carries bytes sent.
    EXPECT_EQ(JsonToText(ch.analyses).find("bytesOut") == std::string::npos, c.bytesSent < 0) << c.what;
  }

  Records bare;
  bare.Add({.stem = "/a"});
  ChapterBuild b(bare.Finished());
  const test::Chapter ch = Applications(b);
  EXPECT_EQ(ch.Of("sites"), R"({"status":"skipped","reason":"missingField","field":"s-sitename"})");
  EXPECT_EQ(ch.Of("queryParameters"), R"({"status":"skipped","reason":"missingField","field":"cs-uri-query"})");
  // The cache effect requires no field; no static file leaves its static part
  // at zero.
  EXPECT_EQ(ch.Of("cacheEffect"),
            R"({"status":"ok","notModified":0,"share":0,)"
            R"("static":{"requests":0,"share":0,"notModified":0,"notModifiedShare":0}})");
}

TEST(ApplicationsChapter, EndpointCatalogueUpToItsLimit) {
  struct Case {
    int patterns;
    const char* head;
  };
  // One case on each side of the limit of 1000: total goes on counting to 1500 while the items
  // stop at 1000 and truncated turns true.
  for (const Case& c : {Case{800, R"({"status":"ok","total":800,"limit":1000,"truncated":false,)"},
                        Case{1500, R"({"status":"ok","total":1500,"limit":1000,"truncated":true,)"}}) {
    Records r;
    // The number sits between letters so that each path stays a pattern of its own. A segment that
    // is only a number is folded into {id}, as EndpointRows shows for /api/orders/17, and would
    // not give this many rows.
    for (int i = 0; i < c.patterns; ++i) r.Add({.stem = "/p/x" + std::to_string(i) + "y"});
    ChapterBuild b(r.Finished());
    const test::Chapter ch = Applications(b);
    EXPECT_TRUE(ch.Of("endpoints").starts_with(c.head)) << c.patterns;
    EXPECT_EQ(ch.At("endpoints").Find("items")->items.size(), std::min(c.patterns, 1000));
  }
}

// The three order requests share one row: avgMs is (30 + 250 + 8) / 3 = 96 and maxMs is the exact
// 250, while the p95Ms of 240 is none of the three durations and so an estimate.
TEST(ApplicationsChapter, EndpointRows) {
  Records r;
  r.Add({.time = 36000, .status = 201, .method = kMethodPost, .timeTaken = 30, .bytesSent = 10,
         .stem = "/api/orders/17"});
  r.Add({.time = 36120, .status = 503, .timeTaken = 250, .bytesSent = 10, .stem = "/api/orders/18"});
  // Added after the 10:02 request but dated 10:01, so lastSeen has to be the latest time and not
  // that of the last record. Status 99 fits no status class and is counted under "other".
  r.Add({.time = 36060, .status = 99, .method = kMethodOther, .timeTaken = 8, .bytesSent = 10,
         .stem = "/api/orders/19"});
  // Carries no duration, so its row has no avgMs, p95Ms or maxMs, but the known size of 0 is still
  // written as bytesOut.
  r.Add({.status = 304, .bytesSent = 0, .stem = "/admin/setup.zip"});
  ChapterBuild b(r.Finished());
  const test::Chapter ch = Applications(b);
  EXPECT_EQ(ch.Of("endpoints"),
            R"({"status":"ok","total":2,"limit":1000,"truncated":false,"items":[)"
            R"({"url":"/api/orders/{id}","requests":3,"avgMs":96,"p95Ms":240,"errors5xx":1,)"
            R"("methods":{"GET":1,"POST":1,"other":1},"status":{"other":1,"2xx":1,"5xx":1},"maxMs":250,)"
            R"("bytesOut":30,"firstSeen":"2026-01-31T10:00:00Z","lastSeen":"2026-01-31T10:02:00Z","flags":[]},)"
            R"({"url":"/admin/setup.zip","requests":1,"errors5xx":0,"methods":{"GET":1},"status":{"3xx":1},)"
            R"("bytesOut":0,"firstSeen":"2026-01-31T10:00:00Z","lastSeen":"2026-01-31T10:00:00Z",)"
            R"("flags":["admin","download"]}]})");
  // All its requests answered 304: no largest response.
  EXPECT_EQ(ch.At("largest").Find("responses")->items.size(), 1u);
}

// The counts add up to 2 + 1 + 1 + 3 + 1 + 1 + 1 = 10 requests, so each request is worth a share
// of 0.1. Averages take in just the requests that have a duration: /api shows 40, not 20, because
// /api/b has none.
TEST(ApplicationsChapter, ApplicationsDocumentsAndFileTypes) {
  Records r;
  r.Add({.timeTaken = 20, .stem = "/img/logo.png"}, 2);
  r.Add({.timeTaken = 40, .stem = "/api/a"});
  r.Add({.stem = "/api/b"});
  r.Add({.stem = "/index.html"}, 3);
  // Status 206 feeds partial206 and the win32 code 64 feeds clientDisconnects in the downloads
  // row.
  r.Add({.status = 206, .win32 = 64, .stem = "/files/big.zip"});
  r.Add({.stem = "/favicon.ico"});
  r.Add({.status = 304, .timeTaken = 2, .stem = "/files/report.pdf"});
  // The path class is changed after Finished but before the chapter is written. The expected
  // results need that change to be visible through this name, so it must stay a reference and not
  // become a copy.
  const Analysis& a = r.Finished();
  // A download that is also a static file (as a summary may carry it).
  r.analysis.endpoints.FindOrAdd(HashBytes("/files/big.zip"), "/files/big.zip").pathClass |= 1;
  ChapterBuild b(a);
  // Cuts the lists at four. Of the three extensions with one request, ico and pdf still fit and
  // zip drops out, as ties go in name order.
  b.options.top = 4;
  const test::Chapter ch = Applications(b);
  // Equal requests keep segment order; "/" gathers the top-level files.
  EXPECT_EQ(ch.Of("applications"),
            R"({"status":"ok","basis":"firstPathSegment","distinct":4,"items":[)"
            R"({"path":"/","requests":4,"share":0.4,"errors5xx":0,"urlPatterns":2},)"
            R"({"path":"/api","requests":2,"share":0.2,"errors5xx":0,"avgMs":40,"urlPatterns":2},)"
            R"({"path":"/files","requests":2,"share":0.2,"errors5xx":0,"avgMs":2,"urlPatterns":2},)"
            R"({"path":"/img","requests":2,"share":0.2,"errors5xx":0,"avgMs":20,"urlPatterns":1}]})");
  // The static download is among the downloads, not the pages.
  EXPECT_EQ(ch.Of("topDocuments"),
            R"({"status":"ok","pages":[{"url":"/index.html","requests":3,"share":0.3},)"
            R"({"url":"/api/a","requests":1,"share":0.1},{"url":"/api/b","requests":1,"share":0.1},)"
            R"({"url":"/files/report.pdf","requests":1,"share":0.1}],)"
            R"("downloads":[{"url":"/files/big.zip","requests":1,"partial206":1,"clientDisconnects":1},)"
            R"({"url":"/files/report.pdf","requests":1,"partial206":0,"clientDisconnects":0}]})");
  // Static requests are two for the png, one for the ico and one for the marked zip, 4 of 10. The
  // single 304 was for the pdf, which is not static, so it counts in the overall figure and not in
  // the static part.
  EXPECT_EQ(ch.Of("cacheEffect"),
            R"({"status":"ok","notModified":1,"share":0.1,"static":{"requests":4,"share":0.4,)"
            R"("notModified":0,"notModifiedShare":0,"avgMs":20}})");
  EXPECT_EQ(ch.Of("fileTypes"),
            R"({"status":"ok","items":[{"ext":"html","requests":3,"share":0.3},)"
            R"({"ext":"png","requests":2,"share":0.2,"avgMs":20},{"ext":"ico","requests":1,"share":0.1},)"
            R"({"ext":"pdf","requests":1,"share":0.1,"avgMs":2}]})");
}

TEST(ApplicationsChapter, QueryParametersAndNothingMasked) {
  Records r;
  r.Add({.stem = "/s", .query = "q=shoes&page=2", .clientIp = "203.0.113.9", .userName = "alice",
         .siteName = "Shop"},
        2);
  r.Add({.stem = "/s", .query = "q=hats", .clientIp = "203.0.113.9"});
  std::string texts[2];
  // The records carry a client address and a user name, so a chapter that wrote either in clear
  // would differ between the two runs. Parameters are listed by name without their values: q is 2
  // + 1 = 3 requests and page is 2.
  for (const bool masked : {false, true}) {
    ChapterBuild b(r.Finished());
    b.options.masked = masked;
    const test::Chapter ch = Applications(b);
    texts[masked] = JsonToText(ch.analyses);
    EXPECT_EQ(ch.Of("queryParameters"),
              R"({"status":"ok","distinct":2,"items":[{"name":"q","requests":3},{"name":"page","requests":2}]})");
  }
  EXPECT_EQ(texts[0], texts[1]);
}

TEST(ApplicationsChapter, PreviousPeriodWritesNewAndUnusedEndpoints) {
  Records now, before;
  now.Add({.stem = "/new"}, 3);
  before.Add({.date = 20260124, .stem = "/old"}, 3);
  ChapterBuild b(now.Finished());
  // Giving the build a second analysis is what lifts the needsTwoPeriods skips. Only its address
  // is stored, so the earlier Records has to live until the chapter is written.
  b.input.previousAnalysis = &before.Finished();
  const test::Chapter ch = Applications(b);
  EXPECT_EQ(ch.At("newEndpoints").Find("status")->text, "ok");
  EXPECT_EQ(ch.At("unusedEndpoints").Find("status")->text, "ok");
  EXPECT_EQ(b.skipped,
            "applications.sites:missingField;applications.queryParameters:missingField;"
            "applications.largest:missingField;");
}

}  // namespace
}  // namespace tarv
