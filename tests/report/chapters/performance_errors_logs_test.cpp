// The performance, errors and bandwidth chapters of reports made from log
// files, against what tests/data/report/make_chapter_logs.py computed from
// the same requests on its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "report/context.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"
#include "tests/report/chapters/chapter_fixture.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::MemberText;

// A parse error is recorded as a test failure and the value is returned all the same, since the
// ASSERT macros cannot be used in a function that returns a value.
JsonValue Parse(const std::string& text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(ParseJson(text, value, error, false)) << error;
  return value;
}

// The report of a log file or folder under tests/data/report.
JsonValue ReportOf(const std::string& name) {
  // Takes the whole way of a real report: collect the sources, scan them, write the report and
  // parse its JSON. A folder such as "httpsys" goes the same way as a single file.
  const std::string path = test::TestData("report/" + name);
  SourceSet set;
  std::string error;
  EXPECT_TRUE(BuildSourceSet({path}, set, error)) << error;
  ScanOptions scanOptions;
  scanOptions.threads = 1;
  Analysis analysis;
  ScanStats stats;
  EXPECT_TRUE(AnalyzeSources(set, scanOptions, analysis, stats, error)) << error;
  // The input holds pointers to the locals above, so they have to live until the report is
  // written. What leaves the function is parsed from the finished text and does not depend on
  // them.
  ReportInput input;
  input.sourceLabel = path;
  input.analysis = &analysis;
  input.scan = &stats;
  input.sources = &set;
  ReportOutput out;
  BuildReportJson(out, input, ReportOptions{});
  return Parse(out.json);
}

// Finds a chapter by its id and returns a copy of its analyses. The copy matters because callers
// pass a temporary report and keep references into the result. A chapter that is not found, or has
// no analyses, fails the test and gives an empty object.
JsonValue Analyses(const JsonValue& report, const std::string& chapter) {
  for (const JsonValue& c : report.Find("chapters")->items) {
    if (JsonValue::StringOr(c.Find("id")) == chapter && c.Find("analyses") != nullptr)
      return *c.Find("analyses");
  }
  ADD_FAILURE() << "no analyses in " << chapter;
  return JsonValue::Object();
}

// Adds up a series of counts, such as the 1440 minutes of a day. Parsed numbers keep their text,
// so each one is converted here.
uint64_t Sum(const JsonValue& series) {
  uint64_t sum = 0;
  for (const JsonValue& n : series.items) sum += std::stoull(n.text);
  return sum;
}

// The three performance analyses are compared as JSON text, so member order and rounding have to
// agree with the expected file, not just the values.
TEST(ChapterLogs, PercentilesCorrelationAndServersAsComputedApart) {
  const JsonValue expected = Parse(test::ReadFile(test::TestData("report/performance/expected.json")));
  const JsonValue report = ReportOf("performance/u_ex260302.log");
  const JsonValue performance = Analyses(report, "performance");
  for (const char* id : {"histogram", "perServer", "underLoad"}) {
    EXPECT_EQ(MemberText(performance, id), MemberText(expected, id)) << id;
  }

  const JsonValue errors = Analyses(report, "errors");
  // One row per server and day: two servers on one day make two rows, with WEB1 first.
  const std::vector<JsonValue>& rows = errors.Find("overTime")->Find("perServer")->items;
  ASSERT_EQ(rows.size(), 2u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string server = JsonValue::StringOr(rows[i].Find("server"));
    EXPECT_EQ(server, i == 0 ? "WEB1" : "WEB2");
    EXPECT_EQ(JsonValue::StringOr(rows[i].Find("date")), "2026-03-02");
    // The expected file keeps a pair per server, with the 4xx count at index 0 and the 5xx count
    // at index 1, which is what `c` picks below.
    const JsonValue& counts = *expected.Find("errorsPerServer")->Find(server);
    for (int c = 0; c < 2; ++c) {
      const JsonValue& series = *rows[i].Find(c == 0 ? "errors4xx" : "errors5xx");
      // A day has an entry for each minute, also for those without errors, so 1440 entries are
      // expected whatever the traffic.
      EXPECT_EQ(series.items.size(), 1440u);
      EXPECT_EQ(std::to_string(Sum(series)), counts.items.at(static_cast<size_t>(c)).text) << server << c;
    }
  }
}

