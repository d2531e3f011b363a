/*
 * Sends raw JSON arguments to the tarv_ tools of an McpServer and checks the parsed structure and
 * the text of what comes back. GoogleTest builds a fresh fixture for each test, so temporary
 * files, options and any report the server keeps are not carried from one test to the next. Times
 * are given to the log builders as minutes counted from 2026-12-01 00:00 UTC, so 1440 is midnight
 * of the next day. A refused call is an ordinary answer with isError set and the reason as its
 * text. Those texts are compared word for word, so rewording a message in a tool breaks tests
 * here.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "mcp/mcp_server.h"
#include "report/report_lookup.h"
#include "report/service/report_page.h"
#include "tests/cluster/daily_store.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::CallTool;
using test::Quoted;
using test::TempDir;
using test::W3cLine;
using test::WriteFile;

// A log with a request in every minute of [first, last], 5xx every 10th.
std::string SteadyLog(int first, int last) {
  std::string text = test::kW3cHead;
  for (int minute = first; minute <= last; ++minute) {
    // One request per minute with both ends included makes the expected counts plain arithmetic:
    // SteadyLog(0, 99) holds 100 requests, of which minutes 0, 10, ... 90 are the ten with status
    // 500.
    text += W3cLine(minute, minute % 10 == 0 ? 500 : 200, 1000 + minute % 50, 10 + minute % 97);
  }
  return text;
}

// Holds one server and the folder its logs are written to. The server is given the address of
// options, so a test can still fill in callbacks after the constructor has run.
class McpTools : public ::testing::Test {
 protected:
  McpTools() {
    options.reportPage = std::string(BuiltInReportPage());
    server = std::make_unique<McpServer>(&options);
  }
  // Returns the full path, which still has to go through Quoted before it is put into JSON
  // arguments. The name may contain folders, as in "old/u_ex261201.log".
  std::string Log(const std::string& name, const std::string& text) {
    const std::string path = dir.File(name);
    WriteFile(path, text);
    return path;
  }
  // The arguments are JSON text rather than typed values, so a test can send a wrong type, a null
  // or a fraction just as a client could.
  test::ToolAnswer Call(std::string_view tool, const std::string& arguments) {
    return CallTool(*server, tool, arguments);
  }

  // The order of these members matters: they are destroyed in reverse, so the server goes before
  // the options it points to, and the folder goes last.
  TempDir dir;
  McpOptions options;
  std::unique_ptr<McpServer> server;
};

// The first two cases leave the bucket to the tool: 600 active minutes would give 120 points at 5
// minutes, so 10 is used for 60 points, and 4320 minutes at 60 give 72. The last two ask for a
// size: 600 / 7 rounds up to 86 points, and the fraction of 1439.9 is dropped.
TEST_F(McpTools, TimeseriesChoosesBucketsForAtMost96PointsOfTheActiveMinutes) {
  struct Case {
    int first, last;
    std::string extra;
    int64_t bucket;
    size_t points;
  };
  const Case cases[] = {
      {480, 480 + 599, "", 10, 60},          // ten active hours
      {0, 3 * 1440 - 1, "", 60, 72},         // three days
      {480, 480 + 599, ",\"bucketMinutes\":7", 7, 86},
      {480, 480 + 599, ",\"bucketMinutes\":1439.9", 1439, 1},
  };
  int index = 0;
  for (const Case& c : cases) {
    // A file name of its own for each case keeps the logs apart, and the first one, ts0.log, is
    // used again after the loop.
    const std::string log = Log("ts" + std::to_string(index++) + ".log", SteadyLog(c.first, c.last));
    const auto answer =
        Call("tarv_timeseries", "{\"path\":" + Quoted(log) + ",\"metric\":\"requests\"" + c.extra + "}");
    ASSERT_FALSE(answer.isError) << answer.text;
    EXPECT_EQ(JsonNumberValue(*answer.structured.Find("bucketMinutes"), 0), c.bucket);
    const JsonValue& points = *answer.structured.Find("points");
    EXPECT_EQ(points.items.size(), c.points) << log;
    // Leading idle minutes are cut: the first point is the first request.
    char first[32];
    // Buckets count from the first active minute, not from midnight. With 7-minute buckets the
    // first point is still 08:00, although minute 480 is no multiple of 7.
    std::snprintf(first, sizeof first, "2026-12-%02dT%02d:%02d:00Z", 1 + c.first / 1440, c.first % 1440 / 60,
                  c.first % 60);
    EXPECT_EQ(points.items.at(0).items.at(0).text, first);
    uint64_t total = 0;
    // A point is a pair of time and value. With one request per minute the values must add up to
    // the number of minutes, which shows that no request is lost or counted twice at a bucket's
    // edge or in the shorter last bucket.
    for (const JsonValue& point : points.items) total += static_cast<uint64_t>(JsonNumberValue(point.items[1], 0));
    EXPECT_EQ(total, static_cast<uint64_t>(c.last - c.first + 1));
  }
  const std::string log = dir.File("ts0.log");
  // These are pasted into the JSON as they stand, so "15" with its quotes arrives as a string and
  // is refused although the number 15 would be in range.
  for (const char* bad : {"0", "\"15\"", "1441", "-3"}) {
    const auto answer = Call("tarv_timeseries", "{\"path\":" + Quoted(log) + ",\"metric\":\"requests\",\"bucketMinutes\":" +
                                                    bad + "}");
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(answer.text, "bucketMinutes must be between 1 and 1440") << bad;
  }
  EXPECT_EQ(Call("tarv_timeseries", "{\"path\":" + Quoted(log) + "}").text, "metric is required");
  EXPECT_EQ(Call("tarv_timeseries", "{\"path\":" + Quoted(log) + ",\"metric\":\"p90Ms\"}").text,
            "unknown metric: p90Ms");
}

// Works out each bucket again from the per-minute series of tarv_report and expects
// tarv_timeseries to agree, so the two tools cannot drift apart.
TEST_F(McpTools, TimeseriesTakesTheWorstMinuteOfPercentilesAndTheSumOfBytes) {
  const std::string log = Log("u_ex261201.log", SteadyLog(600, 659));
  auto report = Call("tarv_report", "{\"path\":" + Quoted(log) + ",\"chapter\":\"all\",\"includeSeries\":true}");
  ASSERT_FALSE(report.isError) << report.text;
  // This reference and the pointers taken from it below point into report, which must therefore
  // stay alive and unchanged until the loop ends.
  const JsonValue& document = *report.structured.Find("report");
  const JsonValue& p95 = FindReportAnalysis(document, "performance", "overTime")->Find("days")->items[0];
  const JsonValue& bytes = FindReportAnalysis(document, "bandwidth", "overTime")->Find("days")->items[0];
  // The flag picks the rule: percentiles of single minutes cannot be added up, so the largest one
  // stands for the bucket, while bytes are summed.
  for (const auto& [metric, day, member, worst] :
       {std::tuple{"p95Ms", &p95, "p95Ms", true}, std::tuple{"bytesOut", &bytes, "bytesOutPerMinute", false}}) {
    const auto answer =
        Call("tarv_timeseries", "{\"path\":" + Quoted(log) + ",\"metric\":\"" + metric + "\",\"bucketMinutes\":15}");
    ASSERT_FALSE(answer.isError) << answer.text;
    EXPECT_EQ(JsonValue::StringOr(answer.structured.Find("aggregation")),
              worst ? "worstMinuteInBucket" : "sumPerBucket");
    const JsonValue& series = *day->Find(member);
    const JsonValue& points = *answer.structured.Find("points");
    ASSERT_EQ(points.items.size(), 4u) << metric;
    for (size_t bucket = 0; bucket < 4; ++bucket) {
      double expected = 0;
      // The series is indexed by minute of the day and the log starts at minute 600, so bucket 2
      // covers the entries 630 to 644.
      for (size_t i = 600 + bucket * 15; i < 600 + bucket * 15 + 15; ++i) {
        const double value = JsonNumberValue(series.items.at(i), 0);
        expected = worst ? std::max(expected, value) : expected + value;
      }
      EXPECT_EQ(JsonNumberValue(points.items[bucket].items[1], -1), expected) << metric << " " << bucket;
    }
  }
}

TEST_F(McpTools, TopChecksItsArgumentsBeforeReadingAndCutsTheRows) {
  // This file is never written. Getting a complaint about list or limit, and not about the path,
  // proves that the arguments are checked before anything is opened.
  const std::string missing = Quoted(dir.File("missing"));
  EXPECT_EQ(Call("tarv_top", "{\"path\":" + missing + "}").text, "list is required");
  // The capital letter is the point: list names are matched exactly, and the refusal names the
  // lists that exist.
  const std::string refused = Call("tarv_top", "{\"path\":" + missing + ",\"list\":\"Clients\"}").text;
  EXPECT_EQ(refused.rfind("unknown list: Clients; the lists are slowestPages, timeHogs, ", 0), 0u) << refused;
  EXPECT_NE(refused.find(", clients"), std::string::npos) << refused;
  // An explicit null counts as a value out of range, not as a limit left out, which would give the
  // default.
  for (const char* bad : {"0", "101", "\"5\"", "null"}) {
    EXPECT_EQ(Call("tarv_top", "{\"path\":" + missing + ",\"list\":\"clients\",\"limit\":" + bad + "}").text,
              "limit must be between 1 and 100")
        << bad;
  }
  const std::string log = Quoted(Log("u_ex261201.log", SteadyLog(0, 300)));
  // The fraction is cut off, not rounded: 2.9 gives two rows.
  const auto top = Call("tarv_top", "{\"path\":" + log + ",\"list\":\"clients\",\"limit\":2.9}");
  ASSERT_FALSE(top.isError) << top.text;
  EXPECT_EQ(JsonValue::StringOr(top.structured.Find("analysis")), "clients.topClients");
  EXPECT_EQ(JsonValue::StringOr(top.structured.Find("status")), "ok");
  EXPECT_EQ(top.structured.Find("items")->items.size(), 2u);
  const auto all = Call("tarv_top", "{\"path\":" + log + ",\"list\":\"clients\"}");
  EXPECT_EQ(all.structured.Find("items")->items.size(), 7u) << "seven clients, fewer than the default 10";
}

// A summary read under a window that cuts its day: the list of a table of its
// whole file says so, as the report does.
TEST_F(McpTools, TopSaysWhenItsRowsCoverWholeFiles) {
  const std::string summary = dir.File("sums/u_ex261201.log.tarvsum");
  net::test::StoreLogSummary(dir.File("logs/u_ex261201.log"), net::test::DailyLog(20261201, 400), summary);
  const std::string path = "{\"path\":" + Quoted(summary) + ",\"list\":\"slowestPages\"";
  // The window takes only 06:00 to 18:00 of a day that the summary holds as a whole. The rows
  // cannot be narrowed to it, so the answer has to carry wholeFile.
  const auto cut = Call("tarv_top", path + ",\"from\":\"2026-12-01T06:00\",\"to\":\"2026-12-01T18:00\"}");
  ASSERT_FALSE(cut.isError) << cut.text;
  EXPECT_TRUE(IsTrueMember(cut.structured, "wholeFile"));
  const auto whole = Call("tarv_top", path + "}");
  ASSERT_FALSE(whole.isError) << whole.text;
  // The member is left out when it does not apply. It is not written as false, so a reader must
  // treat its absence as no.
  EXPECT_EQ(whole.structured.Find("wholeFile"), nullptr);
}

TEST_F(McpTools, TopAndTimeseriesSayWhenTheirAnalysisWasSkipped) {
  // No time-taken field: the response time analyses cannot be made.
  std::string text =
      "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port c-ip sc-status\n";
  // Starting at 10 keeps the minute at two digits without padding, giving 08:10 to 08:59. The
  // values must stay in the order of the #Fields line above.
  for (int i = 0; i < 50; ++i) text += "2026-12-01 08:" + std::to_string(10 + i) + ":00 10.0.0.1 GET /a - 80 10.1.1.1 200\n";
  const std::string log = Quoted(Log("u_ex261201.log", text));
  const auto top = Call("tarv_top", "{\"path\":" + log + ",\"list\":\"slowestPages\"}");
  ASSERT_FALSE(top.isError) << top.text;
  // A skipped analysis is a successful answer: isError stays false, and the status with a reason
  // takes the place of the items.
  EXPECT_EQ(JsonValue::StringOr(top.structured.Find("status")), "skipped");
  EXPECT_EQ(top.structured.Find("items"), nullptr);
  EXPECT_NE(top.structured.Find("reason"), nullptr);
  const auto series = Call("tarv_timeseries", "{\"path\":" + log + ",\"metric\":\"p95Ms\"}");
  ASSERT_FALSE(series.isError) << series.text;
  EXPECT_EQ(JsonValue::StringOr(series.structured.Find("status")), "skipped");
}

TEST_F(McpTools, ReportsFailuresOfTheSourcesAndTheWindowInTheToolsWords) {
  Log("empty/readme.txt", "not a log\n");
  // The name looks like a log but the content is not one, so the folder search finds the file and
  // the failure comes from reading it.
  Log("junk/u_ex261201.log", std::string(5000, 'x') + "\n");
  const std::string good = Quoted(Log("good/u_ex261201.log", SteadyLog(0, 30)));
  struct Case {
    std::string arguments;
    std::string message;
  };
  // Only the start of the answer is compared, so messages ending in a colon leave out the path
  // that follows. In the second case neither entry of paths is a usable string, which counts as no
  // path at all. In the case with since, a from of null still counts as given.
  const Case cases[] = {
      {"{}", "path is required: the full path to a web server log file or a folder of log files (or paths: a list of "
             "them)"},
      {"{\"path\":\"\",\"paths\":[3,\"\"]}", "path is required: the full path to a web server log file or a folder of "
                                             "log files (or paths: a list of them)"},
      {"{\"path\":" + Quoted(dir.File("empty")) + "}",
       "a folder contains no log files (searched two folder levels deep): "},
      {"{\"path\":" + Quoted(dir.File("nowhere")) + "}",
       "cannot open a path: it does not exist or is not readable for this account: "},
      {"{\"path\":" + good + ",\"compare\":" + Quoted(dir.File("empty")) + "}",
       "compare: a folder contains no log files (searched two folder levels deep): "},
      {"{\"path\":" + Quoted(dir.File("junk")) + "}",
       dir.File("junk") + " is not a log Tarv reads: not W3C (IIS, ASP.NET Core) and not Apache or nginx (common, "
                          "combined, vhost_combined)."},
      {"{\"path\":" + good + ",\"since\":\"1h\",\"from\":null}", "since and from cannot be combined"},
      {"{\"path\":" + good + ",\"from\":\"2026-09-12T08:00\",\"to\":\"2026-09-12T07:00\"}", "from is after to"},
      {"{\"path\":" + good + ",\"from\":\"noon\"}",
       "from takes a UTC time such as 2026-09-12T07:00, a date, or 07:00 for today"},
      {"{\"path\":" + good + ",\"to\":\"later\"}", "to takes a UTC time such as 2026-09-12T07:20, a date, or 07:20 for today"},
  };
  for (const Case& c : cases) {
    const auto answer = Call("tarv_overview", c.arguments);
    EXPECT_TRUE(answer.isError) << c.arguments;
    EXPECT_TRUE(answer.text.starts_with(c.message)) << c.arguments << "\n" << answer.text;
  }
  // Covers zero, an upper-case unit, a missing number, a missing unit, a fraction and a sign. The
  // longest length allowed is 315360000 seconds, or 3650 days, so 315360001s is one too many.
  for (const char* since : {"0m", "15M", "m", "15", "1.5h", "315360001s", "-5m"}) {
    EXPECT_EQ(Call("tarv_overview", "{\"path\":" + good + ",\"since\":\"" + since + "\"}").text,
              "since takes a length of time such as 15m, 2h or 7d")
        << since;
  }
  // The counterparts that must pass: the longest length itself, since together with to, a since
  // that is a number and not a string, and from without to.
  for (const char* fine : {"\"since\":\"315360000s\"", "\"since\":\"2h\",\"to\":\"2099-01-01\"", "\"since\":15",
                           "\"from\":\"2026-12-01T00:10\""}) {
    EXPECT_FALSE(Call("tarv_overview", "{\"path\":" + good + "," + fine + "}").isError) << fine;
  }
}

TEST_F(McpTools, RepeatedQuestionsAboutUnchangedFilesReuseTheReport) {
  const std::string path = Log("logs/u_ex261201.log", SteadyLog(0, 99));
  // The time is set by hand so that later rewrites can be given exactly the same one, whatever the
  // clock says.
  SetFileModifiedUnix(path, 1764576000);
  const std::string folder = Quoted(dir.File("logs"));
  auto requests = [&] {
    const auto answer = Call("tarv_overview", "{\"path\":" + folder + "}");
    return JsonNumberValue(*answer.structured.Find("summary")->Find("requests"), 0);
  };
  EXPECT_EQ(requests(), 100);
  // Same size and time: the files look unchanged, so the cached report stays.
  std::string changed = SteadyLog(0, 99);
  // The replacement is as long as what it replaces, so the file keeps its size and only its
  // content differs.
  changed.replace(changed.find("GET /a"), 6, "GET /b");
  WriteFile(path, changed);
  SetFileModifiedUnix(path, 1764576000);
  // Another tool is asked here than the one that first read the folder, so this also shows that
  // the tools share one kept report.
  EXPECT_EQ(Call("tarv_top", "{\"path\":" + folder + ",\"list\":\"endpoints\"}").text.find("/b"), std::string::npos);
  // One more line changes the size: read again.
  WriteFile(path, SteadyLog(0, 100));
  // With the time put back once more, the size is the only sign of the change, and it must be
  // enough to have the file read again.
  SetFileModifiedUnix(path, 1764576000);
  EXPECT_EQ(requests(), 101);
}

TEST_F(McpTools, AdviceOverviewAndWhatChangedFilterTheRenderedFindings) {
  // Minutes 1920 to 2140 are 08:00 to 11:40 on 2 December. The earlier log covers the same hours
  // of the day before, so both periods are equally long.
  const std::string log = Quoted(Log("u_ex261202.log", SteadyLog(1440 + 480, 1440 + 700)));
  const std::string earlier = Quoted(Log("old/u_ex261201.log", SteadyLog(480, 700)));
  const auto advice = Call("tarv_advice", "{\"path\":" + log + "}");
  ASSERT_FALSE(advice.isError) << advice.text;
  // This loop and the ones like it below check whatever items come back. They do not require that
  // there are any.
  for (const JsonValue& item : advice.structured.Find("advice")->items) {
    EXPECT_NE(item.Find("title"), nullptr) << "rendered with the English texts";
  }
  const auto warnings = Call("tarv_advice", "{\"path\":" + log + ",\"minSeverity\":\"warning\"}");
  for (const JsonValue& item : warnings.structured.Find("advice")->items) {
    EXPECT_NE(JsonValue::StringOr(item.Find("severity")), "info");
  }
  EXPECT_EQ(Call("tarv_advice", "{\"path\":" + log + ",\"minSeverity\":\"error\"}").text,
            "minSeverity must be info, warning or critical");
  const auto overview = Call("tarv_overview", "{\"path\":" + log + "}");
  ASSERT_FALSE(overview.isError);
  // The order of members is checked too: source has to come first in the answer.
  EXPECT_EQ(overview.structured.members[0].key, "source");
  EXPECT_EQ(JsonValue::StringOr(overview.structured.Find("source")->Find("timezone")), "UTC");
  EXPECT_NE(overview.structured.Find("overview"), nullptr);
  for (const JsonValue& item : overview.structured.Find("urgentAdvice")->items) {
    EXPECT_NE(JsonValue::StringOr(item.Find("severity")), "info");
  }
  EXPECT_EQ(Call("tarv_what_changed", "{\"path\":" + log + "}").text,
            "compare is required: the log file or folder of the period to compare with (or comparePaths: a list of "
            "them)");
  const auto changed = Call("tarv_what_changed", "{\"path\":" + log + ",\"compare\":" + earlier + "}");
  ASSERT_FALSE(changed.isError) << changed.text;
  EXPECT_NE(changed.structured.Find("previousPeriod"), nullptr);
  for (const JsonValue& item : changed.structured.Find("changeAdvice")->items) {
    EXPECT_TRUE(JsonValue::StringOr(item.Find("code")).starts_with("change."));
  }
  const auto inventory = Call("tarv_inventory", "{\"path\":" + log + "}");
  ASSERT_FALSE(inventory.isError);
  EXPECT_NE(inventory.structured.Find("inventory")->Find("period"), nullptr);
}

TEST_F(McpTools, SearchPagesThroughMatchesWithSecretsMasked) {
  std::string text = test::kW3cHead;
  for (int minute = 0; minute < 120; ++minute) {
    // Every even minute fails, so 60 of the 120 lines match status:5xx. That makes one full page
    // of 50 and a second of 10.
    text += W3cLine(minute, minute % 2 == 0 ? 500 : 200, 100, 10, "/pay", "card=4111111111111111&token=abc");
  }
  const std::string log = Quoted(Log("u_ex261201.log", text));
  const auto first = Call("tarv_search", "{\"path\":" + log + ",\"query\":\"status:5xx\",\"limit\":50}");
  ASSERT_FALSE(first.isError) << first.text;
  EXPECT_EQ(first.structured.members[0].key, "source");
  EXPECT_EQ(JsonNumberValue(*first.structured.Find("total"), 0), 60);
  EXPECT_EQ(first.structured.Find("lines")->items.size(), 50u);
  EXPECT_EQ(JsonNumberValue(*first.structured.Find("nextSkip"), 0), 50);
  EXPECT_EQ(first.text.find("4111111111111111"), std::string::npos) << "card numbers never leave unmasked";
  const auto second = Call("tarv_search", "{\"path\":" + log + ",\"query\":\"status:5xx\",\"skip\":50,\"limit\":50}");
  EXPECT_EQ(second.structured.Find("lines")->items.size(), 10u);
  // A missing nextSkip is how a client learns that it has reached the last page.
  EXPECT_EQ(second.structured.Find("nextSkip"), nullptr);
  // The list made for finding URLs with card numbers must not show the numbers either.
  EXPECT_EQ(Call("tarv_top", "{\"path\":" + log + ",\"list\":\"cardNumberUrls\"}").text.find("4111111111111111"),
            std::string::npos);

  EXPECT_EQ(Call("tarv_search", "{\"path\":" + log + "}").text,
            "query is required, for example: status:5xx url:/api/* from:07:00 to:07:20");
  EXPECT_EQ(Call("tarv_search", "{\"path\":" + log + ",\"query\":\"x\",\"limit\":501}").text,
            "limit must be between 1 and 500");
  EXPECT_EQ(Call("tarv_search", "{\"path\":" + log + ",\"query\":\"x\",\"skip\":-1}").text, "skip must be 0 or more");
  // A query that cannot be parsed is reported with the prefix "search: ", which sets it apart from
  // complaints about the other arguments.
  EXPECT_TRUE(Call("tarv_search", "{\"path\":" + log + ",\"query\":\"status:\"}").text.starts_with("search: "));
  EXPECT_TRUE(Call("tarv_search", "{\"query\":\"x\"}").text.starts_with("path is required"));
}

// There is no path in these calls, and the answer has no source member. The kind limits the
// lookup: 64 is found as a win32 code but is an error as an hresult.
TEST_F(McpTools, ExplainNeedsNoLog) {
  const auto status = Call("tarv_explain", R"({"code":"500.19"})");
  ASSERT_FALSE(status.isError) << status.text;
  EXPECT_FALSE(status.structured.Find("matches")->items.empty());
  EXPECT_EQ(status.structured.Find("source"), nullptr);
  const auto win32 = Call("tarv_explain", R"({"code":"64","kind":"win32"})");
  ASSERT_FALSE(win32.isError) << win32.text;
  EXPECT_EQ(JsonValue::StringOr(win32.structured.Find("matches")->items.at(0).Find("kind")), "win32");
  EXPECT_TRUE(Call("tarv_explain", R"({"code":"64","kind":"hresult"})").isError);
}

TEST_F(McpTools, SetupAndSettingsAreTheCallersDocuments) {
  // Set after the fixture has built the server, and still used by it, because the server reaches
  // the options through its pointer.
  options.setupJson = [] { return std::string(R"({"role":"report","writable":false})"); };
  options.settingsJson = [] { return std::string("{broken"); };
  // The caller's JSON is passed on unchanged, and a path of the wrong type does no harm because
  // this tool takes none.
  EXPECT_EQ(Call("tarv_setup", "{\"path\":1}").text, R"({"role":"report","writable":false})");
  // Settings that are not valid JSON become an error answer instead of reaching the client broken.
  EXPECT_TRUE(Call("tarv_settings", "{}").text.starts_with("internal error reading the settings: "));
}

TEST_F(McpTools, ASiteOnAServerReadsItsFoldersAndSearchStillNeedsAPath) {
  const std::string log = Log("store/web01/u_ex261201.log", SteadyLog(0, 40));
  // An empty list of folders is how this callback says that it does not know a site, which gives
  // the refusal for Other below.
  options.sitePaths = [this](const std::string& site) {
    return site == "Default" ? std::vector<std::string>{dir.File("store")} : std::vector<std::string>();
  };
  // Built again so that the server starts with sitePaths already in place.
  server = std::make_unique<McpServer>(&options);
  const auto overview = Call("tarv_overview", R"({"site":"Default"})");
  ASSERT_FALSE(overview.isError) << overview.text;
  // Minutes 0 to 40 make 41 requests. The callback returned only the folder store, so the log was
  // found one level down, in web01.
  EXPECT_EQ(JsonNumberValue(*overview.structured.Find("summary")->Find("requests"), 0), 41);
  EXPECT_EQ(Call("tarv_overview", R"({"site":"Other"})").text, "this server does not collect a site called Other");
  // With sites available the refusal offers a site as well as a path, unlike the "path is
  // required" of a server without them.
  EXPECT_EQ(Call("tarv_overview", R"({})").text,
            "site or path is required: a site this server collects, or a path it can read");
  EXPECT_TRUE(Call("tarv_search", R"({"site":"Default","query":"x"})").text.starts_with("path is required"));
}

}  // namespace
}  // namespace tarv
