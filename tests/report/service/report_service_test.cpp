/*
 * Exercises report making and look-up against small IIS logs written into temporary folders. Apart
 * from the last test, a request goes with an AnalysisJob and a ReportResult to MakeReportFromPaths
 * or FindCachedReport, and the checks then read both the result and the job's cache, whose front
 * is the entry used last. The job carries state from call to call, so the order of calls in a test
 * decides what is cached, evicted or still parsed. Comparing report or json compares pointers,
 * which tells a shared cached object from an equal one made anew. The last test goes through
 * ServeSharedReport with two locks and a second thread.
 */
#include "report/service/report_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "core/files.h"
#include "platform/clock.h"
#include "report/service/shared_reports.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::TempDir;
using test::WriteFile;

// The ten names after #Fields must stay in the order in which Log writes its ten values, because a
// W3C log is read by this line.
constexpr const char* kHead =
    "#Software: Microsoft Internet Information Services 10.0\n"
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port c-ip sc-status time-taken\n";

// Builds a log of the given number of requests, one a minute from 08:00, all with the same status.
// The count doubles as a fingerprint: tests read it back as summary.requests to tell which log a
// report came from.
std::string Log(int lines, int status = 200) {
  std::string text = kHead;
  for (int i = 0; i < lines; ++i) {
    // The minute is i % 60, padded to two digits: i = 7 gives 08:07:00. The hour stays 08, so from
    // 60 lines on the minutes repeat (i = 61 gives 08:01:00).
    text += "2026-12-01 08:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) +
            ":00 10.0.0.1 GET /a - 80 203.0.113.7 " + std::to_string(status) + " 15\n";
  }
  return text;
}

// Sets the path and leaves the rest at its defaults, so the cache key of such a request is the
// bare path, as the "plain" case of KeyParts shows.
ReportRequest RequestFor(const std::string& path) {
  ReportRequest request;
  request.paths = {path};
  return request;
}

TEST(ReportService, MakesAReportAndServesItFromTheCacheUntilALogChanges) {
  TempDir dir;
  const std::string log = dir.File("logs/u_ex261201.log");
  WriteFile(log, Log(20));
  // Pins the modification time so that the rewritten log can be given exactly the same one later.
  SetFileModifiedUnix(log, 1764576000);
  AnalysisJob job{ScanOptions()};
  ReportResult first;
  MakeReportFromPaths(job, first, RequestFor(dir.File("logs")));
  ASSERT_EQ(first.code, 0) << first.error;
  ASSERT_NE(first.report, nullptr);
  EXPECT_EQ(first.json->back(), '\n');
  EXPECT_EQ(JsonNumberValue(*first.report->Find("summary")->Find("requests"), 0), 20);

  ReportResult second;
  MakeReportFromPaths(job, second, RequestFor(dir.File("logs")));
  ASSERT_EQ(second.code, 0);
  EXPECT_EQ(second.report, first.report) << "a hit hands out the cached document";
  EXPECT_EQ(job.cache.size(), 1u);

  // One more line, with the old modification time put back: the size alone
  // shows the change.
  WriteFile(log, Log(21));
  SetFileModifiedUnix(log, 1764576000);
  ReportResult third;
  MakeReportFromPaths(job, third, RequestFor(dir.File("logs")));
  ASSERT_EQ(third.code, 0);
  EXPECT_EQ(JsonNumberValue(*third.report->Find("summary")->Find("requests"), 0), 21);
  // The outdated entry is not replaced: two entries share one key, so the key alone does not
  // decide a hit; the state of the log files counts too.
  ASSERT_EQ(job.cache.size(), 2u);
  EXPECT_EQ(job.cache.front().key, job.cache.back().key);
}

// The look-up alone finds a report made before and makes none itself, also
// when the log has changed since.
TEST(ReportService, ALookUpFindsOnlyWhatTheCacheHolds) {
  TempDir dir;
  const std::string log = dir.File("logs/u_ex261201.log");
  WriteFile(log, Log(20));
  AnalysisJob job{ScanOptions()};
  ReportResult found;
  EXPECT_FALSE(FindCachedReport(job, found, RequestFor(dir.File("logs"))));
  // A miss must leave no placeholder entry behind.
  EXPECT_TRUE(job.cache.empty());
  ReportResult made;
  MakeReportFromPaths(job, made, RequestFor(dir.File("logs")));
  ASSERT_EQ(made.code, 0) << made.error;
  ASSERT_TRUE(FindCachedReport(job, found, RequestFor(dir.File("logs"))));
  EXPECT_EQ(found.report, made.report);
  EXPECT_EQ(found.json, made.json);
  // The extra line changes the file's size, so the miss does not depend on the clock having moved
  // on between the two writes.
  WriteFile(log, Log(21));
  EXPECT_FALSE(FindCachedReport(job, found, RequestFor(dir.File("logs"))));
  // The stale entry is passed over but not removed by the look-up.
  EXPECT_EQ(job.cache.size(), 1u);
}

