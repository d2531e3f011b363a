/*
 * Builds a small IIS log in memory, writes it to a temporary folder and takes it through the whole
 * chain: source set, analysis, report JSON and parsing that JSON again. The test then checks that
 * the server errors planted in the log show up in the summary, the severity and the advice. Each
 * step needs the output of the one before, so the early steps use ASSERT and stop the test when
 * they fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/json.h"
#include "report/context.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

// An IIS day of 400 requests over ten minutes, one in ten of them a 500 from
// the order API.
std::string ServerErrorLog() {
  std::string log =
      "#Software: Microsoft Internet Information Services 10.0\r\n"
      "#Version: 1.0\r\n"
      "#Date: 2026-01-31 10:00:00\r\n"
      "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
      "cs(Referer) sc-status sc-substatus sc-win32-status sc-bytes cs-bytes time-taken\r\n";
  const char* const stems[] = {"/", "/shop/list", "/css/site.css", "/api/orders"};
  for (int i = 0; i < 400; ++i) {
    // True for i = 9, 19, 29 and so on, which is 40 of the 400 requests, or 10%.
    const bool failed = i % 10 == 9;
    char line[512];
    // Forty lines share each minute: i = 85 gives 10:02:05, and i = 399 gives 10:09:39. A failing
    // line is a POST that takes 900 ms, while the others take 40 to 69 ms. The client address
    // cycles through seven values, .10 to .16.
    std::snprintf(line, sizeof line,
                  "2026-01-31 10:%02d:%02d 10.0.0.5 %s %s - 443 - 203.0.113.%d "
                  "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64) https://example.org/ %d 0 0 %d %d %d\r\n",
                  i / 40, i % 40, failed ? "POST" : "GET", failed ? "/api/orders" : stems[i % 4], 10 + i % 7,
                  failed ? 500 : 200, failed ? 1200 : 5400, 420, failed ? 900 : 40 + i % 30);
    log += line;
  }
  return log;
}

TEST(ReportOfARealLog, ServerErrorsShowInSummaryAndAdvice) {
  test::TempDir dir;
  const std::string path = dir.File("W3SVC1/u_ex260131.log");
  test::WriteFile(path, ServerErrorLog());

  SourceSet set;
  std::string error;
  ASSERT_TRUE(BuildSourceSet({path}, set, error)) << error;
  ScanOptions scanOptions;
  // One thread keeps the run simple to follow; the checks below do not depend on how work is
  // split.
  scanOptions.threads = 1;
  Analysis analysis;
  ScanStats stats;
  ASSERT_TRUE(AnalyzeSources(set, scanOptions, analysis, stats, error)) << error;

  // The input holds plain pointers to the analysis, the statistics and the source set, so these
  // locals must outlive the BuildReportJson call.
  ReportInput input;
  input.sourceLabel = path;
  input.firstSourceName = "u_ex260131.log";
  input.analysis = &analysis;
  input.scan = &stats;
  input.sources = &set;
  ReportOptions options;
  ReportOutput out;
  BuildReportJson(out, input, options);

  JsonValue doc;
  ASSERT_TRUE(ParseJson(out.json, doc, error, false)) << error;
  const JsonValue* summary = doc.Find("summary");
  ASSERT_NE(summary, nullptr);
  // The number is compared through its text, as it was written in the JSON.
  EXPECT_EQ(summary->Find("requests")->text, "400");
  EXPECT_EQ(summary->Find("somethingWrong")->kind, JsonKind::Bool);
  EXPECT_TRUE(summary->Find("somethingWrong")->boolean);
  EXPECT_TRUE(out.somethingWrong);
  EXPECT_EQ(out.worstSeverity, 2);  // 10% server errors

  const JsonValue& source = doc.Find("sources")->items.at(0);
  EXPECT_EQ(JsonValue::StringOr(source.Find("name")), "u_ex260131.log");
  EXPECT_EQ(JsonValue::StringOr(source.Find("format")), "w3c");
  EXPECT_FALSE(source.Find("folder")->boolean);

  std::vector<std::string> codes;
  for (const JsonValue& advice : doc.Find("advice")->items)
    codes.push_back(JsonValue::StringOr(advice.Find("code")));
  // Searches for the code anywhere in the list, so other advice may stand before or after it.
  EXPECT_NE(std::find(codes.begin(), codes.end(), "errors.serverErrorRate"), codes.end());
  EXPECT_EQ(doc.Find("chapters")->items.size(), 11u);
}

}  // namespace
}  // namespace tarv
