/*
 * Checks the plain text form of a report, from a full one down to an empty object. Report puts a
 * JSON document together from four swappable parts, WriteTextReport turns it into lines with the
 * help of a text table, and the result is compared as a whole, so spaces and line breaks count
 * too. The last test calls the small value functions directly with missing values and values of
 * the wrong type.
 */
#include "report/texts/text_report.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv {
namespace {

JsonValue Parse(std::string_view text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(ParseJson(text, value, error, false)) << error << " in " << text;
  return value;
}

// highRate has a title but no "do", and logging.unknown has no entry, so the advice list below
// meets a full, a partial and a missing text.
const char kTexts[] = R"({"adv.performance.p95High.title": "95 out of 100 requests take up to {p95Ms}",
  "adv.performance.p95High.do": "Check the slowest pages.",
  "adv.security.highRate.title": "Addresses sending more than 600 requests a minute: {clients}"})";

// A report with every member the text reads; `replace` swaps one part.
std::string Report(std::string_view inventory, std::string_view overview, std::string_view options,
                   std::string_view advice) {
  // The parts are pasted in as they are: inventory, options and advice must be whole JSON values,
  // but overview must be bare members, since the braces around it stand here.
  return std::string(R"({"tool": {"name": "Tarv", "version": "1.7.3"}, "options": )") + std::string(options) +
         R"(, "sources": [{"path": "/logs/u_ex260301.log"}, {"path": "/other"}],
  "summary": {"requests": 900, "critical": 1, "warning": 1, "info": 0},
  "chapters": [{"id": "inventory", "analyses": )" +
         std::string(inventory) + R"(}, {"id": "overview", )" + std::string(overview) + R"(}], "advice": )" +
         std::string(advice) + "}";
}

constexpr char kPeriod[] = R"({"period": {"status": "ok", "from": "2026-03-01T08:15:59Z", "to": "2026-03-01T11:59:01Z"}})";
constexpr char kOverview[] =
    R"("analyses": {"keyNumbers": {"errorShare5xx": 0.012, "errorShare4xx": 0.0451, "responseMs": {"p50": 38, "p95": 912}}})";
// "information" is longer than the column for the severity. The first two are padded to ten
// characters, while this one is followed by a single space.
constexpr char kAdvice[] = R"([{"code": "security.highRate", "severity": "critical", "values": {"clients": 2}},
  {"code": "performance.p95High", "severity": "warning", "values": {"p95Ms": 114688, "p95MsCapped": true}},
  {"code": "logging.unknown", "severity": "information"}])";

TEST(TextReport, WritesEveryLineInItsColumn) {
  const JsonValue texts = Parse(kTexts);
  const std::string text = WriteTextReport(
      Parse(Report(kPeriod, kOverview, R"({"window": {"from": "2026-03-01T08:00:00Z", "to": "2026-03-01T12:00:00Z"}})",
                   kAdvice)),
      texts);
  // The first source gives the path in the heading. Times lose their seconds without rounding, so
  // 08:15:59 becomes 08:15. The Findings line takes its numbers from the summary, not from the
  // advice list, which is why it says 0 info above an INFORMATION item.
  EXPECT_EQ(text,
            "Tarv 1.7.3 report of /logs/u_ex260301.log\n"
            "Period:   2026-03-01 08:15 to 2026-03-01 11:59 UTC\n"
            "Window:   from 2026-03-01 08:00 to 2026-03-01 12:00 UTC\n"
            "Requests: 900, server errors 1.20%, client errors 4.51%, response time p50 38 ms, p95 912 ms\n"
            "Findings: 1 critical, 1 warning, 0 info\n"
            "\n"
            "CRITICAL  Addresses sending more than 600 requests a minute: 2\n"
            "WARNING   95 out of 100 requests take up to > 114688 ms\n"
            "          Check the slowest pages.\n"
            "INFORMATION logging.unknown\n");
}

TEST(TextReport, LeavesOutWhatTheReportLacks) {
  const JsonValue texts = Parse(kTexts);
  // A part that is missing takes its words or its whole line with it. Response times need p95 as
  // well: with p50 alone nothing is shown. An advice member that is an object instead of an array
  // counts as no findings, and a date without a time is shown as it is.
  const struct {
    const char* what;
    std::string report;
    const char* expected;
  } cases[] = {
      {"skipped period and chapter, no window, no findings",
       Report(R"({"period": {"status": "skipped", "reason": "noLines"}})", R"("status": "skipped")", "{}", "[]"),
       "Tarv 1.7.3 report of /logs/u_ex260301.log\nPeriod:   no valid lines\nRequests: 900\n"
       "Findings: 1 critical, 1 warning, 0 info\n\nNo findings.\n"},
      {"window with a start only, response times without p95",
       Report(R"({"period": {"from": "2026-03-01", "to": "2026-03-02T00:00:00Z"}})",
              R"("analyses": {"keyNumbers": {"responseMs": {"p50": 38}}})",
              R"({"window": {"from": "2026-03-01T08:00:00Z"}})", "{}"),
       "Tarv 1.7.3 report of /logs/u_ex260301.log\nPeriod:   2026-03-01 to 2026-03-02 00:00 UTC\n"
       "Window:   from 2026-03-01 08:00 UTC\nRequests: 900\nFindings: 1 critical, 1 warning, 0 info\n\nNo findings.\n"},
      {"nothing at all", "{}", "Tarv  report of \nPeriod:   no valid lines\nRequests: \n\nNo findings.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(WriteTextReport(Parse(c.report), texts), c.expected) << c.what;
}

TEST(TextReport, WithoutTextsShowsTheCodes) {
  const std::string text = WriteTextReport(Parse(Report(kPeriod, kOverview, "{}", kAdvice)), JsonValue());
  // With a Null table the code takes the place of the title, and no "do" line comes between the
  // items.
  EXPECT_NE(text.find("\nCRITICAL  security.highRate\nWARNING   performance.p95High\nINFORMATION logging.unknown\n"),
            std::string::npos)
      << text;
}

TEST(TextReport, ValueFunctions) {
  EXPECT_EQ(ShortUtcTime(nullptr), "");
  const JsonValue time = Parse("\"2026-03-01T08:15:59Z\"");
  EXPECT_EQ(ShortUtcTime(&time), "2026-03-01 08:15");
  const JsonValue number = Parse("0.0123");
  EXPECT_EQ(ShortUtcTime(&number), "");
  EXPECT_EQ(PercentText(&number), "1.23%");
  // A value that is not a number gives the same text as a missing one.
  EXPECT_EQ(PercentText(&time), "0.00%");
  EXPECT_EQ(PercentText(nullptr), "0.00%");
  EXPECT_EQ(ScalarText(&number), "0.0123");
  const JsonValue flag = Parse("true");
  // A boolean gives no text, although the number above does.
  EXPECT_EQ(ScalarText(&flag), "");
}

}  // namespace
}  // namespace tarv