TEST(ReportService, KeepsTheFourMostRecentlyUsedReports) {
  TempDir dir;
  // Five folders for four places. The file name is the same in each, so only the folder in the key
  // tells the reports apart.
  for (int i = 0; i < 5; ++i) WriteFile(dir.File("f" + std::to_string(i) + "/u_ex261201.log"), Log(3 + i));
  AnalysisJob job{ScanOptions()};
  ReportResult result;
  for (int i = 0; i < 5; ++i) {
    MakeReportFromPaths(job, result, RequestFor(dir.File("f" + std::to_string(i))));
    ASSERT_EQ(result.code, 0) << result.error;
  }
  // Made in the order f0 to f4, the cache now reads f4, f3, f2, f1 from front to back, and f0 has
  // been dropped.
  ASSERT_EQ(job.cache.size(), 4u);
  EXPECT_EQ(job.cache.front().key, dir.File("f4"));
  EXPECT_EQ(job.cache.back().key, dir.File("f1"));
  // f1 used again moves to the front; the next new report drops f2.
  MakeReportFromPaths(job, result, RequestFor(dir.File("f1")));
  EXPECT_EQ(job.cache.front().key, dir.File("f1"));
  MakeReportFromPaths(job, result, RequestFor(dir.File("f0")));
  // The order went from f1, f4, f3, f2 to f0, f1, f4, f3. Had the hit on f1 not moved it, f1 would
  // have been dropped and f2 would stand last.
  EXPECT_EQ(job.cache.back().key, dir.File("f3"));
}

TEST(ReportService, KeepsTheTextsWithinItsBytesAndOnlyTheServedDocumentParsed) {
  TempDir dir;
  for (int i = 0; i < 3; ++i) WriteFile(dir.File("f" + std::to_string(i) + "/u_ex261201.log"), Log(3 + i));
  ReportResult result;
  // A separate job measures a report's text, so that the job under test starts with an empty
  // cache. It uses f2, the longest of the three logs.
  AnalysisJob sizing{ScanOptions()};
  MakeReportFromPaths(sizing, result, RequestFor(dir.File("f2")));
  ASSERT_EQ(result.code, 0) << result.error;
  // Room for two reports' texts, not three.
  AnalysisJob job{ScanOptions(), result.json->size() * 5 / 2};
  for (int i = 0; i < 3; ++i) {
    MakeReportFromPaths(job, result, RequestFor(dir.File("f" + std::to_string(i))));
    ASSERT_EQ(result.code, 0) << result.error;
  }
  // The third text goes over 2.5 times the measured size, so f0, the least recently used, is
  // dropped although the limit of four entries is not reached.
  ASSERT_EQ(job.cache.size(), 2u);
  EXPECT_EQ(job.cache.back().key, dir.File("f1"));
  EXPECT_NE(job.cache.front().report, nullptr);
  EXPECT_EQ(job.cache.back().report, nullptr);

  // A hit on a report kept as text parses it again and lets the other go.
  MakeReportFromPaths(job, result, RequestFor(dir.File("f1")));
  ASSERT_EQ(result.code, 0) << result.error;
  ASSERT_EQ(result.report, job.cache.front().report);
  // Four requests are f1's own count, Log(3 + 1), so the document parsed again belongs to the
  // right entry.
  EXPECT_EQ(JsonNumberValue(*result.report->Find("summary")->Find("requests"), 0), 4);
  EXPECT_EQ(result.json, job.cache.front().json);
  EXPECT_EQ(job.cache.back().report, nullptr);

  // The report served last stays even when it alone is over the budget.
  AnalysisJob tiny{ScanOptions(), 1};
  MakeReportFromPaths(tiny, result, RequestFor(dir.File("f0")));
  MakeReportFromPaths(tiny, result, RequestFor(dir.File("f1")));
  // With a budget of one byte, f1 pushes out f0 but is not itself dropped. Otherwise the cache
  // would be empty after each call.
  ASSERT_EQ(tiny.cache.size(), 1u);
  EXPECT_EQ(JsonNumberValue(*result.report->Find("summary")->Find("requests"), 0), 4);
}

