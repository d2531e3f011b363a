/*
 * Sends hand-built GET requests for the report, search, summary and metrics routes through Route,
 * all on one sample log, and checks the answers mostly against one another: the pieces against the
 * whole report, the summary's header against its body, the metrics against the report. The fixture
 * puts the global server options, an empty server key, the report page and a new analysis job in
 * place before each test, because a request carries none of them. Two plain tests at the end check
 * WriteGauge and SummaryNumber without the fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "analysis/summary_file.h"
#include "api/api_handler.h"
#include "api/metrics_route.h"
#include "api/role_state.h"
#include "core/json.h"
#include "report/report_lookup.h"
#include "report/service/report_page.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

const std::string kLog = test::TestData("logs/w3c/u_ex240115.log");

class AnalysisRoutesTest : public ::testing::Test {
 protected:
  // The options are global and outlive a test. The metrics test turns serverOptions.agent on and
  // leaves it on, so the reset to defaults here is what keeps that from reaching the next test.
  void SetUp() override {
    serverOptions = ServerOptions();
    serverOptions.serve = true;
    SetServerKey("");
    reportPage = std::string(BuiltInReportPage());
    analysisJob = std::make_unique<AnalysisJob>(ScanOptions());
  }
  void TearDown() override { analysisJob.reset(); }

  // The request is filled in by hand, with no URL to decode, so a value such as " 7" reaches the
  // route exactly as written. A name given twice would keep its last value.
  static HttpResponse Get(std::string path, std::vector<std::pair<std::string, std::string>> query) {
    HttpRequest request;
    request.method = "GET";
    request.path = std::move(path);
    request.peer = "127.0.0.1";
    for (auto& [name, value] : query) request.query[name] = value;
    return Route(request);
  }

  // Uses EXPECT because ASSERT works only in functions returning void. On a body that is not JSON
  // the test is marked failed but goes on with whatever the value holds.
  static JsonValue Parsed(const HttpResponse& response) {
    JsonValue value;
    std::string error;
    EXPECT_TRUE(ParseJson(response.Body(), value, error, false)) << error;
    return value;
  }
};

TEST_F(AnalysisRoutesTest, TheReportIsTheCachedTextAndEachPieceIsItsPartOfIt) {
  const HttpResponse report = Get("/api/report", {{"path", kLog}});
  ASSERT_EQ(report.status, 200) << report.body;
  const HttpResponse again = Get("/api/report", {{"path", kLog}});
  ASSERT_NE(report.sharedBody, nullptr);
  // Compares the pointers, so two equal copies of the text would fail. The ASSERT before it keeps
  // two null pointers from passing as equal.
  EXPECT_EQ(again.sharedBody, report.sharedBody) << "both answers send the cached text itself";
  const JsonValue whole = Parsed(report);

  // Each piece is a report of its own chapter: the same figures as the
  // whole report's.
  for (const char* piece : {"advice", "inventory", "overview"}) {
    const JsonValue answer = Parsed(Get(std::string("/api/") + piece, {{"path", kLog}}));
    // The members are read by index below, so their order is part of what is checked: sources,
    // summary, then the piece itself. The count is an ASSERT so that no index runs past the end.
    ASSERT_EQ(answer.members.size(), 3u) << piece;
    EXPECT_EQ(answer.members[0].key, "sources");
    EXPECT_EQ(JsonToText(answer.members[0].value), JsonToText(*whole.Find("sources"))) << piece;
    EXPECT_EQ(answer.members[1].key, "summary");
    EXPECT_EQ(JsonToText(answer.members[1].value), JsonToText(*whole.Find("summary"))) << piece;
    if (std::string_view(piece) == "advice") {
      EXPECT_EQ(answer.members[2].key, "advice");
      EXPECT_EQ(JsonToText(answer.members[2].value), JsonToText(*whole.Find("advice")));
    } else {
      EXPECT_EQ(answer.members[2].key, "chapter");
      EXPECT_EQ(JsonToText(answer.members[2].value), JsonToText(*FindChapter(whole, piece))) << piece;
    }
  }
}

TEST_F(AnalysisRoutesTest, FailuresAnswerBeforeAnyAnalysis) {
  struct Case {
    const char* path;
    std::vector<std::pair<std::string, std::string>> query;
    int status;
    const char* error;
  };
  // The search rows refuse a limit on both sides of its range, 0 and 501, as well as text and a
  // negative skip. A failure of the second source carries the prefix "compare.", which tells it
  // from the same failure of the main path.
  const Case cases[] = {
      {"/api/report", {}, 400, "pathRequired"},
      {"/api/report", {{"path", kLog}, {"since", "abc"}}, 400, "badWindow"},
      {"/api/report", {{"path", "/no/such/place"}}, 404, "notFound"},
      {"/api/report", {{"path", kLog}, {"compare", "/no/such/place"}}, 404, "compare.notFound"},
      {"/api/summary", {}, 400, "pathRequired"},
      {"/api/summary", {{"path", "/no/such/place"}}, 404, "notFound"},
      {"/api/search", {{"path", kLog}}, 400, "queryRequired"},
      {"/api/search", {{"path", kLog}, {"query", "x"}, {"limit", "0"}}, 400, "badLimit"},
      {"/api/search", {{"path", kLog}, {"query", "x"}, {"limit", "501"}}, 400, "badLimit"},
      {"/api/search", {{"path", kLog}, {"query", "x"}, {"limit", "abc"}}, 400, "badLimit"},
      {"/api/search", {{"path", kLog}, {"query", "status:5xx"}, {"skip", "-1"}}, 400, "badSkip"},
      {"/api/search", {{"query", "status:5xx"}}, 400, "pathRequired"},
      {"/api/search", {{"query", "status:5xx"}, {"path", "/no/such/place"}}, 404, "notFound"},
  };
  for (const Case& c : cases) {
    const HttpResponse response = Get(c.path, c.query);
    EXPECT_EQ(response.status, c.status) << c.path << " " << response.body;
    EXPECT_EQ(JsonValue::StringOr(Parsed(response).Find("error")), c.error) << c.path;
  }
}

TEST_F(AnalysisRoutesTest, SearchPagesThroughTheMatches) {
  const JsonValue first =
      Parsed(Get("/api/search", {{"path", kLog}, {"query", "status:2xx"}, {"limit", "2"}}));
  const double total = JsonNumberValue(*first.Find("total"), 0);
  // With more than 3 matches, a first page of 2 must leave a next page, and the last match cannot
  // lie on the first page.
  ASSERT_GT(total, 3);
  EXPECT_EQ(first.Find("lines")->items.size(), 2u);
  EXPECT_EQ(JsonNumberValue(*first.Find("nextSkip"), 0), 2);
  // Skipping all matches but one leaves a single line although the limit is 7, and so no nextSkip.
  // With a total of 10, for example, the skip is 9. The limit is sent as " 7" to show that a
  // leading blank is accepted.
  const std::string lastSkip = std::to_string(static_cast<int>(total) - 1);
  const JsonValue last = Parsed(
      Get("/api/search", {{"path", kLog}, {"query", "status:2xx"}, {"limit", " 7"}, {"skip", lastSkip}}));
  EXPECT_EQ(last.Find("lines")->items.size(), 1u);
  EXPECT_EQ(last.Find("nextSkip"), nullptr);
}

TEST_F(AnalysisRoutesTest, TheSummaryIsASummaryFileWithItsHeaders) {
  const HttpResponse response = Get("/api/summary", {{"path", kLog}});
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.contentType, "application/octet-stream");
  ASSERT_EQ(response.headers.size(), 2u);
  EXPECT_EQ(response.headers[0].first, "X-Tarv-Summary-Lines");
  EXPECT_EQ(response.headers[1].first, "X-Tarv-Summary-Machine");
  SummaryHeader header;
  Analysis analysis;
  ScanStats stats;
  std::string error;
  ASSERT_TRUE(ReadSummary(response.body, analysis, stats, header, error)) << error;
  // The header is compared with the count read back from the body, so the two cannot drift apart
  // unnoticed.
  EXPECT_EQ(response.headers[0].second, std::to_string(analysis.lines));
  EXPECT_EQ(header.fileName, "u_ex240115.log");
  EXPECT_TRUE(header.labels.empty());
}

TEST_F(AnalysisRoutesTest, MetricsAreFiveGaugesOfTheReportSummary) {
  const HttpResponse response = Get("/metrics", {{"path", kLog}});
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.contentType, "text/plain; charset=utf-8");
  const JsonValue summary = *Parsed(Get("/api/report", {{"path", kLog}})).Find("summary");
  std::string expected;
  // The fallback is -1 and not 0, so a summary without the requests figure would make the expected
  // text end in -1.000000 instead of a believable count.
  WriteGauge(expected, "tarv_requests_total", "Requests in the log that was read.",
             JsonNumberValue(*summary.Find("requests"), -1));
  // Only the start of the body is compared, so this gauge has to come first.
  EXPECT_EQ(response.body.substr(0, expected.size()), expected);
  EXPECT_NE(response.body.find("# TYPE tarv_something_wrong gauge\ntarv_something_wrong "),
            std::string::npos);

  // A server scraped without sources counts its firing alerts; an agent
  // has none to count.
  const HttpResponse alerts = Get("/metrics", {});
  EXPECT_EQ(alerts.body,
            "# HELP tarv_alerts_firing Alerts that are firing now.\n# TYPE tarv_alerts_firing gauge\n"
            "tarv_alerts_firing{severity=\"critical\"} 0\ntarv_alerts_firing{severity=\"warning\"} 0\n");
  // The same request without sources that was just answered with alert counts is now refused with
  // 400.
  serverOptions.agent = true;
  EXPECT_EQ(Get("/metrics", {}).status, 400);
}

TEST(WriteGauge, WritesTheThreeLines) {
  std::string out;
  WriteGauge(out, "tarv_requests_total", "Requests in the log that was read.", 1234);
  EXPECT_EQ(
      out,
      "# HELP tarv_requests_total Requests in the log that was read.\n# TYPE tarv_requests_total gauge\n"
      "tarv_requests_total 1234.000000\n");
}

// Nothing is converted: the string "2", a missing name and a null summary all read as 0, and only
// the JSON number 3 comes through.
TEST(SummaryNumber, ReadsOnlyNumbers) {
  JsonValue summary;
  std::string error;
  ASSERT_TRUE(ParseJson(R"({"critical":3,"warning":"2","wrong":true})", summary, error, false));
  EXPECT_EQ(SummaryNumber(&summary, "critical"), 3);
  EXPECT_EQ(SummaryNumber(&summary, "warning"), 0);
  EXPECT_EQ(SummaryNumber(&summary, "none"), 0);
  EXPECT_EQ(SummaryNumber(nullptr, "critical"), 0);
}

}  // namespace
}  // namespace tarv::net
