// The series of a summary's oldest days left out for a report, their
// requests kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "analysis/window_cut.h"
#include "core/civil.h"
#include "tests/analysis/summary_expect.h"

namespace tarv {
namespace {

uint64_t SeriesRequests(const Analysis& a) {
  uint64_t sum = 0;
  for (const DayStats& day : a.days) {
    for (size_t i = 0; i < day.statusMinutes.size(); ++i) sum += day.statusMinutes[i];
  }
  return sum;
}

uint64_t RowDayRequests(const RowDayTable& days) {
  uint64_t sum = 0;
  days.ForEach([&sum](const RowDay& entry) { sum += entry.requests; });
  return sum;
}

// Every count, table and row's day stays; only the day series (requests and
// error-log lines) before the first day kept go, and their requests are
// counted.
TEST(WindowCut, DroppedSeriesKeepTheirRequestsInTheTotals) {
  const Analysis whole = test::MixedFileAnalysis(7, 900, 6, "WEB01", true, 40);
  Analysis a = test::MixedFileAnalysis(7, 900, 6, "WEB01", true, 40);
  ASSERT_GT(whole.endpointDays.count(), 0u);
  ASSERT_GT(RowDayRequests(whole.clientDays), 0u);
  // From the error log's last day on: an error-log day and days of requests
  // lie before it.
  int64_t firstKept = 0;
  for (const HttpErrDay& day : a.httpErr.days) firstKept = std::max(firstKept, DaysFromDate(day.date));
  const auto before = [firstKept](uint32_t date) { return DaysFromDate(date) < firstKept; };
  ASSERT_TRUE(std::any_of(a.days.begin(), a.days.end(), [&](const DayStats& d) { return before(d.date); }));
  ASSERT_TRUE(std::any_of(a.httpErr.days.begin(), a.httpErr.days.end(),
                          [&](const HttpErrDay& d) { return before(d.date); }));

  const uint64_t dropped = DropSeriesBefore(a, firstKept);

  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(SeriesRequests(a) + dropped, SeriesRequests(whole));
  for (const DayStats& day : a.days) EXPECT_GE(DaysFromDate(day.date), firstKept);
  for (const HttpErrDay& day : a.httpErr.days) EXPECT_GE(DaysFromDate(day.date), firstKept);
  EXPECT_EQ(a.lines, whole.lines);
  EXPECT_EQ(a.statusCounts, whole.statusCounts);
  for (int c = 0; c < kStatusClasses; ++c) EXPECT_EQ(a.cutRequests[c], 0u);
  EXPECT_EQ(a.endpoints.count(), whole.endpoints.count());
  EXPECT_EQ(a.endpointDays.count(), whole.endpointDays.count());
  EXPECT_EQ(RowDayRequests(a.clientDays), RowDayRequests(whole.clientDays));
  EXPECT_EQ(a.httpErr.lines, whole.httpErr.lines);
  EXPECT_EQ(std::vector<uint64_t>(std::begin(a.httpErr.byCategory), std::end(a.httpErr.byCategory)),
            std::vector<uint64_t>(std::begin(whole.httpErr.byCategory), std::end(whole.httpErr.byCategory)));
  EXPECT_EQ(std::vector<uint64_t>(std::begin(a.httpErr.cutByCategory), std::end(a.httpErr.cutByCategory)),
            std::vector<uint64_t>(std::begin(whole.httpErr.cutByCategory), std::end(whole.httpErr.cutByCategory)));

  // Again: nothing is left to go.
  EXPECT_EQ(DropSeriesBefore(a, firstKept), 0u);
}

}  // namespace
}  // namespace tarv