// A request of the text alone (the whole report of a route, the page) never
// parses the document, which takes some forty times the text's memory; the
// next request that wants the document parses it from the cached text.
TEST(ReportService, ARequestOfTheTextAloneParsesNoDocument) {
  TempDir dir;
  WriteFile(dir.File("logs/u_ex261201.log"), Log(20));
  AnalysisJob job{ScanOptions()};
  ReportRequest textOnly = RequestFor(dir.File("logs"));
  textOnly.textOnly = true;
  ReportResult text;
  MakeReportFromPaths(job, text, textOnly);
  ASSERT_EQ(text.code, 0) << text.error;
  EXPECT_EQ(text.report, nullptr);
  // The entry itself must hold no document either; a null pointer in the result alone would not
  // show that the parsing was skipped.
  EXPECT_EQ(job.cache.front().report, nullptr);
  ReportResult again;
  ASSERT_TRUE(FindCachedReport(job, again, textOnly));
  EXPECT_EQ(again.report, nullptr);
  EXPECT_EQ(again.json, text.json);

  ReportResult document;
  MakeReportFromPaths(job, document, RequestFor(dir.File("logs")));
  ASSERT_EQ(document.code, 0) << document.error;
  ASSERT_NE(document.report, nullptr);
  EXPECT_EQ(document.json, text.json) << "the cached text, not a new report";
  EXPECT_EQ(JsonNumberValue(*document.report->Find("summary")->Find("requests"), 0), 20);
}

// One analysis and its text serve every caller; each is read back in the
// chapters asked for, unless the document held already covers them.
TEST(ReportService, ParsesTheChaptersAskedForFromTheCachedText) {
  TempDir dir;
  WriteFile(dir.File("logs/u_ex261201.log"), Log(20));
  AnalysisJob job{ScanOptions()};
  // Lists the chapter ids in document order, each followed by a space, hence the trailing space in
  // the expected strings. It dereferences the report, so the result must hold a parsed document.
  auto chapters = [](const ReportResult& result) {
    std::string ids;
    for (const JsonValue& chapter : result.report->Find("chapters")->items) {
      ids += JsonValue::StringOr(chapter.Find("id")) + " ";
    }
    return ids;
  };
  ReportRequest request = RequestFor(dir.File("logs"));
  request.parts = ChapterParts({"overview"});
  ReportResult overview;
  MakeReportFromPaths(job, overview, request);
  ASSERT_EQ(overview.code, 0) << overview.error;
  EXPECT_EQ(chapters(overview), "overview ");
  // The summary stands outside the chapters and is there even when a single chapter was asked for.
  EXPECT_EQ(JsonNumberValue(*overview.report->Find("summary")->Find("requests"), 0), 20);

  request.parts = ChapterParts({"traffic", "errors"});
  ReportResult traffic;
  // The document held has only the overview and cannot answer this request, so a hit here means
  // that the text was parsed again for the two chapters.
  ASSERT_TRUE(FindCachedReport(job, traffic, request));
  EXPECT_EQ(traffic.json, overview.json) << "the cached text, not a new report";
  EXPECT_EQ(chapters(traffic), "traffic errors ");

  // A default ReportParts asks for the whole document, which replaces the partial one and can then
  // serve any narrower request.
  request.parts = ReportParts();
  ReportResult whole;
  ASSERT_TRUE(FindCachedReport(job, whole, request));
  EXPECT_EQ(whole.report->Find("chapters")->items.size(), std::size(kChapterIds));
  request.parts = ChapterParts({"inventory"});
  ReportResult inventory;
  ASSERT_TRUE(FindCachedReport(job, inventory, request));
  EXPECT_EQ(inventory.report, whole.report) << "the whole document covers it";
}

