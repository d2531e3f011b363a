/*
 * Checks how a parsed report becomes the values sent to NinjaOne: counts, a one-line summary, a
 * findings text and an HTML report. The first tests build report JSON by hand and compare what
 * NinjaFieldsOfReport makes of it with exact strings, so a changed word, space or tag shows up
 * here. A further test holds the HTML helpers to their escaping rules. The tests on NinjaStoreTest
 * write summaries into a cluster folder and go through BuildNinjaFields, which gives one record
 * per machine over a window of hours.
 */
#include "ninja/ninja_fields.h"

#include <gtest/gtest.h>

#include "cluster/cluster.h"
#include "core/civil.h"
#include "platform/clock.h"
#include "tests/cluster/cluster_fixture.h"
#include "tests/cluster/daily_store.h"

namespace tarv {
namespace {

// EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot stand in
// a function that returns one. A bad text is therefore reported and the caller goes on with
// whatever was parsed.
JsonValue Parse(const std::string& text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(ParseJson(text, value, error, false)) << error;
  return value;
}

// The texts are incomplete on purpose of the cases: "slow" has a title and an advice line, "tls" a
// title alone, and the code "nameless" used below has neither.
const JsonValue kTexts = Parse(R"({"adv.slow.title":"Slow pages","adv.slow.do":"Look at the slowest pages.",
                                   "adv.tls.title":"Old TLS"})");

// The arguments are spliced in as raw JSON, so each must be a complete value. The counts in the
// summary are fixed and do not follow the advice passed in: a report with "[]" as advice still
// says 1 critical and 2 warnings.
std::string Report(const std::string& advice, const std::string& slowest, const std::string& keyNumbers) {
  return R"({"summary":{"requests":12345,"critical":1,"warning":2,"info":0},"advice":)" + advice +
         R"(,"chapters":[{"id":"inventory","analyses":{"period":{"status":"ok","from":"2027-01-14T08:00:00Z","to":"2027-01-15T08:00:00Z"}}},
            {"id":"overview","analyses":{"keyNumbers":)" +
         keyNumbers + R"(}},
            {"id":"performance","analyses":{"slowestPages":{"status":"ok","items":)" +
         slowest + "}}}]}";
}

const char kKeyNumbers[] =
    R"({"status":"ok","errorShare5xx":0.0123,"errorShare4xx":0.5,"responseMs":{"p95":812.7}})";

TEST(NinjaFields, AReportBecomesTheSevenValues) {
  const JsonValue report =
      Parse(Report(R"([{"code":"slow","severity":"critical"},{"code":"tls","severity":"warning"},
                       {"code":"nameless","severity":"warning"}])",
                   R"([{"url":"/a?x=<b>","requests":10,"p95Ms":900,"errors5xx":1}])", kKeyNumbers));
  const NinjaFields fields = NinjaFieldsOfReport("WEB01", {"shop", "R&D <eu>"}, report, kTexts);
  EXPECT_EQ(fields.machine, "WEB01");
  EXPECT_EQ(fields.requests, 12345u);
  EXPECT_DOUBLE_EQ(fields.serverErrorPercent, 1.23);
  EXPECT_EQ(fields.p95Ms, 812);
  // Plain-text fields carry site names unescaped; the same name appears as R&amp;D &lt;eu&gt; in
  // the HTML report below.
  EXPECT_EQ(fields.sites, "shop, R&D <eu>");
  EXPECT_EQ(fields.summary,
            "12345 requests, server errors 1.23%, p95 812 ms, findings 1 critical, 2 warning, 0 info");
  // A finding without a title falls back to its code here, while its title cell in the HTML table
  // stays empty. The indented second line is left out when there is no advice text.
  EXPECT_EQ(fields.findings,
            "CRITICAL  Slow pages\n    Look at the slowest pages.\nWARNING  Old TLS\nWARNING  nameless");
  EXPECT_EQ(
      fields.report,
      "<p>WEB01: 12345 requests, server errors 1.23%, p95 812 ms, findings 1 critical, 2 warning, 0 info</p>"
      "<h3>Key numbers</h3><table><tr><th></th><th></th></tr>"
      "<tr><td>Requests</td><td>12345</td></tr><tr><td>Server errors</td><td>1.23%</td></tr>"
      "<tr><td>Client errors</td><td>50.00%</td></tr><tr><td>Response time p95</td><td>812 ms</td></tr>"
      "<tr><td>Period (UTC)</td><td>2027-01-14T08:00:00Z - 2027-01-15T08:00:00Z</td></tr>"
      "<tr><td>Sites</td><td>shop, R&amp;D &lt;eu&gt;</td></tr></table>"
      "<h3>Findings</h3><table><tr><th>Severity</th><th>Finding</th><th>What to do</th></tr>"
      "<tr><td>critical</td><td>Slow pages</td><td>Look at the slowest pages.</td></tr>"
      "<tr><td>warning</td><td>Old TLS</td><td></td></tr><tr><td>warning</td><td></td><td></td></tr></table>"
      "<h3>Slowest pages</h3><table><tr><th>URL</th><th>Requests</th><th>p95 ms</th><th>Server "
      "errors</th></tr>"
      "<tr><td>/a?x=&lt;b&gt;</td><td>10</td><td>900</td><td>1</td></tr></table>");
}

// The fields are made from a report read back in the chapters they name
// alone: the same fields as from the whole report.
TEST(NinjaFields, TheChaptersTheyNameGiveEveryField) {
  const std::string text = Report(R"([{"code":"slow","severity":"critical"}])",
                                  R"([{"url":"/a","requests":10,"p95Ms":900,"errors5xx":1}])", kKeyNumbers);
  JsonValue parts;
  std::string error;
  ASSERT_TRUE(ParseReportParts(text, NinjaFieldsParts(), parts, error)) << error;
  const NinjaFields whole = NinjaFieldsOfReport("WEB01", {"shop"}, Parse(text), kTexts);
  const NinjaFields read = NinjaFieldsOfReport("WEB01", {"shop"}, parts, kTexts);
  EXPECT_EQ(read.summary, whole.summary);
  EXPECT_EQ(read.findings, whole.findings);
  EXPECT_EQ(read.report, whole.report);
  // Two reports that both lacked the table would also compare equal, so its presence is checked
  // separately.
  EXPECT_NE(read.report.find("Slowest pages"), std::string::npos);
}

TEST(NinjaFields, AnEmptyReportKeepsTheTwoFirstRowsAndNoOtherTable) {
  // The chapters are a string instead of an array. That reads as a report without chapters: the
  // counts fall to zero and the tables that need a chapter are left out, with no error.
  const NinjaFields fields = NinjaFieldsOfReport("web02", {}, Parse(R"({"chapters":"none"})"), kTexts);
  EXPECT_EQ(fields.requests, 0u);
  EXPECT_EQ(fields.summary,
            "0 requests, server errors 0.00%, no response times, findings 0 critical, 0 warning, 0 info");
  EXPECT_EQ(fields.findings, "No findings.");
  EXPECT_EQ(
      fields.report,
      "<p>web02: " + fields.summary +
          "</p><h3>Key numbers</h3><table><tr><th></th><th></th></tr><tr><td>Requests</td><td>0</td></tr>"
          "<tr><td>Server errors</td><td>0.00%</td></tr><tr><td>Response times</td><td>none in these logs</td></tr>"
          "</table>");
}

// Under a window a summary that reaches outside it loses from its series, its
// requests and its status classes what the cut took; the rest stays whole.
TEST(NinjaFields, SummariesPartlyOutsideTheWindowSayWhatFollowsIt) {
  const NinjaFields fields = NinjaFieldsOfReport(
      "web03", {},
      Parse(R"({"summary":{"requests":7},"chapters":[{"id":"inventory","analyses":{"lines":{"status":"ok",)"
            R"("wholeFileSummaries":2}}}]})"),
      kTexts);
  EXPECT_EQ(fields.wholeFileSummaries, 2u);
  EXPECT_EQ(fields.summary,
            "7 requests, server errors 0.00%, no response times, findings 0 critical, 0 warning, 0 info (2 summaries "
            "partly outside the window: their time series, requests, status classes and error-log lines follow the "
            "window; their other figures cover the whole files)");
  EXPECT_NE(fields.report.find("<tr><td>Summaries partly outside the window</td><td>2</td></tr>"),
            std::string::npos);
}

// A count of one reads in the singular; a p95 of 0 ms from logs with times
// stays a figure.
TEST(NinjaFields, OneRequestAndOneSummaryReadInTheSingular) {
  const NinjaFields fields = NinjaFieldsOfReport(
      "web04", {},
      Parse(R"({"summary":{"requests":1},"chapters":[{"id":"inventory","analyses":{"lines":{"status":"ok",)"
            R"("wholeFileSummaries":1}}},{"id":"overview","analyses":{"keyNumbers":{"status":"ok",)"
            R"("responseMs":{"p95":0}}}}]})"),
      kTexts);
  EXPECT_EQ(fields.summary,
            "1 request, server errors 0.00%, p95 0 ms, findings 0 critical, 0 warning, 0 info (1 summary partly "
            "outside the window: its time series, requests, status classes and error-log lines follow the "
            "window; its other figures cover the whole file)");
  EXPECT_NE(fields.report.find("<tr><td>Response time p95</td><td>0 ms</td></tr>"), std::string::npos);
}

TEST(NinjaFields, SlowestPagesStopAtTenRows) {
  std::string items = "[";
  // The items are /p0 to /p24 and carry a URL alone, so a row does not depend on the other figures
  // being there.
  for (int i = 0; i < 25; ++i)
    items += (i ? "," : "") + std::string(R"({"url":"/p)") + std::to_string(i) + "\"}";
  items += "]";
  const NinjaFields fields =
      NinjaFieldsOfReport("m", {}, Parse(Report("[]", items, R"({"status":"ok"})")), kTexts);
  size_t rows = 0;
  // Only URL cells begin with "<td>/p", so counting that text counts the rows. Searching on from
  // at + 1 keeps the loop from finding the same cell again.
  for (size_t at = fields.report.find("<td>/p"); at != std::string::npos;
       at = fields.report.find("<td>/p", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, 10u);
  // The rows kept are the first ten in the report's own order, /p0 to /p9.
  EXPECT_NE(fields.report.find("<td>/p9</td>"), std::string::npos);
  EXPECT_EQ(fields.report.find("<td>/p10</td>"), std::string::npos);
}

TEST(NinjaFields, AReportOfExactlyTheLimitIsKeptAndOneByteMoreIsCut) {
  // The letter u needs no escaping, so one more letter in the URL makes the report exactly one
  // byte longer. That lets the test hit the limit to the byte.
  auto withUrl = [](size_t length) {
    return NinjaFieldsOfReport(
        "web01", {},
        Parse(Report("[]", R"([{"url":")" + std::string(length, 'u') + "\"}]", R"({"status":"ok"})")),
        kTexts);
  };
  const size_t base = withUrl(1).report.size();
  // With base measured at one letter, the missing bytes are added as letters: for a limit of 1000
  // and a base of 400, a URL of 601 letters gives a report of 1000.
  const NinjaFields exact = withUrl(1 + kNinjaReportBytes - base);
  EXPECT_EQ(exact.report.size(), kNinjaReportBytes);
  const NinjaFields over = withUrl(2 + kNinjaReportBytes - base);
  // Past the limit the tables are replaced as a whole by a notice, so no tag is cut in half; the
  // summary line stays.
  EXPECT_EQ(over.report,
            "<p>web01: " + over.summary + "</p><p>The full report is too large for this field.</p>");
}

TEST(NinjaHtml, EscapeOfTheFourCharactersOnly) {
  EXPECT_EQ(HtmlEscape(R"(<a href="x">Tom & 'Jerry'</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; 'Jerry'&lt;/a&gt;");
  EXPECT_EQ(HtmlOf(nullptr), "");
  const JsonValue values = Parse(R"({"n":1.50,"s":"a<b","b":true,"o":{}})");
  // A number keeps the digits it was written with, 1.50 and not 1.5. Booleans, objects and a null
  // pointer give an empty text.
  EXPECT_EQ(HtmlOf(values.Find("n")), "1.50");
  EXPECT_EQ(HtmlOf(values.Find("s")), "a&lt;b");
  EXPECT_EQ(HtmlOf(values.Find("b")), "");
  EXPECT_EQ(HtmlOf(values.Find("o")), "");
  std::string out = "x";
  // Without rows nothing is appended, not even the heading.
  HtmlTable(out, "T<", {"h"}, {});
  EXPECT_EQ(out, "x");
  // The title and the column heads are escaped by HtmlTable, but cells go in as they are. Whoever
  // fills a cell has to escape its text first, or markup from a log would reach the report.
  HtmlTable(out, "T<", {"h&"}, {{"<b>raw</b>"}});
  EXPECT_EQ(out, "x<h3>T&lt;</h3><table><tr><th>h&amp;</th></tr><tr><td><b>raw</b></td></tr></table>");
}

class NinjaStoreTest : public net::test::ClusterTest {};

TEST_F(NinjaStoreTest, OneRecordPerMachineInNameOrderWithItsSitesInStoreOrder) {
  using net::test::SummaryOf;
  test::WriteFile(StorePath("web02/shop/a.log.tarvsum"), SummaryOf("web02", "shop", "a.log"));
  test::WriteFile(StorePath("web02/blog/b.log.tarvsum"), SummaryOf("web02", "blog", "b.log"));
  test::WriteFile(StorePath("Web01/shop/c.log.tarvsum"), SummaryOf("Web01", "shop", "c.log"));
  // A summary without a machine name gives no record, although its folder has a name. The
  // unreadable file below gives none either, and neither keeps the other machines from theirs.
  test::WriteFile(StorePath("noname/shop/d.log.tarvsum"), SummaryOf("", "shop", "d.log"));
  test::WriteFile(StorePath("web03/shop/broken.tarvsum"), "TARVSUM but not really");
  const std::vector<NinjaFields> records = BuildNinjaFields(24);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].machine, "Web01");
  EXPECT_EQ(records[0].sites, "shop");
  EXPECT_EQ(records[1].machine, "web02");
  // shop was written first, yet blog comes first: the order is that of the store, not of writing.
  EXPECT_EQ(records[1].sites, "blog, shop");
}

TEST_F(NinjaStoreTest, AnEmptyStoreGivesNoRecords) {
  EXPECT_TRUE(BuildNinjaFields(24).empty());
  // A folder that does not exist counts as an empty store.
  net::SetClusterFolder(StorePath("missing"));
  EXPECT_TRUE(BuildNinjaFields(24).empty());
}

// Over a store of daily summaries the last 24 hours hold the day that lies
// in them and nothing of the days before; a day without a summary is empty.
TEST_F(NinjaStoreTest, TheLastDayOfAStoreOfDailySummariesCountsThatDayAlone) {
  test::TempDir logs;
  // The first pair spells out its type because the list's element type is deduced from it; the
  // bare braces after it are then converted to that type.
  for (const auto& [date, requests] : {std::pair{20261214u, 700}, {20261215u, 1440}, {20261216u, 300}}) {
    net::test::StoreDailySummary(logs.path(), store_.path(), date, requests);
  }
  // At midnight on the 17th the last 24 hours are exactly the 16th, hence 300 and not 1740 with
  // the day before. At noon on the 18th (43200 seconds into the day) they begin at noon on the
  // 17th, after the last stored day, hence 0.
  const struct {
    int64_t now;
    uint64_t requests;
  } cases[] = {{DaysFromDate(20261217) * 86400, 300}, {DaysFromDate(20261218) * 86400 + 43200, 0}};
  for (const auto& c : cases) {
    platform::SetClockForTesting(c.now * 1000);
    const std::vector<NinjaFields> records = BuildNinjaFields(24);
    // The machine keeps its record even when the window holds none of its requests.
    ASSERT_EQ(records.size(), 1u) << c.now;
    EXPECT_EQ(records[0].requests, c.requests) << c.now;
    EXPECT_EQ(records[0].wholeFileSummaries, 0u) << c.now;
    EXPECT_EQ(records[0].findings == "No findings.", c.requests == 0) << records[0].findings;
  }
}

}  // namespace
}  // namespace tarv
