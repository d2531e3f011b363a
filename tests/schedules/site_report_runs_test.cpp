/*
 * Writes three days of summaries into a store, then runs the same JSON report for "yesterday" at
 * four pinned clock times and reads each report back from the path RunReport returns. The request
 * count differs per day, so a total shows which days were counted.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/civil.h"
#include "core/json.h"
#include "platform/clock.h"
#include "schedules/report_runs.h"
#include "tests/cluster/cluster_fixture.h"
#include "tests/cluster/daily_store.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

class SiteReportRunsTest : public test::ClusterTest {
 protected:
  void SetUp() override {
    ClusterTest::SetUp();
    env_.Set("TARV_REPORTS", folder_.File("reports.json"));
  }
  tarv::test::TempDir folder_;
  tarv::test::TempDir logs_;
  tarv::test::ScopedEnv env_;
};

// A site's "yesterday" over a store of daily summaries counts that day alone:
// not the day before, and not the record at the midnight that ends it.
TEST_F(SiteReportRunsTest, YesterdayOfAStoreOfDailySummariesCountsThatDayAlone) {
  for (const auto& [date, requests] : {std::pair{20261214u, 700}, {20261215u, 1440}, {20261216u, 300}}) {
    test::StoreDailySummary(logs_.path(), store_.path(), date, requests);
  }
  const struct {
    uint32_t today;
    uint64_t requests;
  } cases[] = {{20261215, 700}, {20261216, 1440}, {20261217, 300}, {20261218, 0}};
  for (const auto& c : cases) {
    // The clock stands ten hours (36000 s) into the day, given in milliseconds. With today
    // 20261216 the report covers 20261215 and finds 1440, not 700 or 2140.
    platform::SetClockForTesting((DaysFromDate(c.today) * 86400 + 36000) * 1000);
    ReportSchedule s;
    s.name = "site";
    s.site = "shop";
    s.period = "yesterday";
    s.format = "json";
    s.out = folder_.File("out");
    std::string path, error;
    ASSERT_TRUE(RunReport(s, path, error)) << error;
    JsonValue report;
    ASSERT_TRUE(ParseJson(tarv::test::ReadFile(path), report, error, false)) << error;
    const JsonValue* summary = report.Find("summary");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(JsonNumberValue(*summary->Find("requests"), -1), static_cast<double>(c.requests)) << c.today;
    const JsonValue* advice = report.Find("advice");
    // Advice must be missing or empty exactly when the day has no requests, as for 20261217, which
    // has no summary.
    EXPECT_EQ(advice == nullptr || advice->items.empty(), c.requests == 0) << c.today;
  }
}

}  // namespace
}  // namespace tarv::net