// A served report is the cache's own text and document, not a copy, and it
// stays whole in the hands of whoever holds it after the cache lets it go.
TEST(ReportService, AServedReportIsSharedAndOutlivesItsEntry) {
  TempDir dir;
  for (int i = 0; i < 2; ++i) WriteFile(dir.File("f" + std::to_string(i) + "/u_ex261201.log"), Log(3 + i));
  // A budget of one byte makes the next report evict this one, while found still holds its
  // pointers.
  AnalysisJob job{ScanOptions(), 1};
  ReportResult made;
  MakeReportFromPaths(job, made, RequestFor(dir.File("f0")));
  ASSERT_EQ(made.code, 0) << made.error;
  ReportResult found;
  ASSERT_TRUE(FindCachedReport(job, found, RequestFor(dir.File("f0"))));
  EXPECT_EQ(found.json, job.cache.front().json);
  EXPECT_EQ(found.report, job.cache.front().report);
  // A real copy of the characters, taken before the eviction, gives the later check something
  // independent to compare with.
  const std::string text = *found.json;

  ReportResult other;
  MakeReportFromPaths(job, other, RequestFor(dir.File("f1")));
  ASSERT_EQ(job.cache.size(), 1u) << "f0 is evicted";
  EXPECT_EQ(*found.json, text);
  EXPECT_EQ(JsonNumberValue(*found.report->Find("summary")->Find("requests"), 0), 3);
}

TEST(ReportService, KeyParts) {
  TempDir dir;
  WriteFile(dir.File("logs/u_ex261201.log"), Log(5));
  const std::string base = dir.File("logs");
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(ReportRequest&);
    std::string suffix;
  } cases[] = {
      {"plain", [](ReportRequest&) {}, ""},
      {"window with only an end", [](ReportRequest& r) { r.to = 1764600000; },
       " | window -9223372036854775808 1764600000"},
      {"masked", [](ReportRequest& r) { r.masked = true; }, " | masked"},
      {"skews in 30-second steps",
       [](ReportRequest& r) {
         // The skew is divided by 30 and cut towards zero: 29 and -29 both give 0, 30 gives 1 and
         // -30 gives -1. Rounding down would turn -29 into -1.
         r.clockSkews = {{"a", 29}, {"b", -29}, {"c", 30}, {"d", -30}};
       },
       " | clock a 0 | clock b 0 | clock c 1 | clock d -1"},
  };
  for (const Case& c : cases) {
    // A fresh job for each case makes the front entry the one this case has just added.
    AnalysisJob job{ScanOptions()};
    ReportRequest request = RequestFor(base);
    c.change(request);
    ReportResult result;
    MakeReportFromPaths(job, result, request);
    ASSERT_EQ(result.code, 0) << c.name << ": " << result.error;
    EXPECT_EQ(job.cache.front().key, base + c.suffix) << c.name;
  }
}

TEST(ReportService, ServerContextIsMadeAgainOnTheNextDay) {
  TempDir dir;
  WriteFile(dir.File("logs/u_ex261201.log"), Log(5));
  ReportRequest request = RequestFor(dir.File("logs"));
  request.withContext = true;
  request.serverEvents = {{1764576000, "web01", "deploy", "", "", "", 1}};
  AnalysisJob job{ScanOptions()};
  ReportResult result;
  // The clock is set in milliseconds. The int64_t factor widens the product, which would overflow
  // a 32-bit int.
  platform::SetClockForTesting(1764576000 * int64_t{1000});
  MakeReportFromPaths(job, result, request);
  ASSERT_EQ(result.code, 0) << result.error;
  // The last number is the clock's day: 1764576000 / 86400 is 20423 in whole days. It changes at
  // the day's end, so an otherwise equal request then misses.
  EXPECT_EQ(job.cache.front().key, dir.File("logs") + " | context 1 1764576000 0 20423");
  MakeReportFromPaths(job, result, request);
  EXPECT_EQ(job.cache.size(), 1u);
  platform::SetClockForTesting((1764576000 + 86400) * int64_t{1000});
  MakeReportFromPaths(job, result, request);
  EXPECT_EQ(job.cache.size(), 2u);
}