// The folder holds both kinds of log. The rejections must be counted from the HTTP.sys error log,
// and the site's own answers must stay apart from them.
TEST(ChapterLogs, HttpSysErrorLogBesideTheIisLogOfTheSameHours) {
  const JsonValue errors = Analyses(ReportOf("httpsys"), "errors");
  const JsonValue& rejections = *errors.Find("httpSysRejections");
  EXPECT_EQ(test::MemberKeys(rejections),
            "status,lines,files,badLines,withoutIdle,byCategory,reasons,queues,parseClients,parseUrls,days");
  struct Count {
    const char* key;
    const char* value;
  };
  // Ten is the eleven lines less the one idle timeout. The categories below add up to all eleven:
  // 4 + 1 + 1 + 2 + 2 + 1.
  for (const Count& c :
       {Count{"lines", "11"}, Count{"files", "1"}, Count{"badLines", "0"}, Count{"withoutIdle", "10"}}) {
    EXPECT_EQ(MemberText(rejections, c.key), c.value) << c.key;
  }
  EXPECT_EQ(MemberText(rejections, "byCategory"),
            R"({"serviceUnavailable":4,"abandoned":1,"dropped":1,"parse":2,"timeout":2,"idle":1,"other":0})");
  const std::vector<JsonValue>& reasons = rejections.Find("reasons")->items;
  // QueueFull has three of the eleven lines, so the other eight reasons have one each. Shares are
  // taken of all lines, the idle one included: 3 / 11 = 0.272727 and 1 / 11 = 0.090909.
  ASSERT_EQ(reasons.size(), 9u);
  EXPECT_EQ(
      JsonToText(reasons[0]),
      R"({"reason":"QueueFull","category":"serviceUnavailable","requests":3,"share":0.272727,"status":503,)"
      R"("firstSeen":"2024-05-14T08:20:00Z","lastSeen":"2024-05-14T08:20:00Z"})");
  EXPECT_EQ(
      JsonToText(reasons[1]),
      R"({"reason":"AppOffline","category":"serviceUnavailable","requests":1,"share":0.090909,"status":503,)"
      R"("firstSeen":"2024-05-14T08:05:00Z","lastSeen":"2024-05-14T08:05:00Z"})");
  // A queue is listed even if its three counts are all 0, as Api is. The categories count two
  // timeouts but the queues just one, so a rejection need not show up under a queue.
  EXPECT_EQ(MemberText(rejections, "queues"),
            R"([{"queue":"Shop","serviceUnavailable":4,"abandoned":1,"timeout":1,)"
            R"("firstSeen":"2024-05-14T08:05:00Z","lastSeen":"2024-05-14T08:47:00Z"},)"
            R"({"queue":"Api","serviceUnavailable":0,"abandoned":0,"timeout":0,)"
            R"("firstSeen":"2024-05-14T08:40:00Z","lastSeen":"2024-05-14T08:40:00Z"}])");
  EXPECT_EQ(MemberText(rejections, "parseClients"), R"([{"client":"203.0.113.77","requests":2}])");
  const std::vector<JsonValue>& days = rejections.Find("days")->items;
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(JsonValue::StringOr(days[0].Find("date")), "2024-05-14");
  // The series is indexed by minute of the day, so 08:20 is entry 500. Its 3 are the three
  // QueueFull lines seen at that time.
  EXPECT_EQ(days[0].Find("serviceUnavailable")->items.at(8 * 60 + 20).text, "3");
  EXPECT_EQ(Sum(*days[0].Find("timeout")), 2u);

  // The same log seen for the abandoned and dropped categories alone.
  const JsonValue& dropped = *errors.Find("droppedConnections");
  EXPECT_EQ(MemberText(dropped, "reasons"),
            R"([{"reason":"Connection_Abandoned_By_ReqQueue","category":"abandoned","requests":1,)"
            R"("firstSeen":"2024-05-14T08:30:00Z","lastSeen":"2024-05-14T08:30:00Z"},)"
            R"({"reason":"Connection_Dropped","category":"dropped","requests":1,)"
            R"("firstSeen":"2024-05-14T08:40:00Z","lastSeen":"2024-05-14T08:40:00Z"}])");
  // Api is left out here because nothing was abandoned in it. The times of Shop are those of the
  // whole queue, 08:05 to 08:47, although its abandoned connection was at 08:30.
  EXPECT_EQ(
      MemberText(dropped, "queues"),
      R"([{"queue":"Shop","abandoned":1,"firstSeen":"2024-05-14T08:05:00Z","lastSeen":"2024-05-14T08:47:00Z"}])");

  // The site's own 503 answers of the same hours stand beside them.
  const JsonValue& answered503 = errors.Find("statusCodes")->Find("items")->items.at(1);
  // Joins four members into one string so that a single check covers them. The site's two 503
  // answers are not mixed with the four that HTTP.sys gave.
  EXPECT_EQ(MemberText(answered503, "status") + " " + MemberText(answered503, "requests") + " " +
                MemberText(answered503, "class") + " " + MemberText(answered503, "linesSeen"),
            R"(503 2 "5xx" 2)");
}

// The average leaves out answers without a body: 1000000 bytes at 100000 each are ten full
// answers, whereas all 1000 requests would average 1000 and hide the script. The size limit
// includes 100000 itself. The stylesheet stays below it with 900000 / 10 = 90000, and the larger
// png is no text type.
TEST(ChapterLogs, CompressionOfALargeScriptMostlyAnswered304) {
  const JsonValue bandwidth = Analyses(ReportOf("compression/u_ex260303.log"), "bandwidth");
  EXPECT_EQ(MemberText(bandwidth, "compression"),
            R"({"status":"ok","approximate":true,"method":"textTypeAverageSize","minAvgBytes":100000,)"
            R"("candidates":1,"items":[{"url":"/app/main.js","requests":1000,"avgBytes":100000}]})");
  const JsonValue& overTime = *bandwidth.Find("overTime");
  // The three file types below add up to this total, 1500000 + 1000000 + 900000, and their shares
  // are taken of it.
  EXPECT_EQ(MemberText(overTime, "bytesOut"), "3400000");
  // MemberText() gives "absent" for a member that is not there, so received bytes that were not
  // logged are left out, not shown as 0.
  EXPECT_EQ(MemberText(overTime, "bytesIn"), "absent");
  EXPECT_EQ(MemberText(overTime, "peakMinuteAt"), R"("2026-03-03T10:16:00Z")");
  EXPECT_EQ(MemberText(*bandwidth.Find("consumers"), "fileTypes"),
            R"([{"ext":"png","bytesOut":1500000,"share":0.441176,"requests":10},)"
            R"({"ext":"js","bytesOut":1000000,"share":0.294118,"requests":1000},)"
            R"({"ext":"css","bytesOut":900000,"share":0.264706,"requests":10}])");
}

}  // namespace
}  // namespace tarv
