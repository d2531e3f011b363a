#include "report/hourly_baseline.h"

#include <gtest/gtest.h>

#include <deque>

#include "analysis/histograms.h"
#include "core/civil.h"
#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::Prepared;

// Buckets named by their midpoint in ms, which an hour of one bucket reports
// as its 95th percentile.
constexpr uint64_t kMs144 = 24, kMs176 = 25, kMs208 = 26, kMs240 = 27, kMs288 = 28, kMs352 = 29, kMs576 = 32,
                   kMs704 = 33, kMs832 = 34, kMs960 = 35, kMs1152 = 36, kMs106496 = 62, kMs122880 = 63;

// A day list built by hand: each day's hour gets `requests` timed requests in
// one bucket, split over the first and last minute of the hour.
struct DayList {
  DayList() : p(analysis, nullptr, nullptr, {}, false) {}

  DayStats& Day(int64_t dayNumber) {
    DayStats& day = store.emplace_back(CivilFromDays(dayNumber));
    p.ctx.days.push_back(&day);
    return day;
  }

  static void Fill(DayStats& day, uint32_t hour, uint32_t requests, uint64_t bucket) {
    day.latencyMinutes[hour * 60][bucket] += requests / 2;
    day.latencyMinutes[hour * 60 + 59][bucket] += requests - requests / 2;
  }

  // Earlier days `back` days before the last day, each with `hour` filled,
  // then the last day with that hour filled. The last day is 2024-03-02, so
  // the week before it crosses the end of February in a leap year.
  void Days(const std::vector<std::pair<int64_t, uint64_t>>& earlier, uint32_t hour, uint64_t lastBucket,
            uint32_t requests = 100) {
    for (const auto& [back, bucket] : earlier) Fill(Day(kLast - back), hour, requests, bucket);
    Fill(Day(kLast), hour, requests, lastBucket);
  }

  std::vector<HourlyBaselineRow> Rows() const { return ComputeHourlyBaseline(p.ctx); }

  static constexpr int64_t kLast = DaysFromCivil(2024, 3, 2);
  Analysis analysis;
  Prepared p;
  std::deque<DayStats> store;
};

// Five earlier days of one bucket, then the last day of another.
std::vector<HourlyBaselineRow> Week(uint64_t baselineBucket, uint64_t lastBucket) {
  DayList d;
  d.Days({{5, baselineBucket},
          {4, baselineBucket},
          {3, baselineBucket},
          {2, baselineBucket},
          {1, baselineBucket}},
         12, lastBucket);
  return d.Rows();
}

TEST(HourlyBaseline, NeedsSixDays) {
  DayList d;
  d.Days({{4, kMs288}, {3, kMs288}, {2, kMs288}, {1, kMs288}}, 9, kMs288);
  EXPECT_TRUE(d.Rows().empty());
  DayList::Fill(d.Day(DayList::kLast + 1), 9, 100, kMs832);  // a sixth day, now the last
  std::vector<HourlyBaselineRow> rows = d.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].days, 5u);
}

TEST(HourlyBaseline, ComparesAnHourAgainstFiveEarlierDays) {
  std::vector<HourlyBaselineRow> rows = Week(kMs288, kMs832);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].hour, 12);
  EXPECT_EQ(rows[0].requests, 100u);
  EXPECT_EQ(rows[0].p95Ms, 832u);
  EXPECT_EQ(rows[0].baselineP95Ms, 288u);
  EXPECT_EQ(rows[0].days, 5u);
  EXPECT_TRUE(rows[0].slower);
  EXPECT_FALSE(rows[0].p95Capped);
  EXPECT_FALSE(rows[0].baselineCapped);
}