TEST(ReportService, FailuresGiveTheirCodesAndLeaveTheCacheAlone) {
  TempDir dir;
  WriteFile(dir.File("logs/u_ex261201.log"), Log(5));
  WriteFile(dir.File("empty/readme.md"), "nothing here\n");
  WriteFile(dir.File("notalog.log"), "this is not a web server log at all\n");
  AnalysisJob job{ScanOptions()};
  ReportResult result;
  MakeReportFromPaths(job, result, RequestFor(dir.File("logs")));
  // One good entry goes in first, so that the final size check shows that failures neither add
  // entries nor evict any.
  ASSERT_EQ(result.code, 0);

  // No main path is given and the comparison path does not exist. Code 1 without compareFailed
  // shows that the empty main paths are reported first.
  ReportRequest none;
  none.comparePaths = {dir.File("missing")};
  MakeReportFromPaths(job, result, none);
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.error, "");
  EXPECT_FALSE(result.compareFailed);

  MakeReportFromPaths(job, result, RequestFor(dir.File("missing")));
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(result.error, dir.File("missing") + ": no such file or folder");

  MakeReportFromPaths(job, result, RequestFor(dir.File("empty")));
  EXPECT_EQ(result.code, 3) << result.error;

  // The main logs are good and already cached, so compareFailed is what tells the caller which
  // side the code 3 is about.
  ReportRequest badCompare = RequestFor(dir.File("logs"));
  badCompare.comparePaths = {dir.File("empty")};
  MakeReportFromPaths(job, result, badCompare);
  EXPECT_EQ(result.code, 3);
  EXPECT_TRUE(result.compareFailed);

  MakeReportFromPaths(job, result, RequestFor(dir.File("notalog.log")));
  EXPECT_EQ(result.code, 4);
  EXPECT_EQ(result.error, dir.File("notalog.log") + ": unrecognized format");
  // The same result object held a report earlier; a failure must not leave that one in place.
  EXPECT_EQ(result.report, nullptr);
  EXPECT_EQ(job.cache.size(), 1u);
}

TEST(ReportService, ThePreviousPeriodIsReadWithoutTheWindow) {
  // Both periods answer 500; the previous one lies before the window. Read
  // through the window it would be empty and every error would look new.
  TempDir dir;
  WriteFile(dir.File("now/u_ex261201.log"), Log(10, 500));
  std::string before = Log(10, 500);
  // The new date has the same ten characters' length, so offsets stay valid, and it no longer
  // matches, so searching again from the same place moves on to the next line.
  for (size_t at = before.find("2026-12-01"); at != std::string::npos; at = before.find("2026-12-01", at)) {
    before.replace(at, 10, "2026-11-01");
  }
  WriteFile(dir.File("before/u_ex261101.log"), before);
  WriteFile(dir.File("healthy/u_ex261101.log"), Log(10, 200));
  for (const auto& [previous, newErrors] : {std::pair{"before", false}, std::pair{"healthy", true}}) {
    ReportRequest request = RequestFor(dir.File("now"));
    request.comparePaths = {dir.File(previous)};
    request.from = 1796083200;  // 2026-12-01T00:00:00Z
    AnalysisJob job{ScanOptions()};
    ReportResult result;
    MakeReportFromPaths(job, result, request);
    ASSERT_EQ(result.code, 0) << result.error;
    // The finding's code is looked for in the text: absent when the earlier period failed as well,
    // present when it answered 200.
    EXPECT_EQ(result.json->find("change.newServerErrors") != std::string::npos, newErrors) << previous;
  }
}

TEST(SharedReports, MakesAdoptsThenFindsAReportAndSaysWhenThereIsNoJob) {
  TempDir dir;
  WriteFile(dir.File("logs/u_ex261201.log"), Log(1));
  std::mutex cacheLock;
  std::mutex analysisLock;
  // The job is passed as its owning pointer, so the service can see that it is gone once the
  // pointer is reset.
  std::unique_ptr<AnalysisJob> job = std::make_unique<AnalysisJob>(ScanOptions());

  ReportResult made;
  ASSERT_EQ(ServeSharedReport(job, cacheLock, analysisLock, made, RequestFor(dir.File("logs"))),
            SharedReport::Served)
      << made.error;
  ASSERT_EQ(job->cache.size(), 1u) << "the report made beside the cache is adopted into it";
  EXPECT_EQ(made.json, job->cache.front().json);

  // Found while an analysis runs: a cached report does not wait for it.
  ReportResult found;
  // Holding the analysis lock here stands for a running analysis; a look-up that took it would
  // block.
  std::unique_lock<std::mutex> analysing(analysisLock);
  // The async policy forces a real thread. A deferred call would not start until get(), and
  // wait_for would never report ready.
  std::future<SharedReport> lookUp = std::async(std::launch::async, [&] {
    return ServeSharedReport(job, cacheLock, analysisLock, found, RequestFor(dir.File("logs")));
  });
  const bool atOnce = lookUp.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Released before anything is checked: if the look-up does wait for the lock, get() would
  // otherwise hang instead of the test failing.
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
