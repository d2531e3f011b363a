// Reports of logs whose shape a generator knows: a week from a Sunday with a
// planned silence, bad minutes and an always empty column, and a daily file
// that spans two UTC dates. The generator counts the expected figures from
// the lines it writes and checks the report with Python's json; here each
// report must also pass the strict reader with every analysis framed.

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "report/context.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"
#include "scan/summary_sources.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

std::string Script() { return test::TestData("report/shaped_logs.py"); }

std::string ReportOf(const std::string& folder) {
  SourceSet set;
  std::string error;
  EXPECT_TRUE(BuildSourceSet({folder}, set, error)) << error;
  Analysis analysis;
  ScanStats stats;
  EXPECT_TRUE(AnalyzeSources(set, ScanOptions(), analysis, stats, error)) << error;
  EXPECT_TRUE(LoadSummarySources(set, analysis, stats, error)) << error;
  ReportOutput out;
  BuildReportJson(out, MakeReportInput(folder, set, analysis, stats), ReportOptions());
  return out.json;
}

// Every analysis of every written chapter starts with its status.
void ExpectFramed(const JsonValue& doc) {
  for (const JsonValue& chapter : doc.Find("chapters")->items) {
    const JsonValue* analyses = chapter.Find("analyses");
    if (analyses == nullptr) continue;
    for (const JsonMember& analysis : analyses->members) {
      ASSERT_FALSE(analysis.value.members.empty()) << analysis.key;
      EXPECT_EQ(analysis.value.members.front().key, "status") << analysis.key;
    }
  }
}

TEST(ShapedLogs, ReportsHoldTheFiguresTheGeneratorCounted) {
  test::TempDir dir;
  ASSERT_EQ(test::RunCommand("python3 '" + Script() + "' write " + dir.path()), 0);
  struct Shape {
    const char* name;
    const char* source;
  };
  // The week as a folder; the daily log as the one file given.
  for (const Shape& shape : {Shape{"week", "week"}, Shape{"daily", "daily/u_ex260302.log"}}) {
    const std::string json = ReportOf(dir.File(shape.source));
    JsonValue doc;
    std::string error;
    ASSERT_TRUE(ParseJson(json, doc, error, false)) << shape.name << ": " << error;
    ExpectFramed(doc);
    test::WriteFile(dir.File(std::string(shape.name) + "/report.json"), json);
  }
  EXPECT_EQ(test::RunCommand("python3 '" + Script() + "' check " + dir.path()), 0);
}

}  // namespace
}  // namespace tarv