TEST(HourlyBaseline, HoursNeedAHundredTimedRequestsOnEveryDayCounted) {
  DayList d;
  for (int64_t back = 5; back >= 1; --back) {
    DayStats& day = d.Day(DayList::kLast - back);
    DayList::Fill(day, 1, 100, kMs288);
    DayList::Fill(day, 2, 100, kMs288);
    DayList::Fill(day, 3, back == 1 ? 99 : 100, kMs288);  // hour 3 has only four earlier days
  }
  DayStats& lastDay = d.Day(DayList::kLast);
  DayList::Fill(lastDay, 1, 99, kMs832);  // too few on the last day
  DayList::Fill(lastDay, 2, 100, kMs832);
  DayList::Fill(lastDay, 3, 100, kMs832);
  lastDay.latencyMinutes[3 * 60][kMs832] += 1000;  // hour 3, not hour 2
  std::vector<HourlyBaselineRow> rows = d.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].hour, 2);
  EXPECT_EQ(rows[0].requests, 100u);
}

TEST(HourlyBaseline, OnlyTheSevenDaysBeforeTheLastCount) {
  // 9 and 8 days back are out of reach, 7 back is in; every day before the
  // last is counted by calendar, across the end of February.
  DayList d;
  d.Days({{9, kMs122880}, {8, kMs122880}, {7, kMs288}, {6, kMs288}, {5, kMs288}, {4, kMs288}, {2, kMs288}}, 0,
         kMs288);
  std::vector<HourlyBaselineRow> rows = d.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].days, 5u);
  EXPECT_EQ(rows[0].baselineP95Ms, 288u);
}

TEST(HourlyBaseline, MedianIsTheUpperMiddleOfAnEvenCount) {
  DayList d;
  d.Days({{6, kMs352}, {5, kMs144}, {4, kMs288}, {3, kMs176}, {2, kMs240}, {1, kMs208}}, 23, kMs288, 2000);
  std::vector<HourlyBaselineRow> rows = d.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].hour, 23);
  EXPECT_EQ(rows[0].days, 6u);
  EXPECT_EQ(rows[0].baselineP95Ms, 240u);  // sorted 144 176 208 240 288 352, index 3
  EXPECT_EQ(rows[0].requests, 2000u);
}

TEST(HourlyBaseline, SlowerNeedsTwiceTheBaselineAndHalfASecondMore) {
  struct Case {
    uint64_t baseline, last;
    uint64_t baselineMs, lastMs;
    bool slower;
  };
  const Case cases[] = {
      {kMs288, kMs576, 288, 576, false},    // twice, but less than 500 ms more
      {kMs288, kMs704, 288, 704, false},    // more than twice, 416 ms more
      {kMs288, kMs832, 288, 832, true},     // 544 ms more
      {kMs576, kMs1152, 576, 1152, true},   // exactly twice, 576 ms more
      {kMs576, kMs960, 576, 960, false},    // 384 ms more, under twice
      {kMs288, kMs288, 288, 288, false},    // the same
      {kMs1152, kMs576, 1152, 576, false},  // faster
  };
  for (const Case& c : cases) {
    std::vector<HourlyBaselineRow> rows = Week(c.baseline, c.last);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].baselineP95Ms, c.baselineMs);
    EXPECT_EQ(rows[0].p95Ms, c.lastMs);
    EXPECT_EQ(rows[0].slower, c.slower) << c.baselineMs << " vs " << c.lastMs;
  }
}

TEST(HourlyBaseline, CappedFromTheOpenEndedBucket) {
  struct Case {
    uint64_t baseline, last;
    bool p95Capped, baselineCapped;
  };
  const Case cases[] = {
      {kMs106496, kMs106496, false, false},  // the bucket just below 114,688 ms
      {kMs106496, kMs122880, true, false},
      {kMs122880, kMs122880, true, true},
  };
  for (const Case& c : cases) {
    std::vector<HourlyBaselineRow> rows = Week(c.baseline, c.last);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].p95Capped, c.p95Capped) << c.last;
    EXPECT_EQ(rows[0].baselineCapped, c.baselineCapped) << c.baseline;
  }
}
}  // namespace
}  // namespace tarv
