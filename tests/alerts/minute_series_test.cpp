/*
 * Checks how per-minute request series are packed by day, summed over a window of minutes, loaded
 * from stored summaries and kept in a cache. Minutes are counted from 1970 and a day is keyed by
 * its first minute, so a window may run across days. The store tests write summaries and refresh a
 * SeriesCache from store_; the last one then builds the site indexes from that cache. The clock
 * stands at noon of kToday, which makes kNowMinute minute 720 of its day.
 */
#include "alerts/minute_series.h"

#include <gtest/gtest.h>

#include "tests/alerts/alert_fixture.h"

namespace tarv::net::test {
namespace {

class MinuteSeriesTest : public AlertTest {};

// Builds the listing entry by hand, so a load can be tested without listing the store. The size of
// 1 is not the file's real size, and the load must succeed all the same.
StoredSummary Listed(const std::string& path) {
  StoredSummary summary;
  summary.path = path;
  summary.bytes = 1;
  summary.modified = kNow - 60;
  return summary;
}

TEST_F(MinuteSeriesTest, DayStartMinuteCountsFrom1970) {
  EXPECT_EQ(DayStartMinute(19700101), 0);
  EXPECT_EQ(DayStartMinute(19700102), 1440);
  EXPECT_EQ(DayStartMinute(kToday) * 60, kNow - 12 * 3600);
}

TEST_F(MinuteSeriesTest, SumsCrossMidnightAndLastActiveMinute) {
  const int64_t midnight = DayStartMinute(kToday);
  SeriesDays days;
  MinuteSeriesCounts yesterday;
  yesterday.day = 20270114;
  // Minute 1439 is yesterday's last and lies inside the window. The 100 at 1438 and the 1000 at
  // today's minute 2 lie just outside it, so an end that is off by one shows up in the sum.
  yesterday.requests[1439] = 5;
  yesterday.requests[1438] = 100;
  MinuteSeriesCounts today;
  today.day = kToday;
  today.requests[0] = 7;
  today.requests[2] = 1000;
  days[midnight - 1440] = PackSeriesDay(yesterday);
  days[midnight] = PackSeriesDay(today);
  // Both ends count: 5 from 23:59, 7 from 00:00 and nothing from 00:01 give 12.
  EXPECT_EQ(SumSeries(days, SeriesKind::Requests, midnight - 1, midnight + 1), 12u);
  // A window that ends before it starts sums to zero.
  EXPECT_EQ(SumSeries(days, SeriesKind::Requests, midnight + 1, midnight), 0u);
  EXPECT_EQ(SumSeries(days, SeriesKind::Errors5xx, midnight - 2, midnight + 2), 0u);
  EXPECT_EQ(LastActiveMinute(days), midnight + 2);
  // A day that is present but has no counts is passed over, so the answer falls back to
  // yesterday's minute 1439. With nothing else left it is -1.
  days[midnight] = PackSeriesDay(MinuteSeriesCounts{kToday});
  EXPECT_EQ(LastActiveMinute(days), midnight - 1);
  days.clear();
  days[midnight] = PackSeriesDay(MinuteSeriesCounts{kToday});
  EXPECT_EQ(LastActiveMinute(days), -1);
}

TEST(PackedMinutes, KeepsEveryCountOfSeriesAndHistograms) {
  struct Case {
    const char* name;
    // Counts per minute: the value at position p of minute m sits at m * group + p.
    size_t group;
    std::vector<std::pair<size_t, uint32_t>> counts;  // index into the day's counts, value
  };
  const Case cases[] = {
      {"empty series", 1, {}},
      {"series around an hour's start", 1, {{59, 1}, {60, 127}, {61, 128}, {1439, 0xffffffffu}}},
      {"histogram first and last buckets", kMinuteBuckets, {{0, 3}, {63, 300000}, {64 * 1439 + 63, 7}}},
      {"histogram of a busy minute", kMinuteBuckets, {{64 * 700 + 10, 1}, {64 * 700 + 11, 1u << 31}}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> dense(1440 * c.group);
    for (const auto& [index, value] : c.counts) dense[index] = value;
    const PackedMinutes packed = PackedMinutes::Pack(dense.data(), c.group);
    // Filled with 9 so that a zero count which Unpack fails to write is noticed.
    std::vector<uint32_t> back(dense.size(), 9);
    packed.Unpack(back.data());
    EXPECT_EQ(back, dense) << c.name;
    int64_t last = -1;
    for (size_t i = 0; i < dense.size(); ++i) last = dense[i] != 0 ? static_cast<int64_t>(i / c.group) : last;
    EXPECT_EQ(packed.LastActive(), last) << c.name;
    // Every window that starts or ends at a counted minute, clamped to the day.
    for (const auto& [index, value] : c.counts) {
      const int64_t minute = static_cast<int64_t>(index / c.group);
      for (const auto& [from, to] :
           {std::pair{minute, minute}, std::pair{minute - 61, minute}, std::pair{minute, minute + 2000},
            std::pair{int64_t{-5}, int64_t{1500}}}) {
        // The sums are 64-bit because a day can pass 32 bits: the second case adds up to 1 + 127 +
        // 128 + 4294967295 = 4294967551.
        std::vector<uint64_t> want(c.group);
        for (size_t i = 0; i < dense.size(); ++i) {
          const int64_t m = static_cast<int64_t>(i / c.group);
          if (m >= from && m <= to) want[i % c.group] += dense[i];
        }
        std::vector<uint64_t> got(c.group);
        packed.AddRange(from, to, got.data());
        EXPECT_EQ(got, want) << c.name << " " << from << ".." << to;
      }
    }
  }
}

TEST_F(MinuteSeriesTest, LoadsMinutesErrorsHistogramsAndRejections) {
  SummarySpec spec{"web1", "shop", Steady(kNowMinute - 1, 3, 20, 4, 300), 7, 2, {{kNowMinute - 5, 3, 1}}};
  // An HTTP.sys day without any access-log day.
  spec.rejections.push_back({kNowMinute - 1440 * 3, 2, 0});
  const std::string path = Store(spec);
  SummarySeries series;
  ASSERT_TRUE(LoadMinuteSeries(Listed(path), series));
  EXPECT_EQ(series.machine, "web1");
  EXPECT_EQ(series.site, "shop");
  EXPECT_EQ(series.attackRequests, 7u);
  EXPECT_EQ(series.cardRequests, 2u);
  // The rejection three days back makes a day of its own, placed after today and without a
  // histogram.
  ASSERT_EQ(series.days.size(), 2u);
  const MinuteSeriesDay& today = series.days[0];
  const size_t m = static_cast<size_t>((kNowMinute - 1) % 1440);
  EXPECT_EQ(today.requests.At(m), 20u);
  EXPECT_EQ(today.errors5xx.At(m), 4u);
  EXPECT_EQ(today.refused503.At(static_cast<size_t>((kNowMinute - 5) % 1440)), 3u);
  EXPECT_EQ(today.abandoned.At(static_cast<size_t>((kNowMinute - 5) % 1440)), 1u);
  EXPECT_EQ(series.days[1].day, 20270112u);
  EXPECT_EQ(series.days[1].refused503.At(720), 2u);
  ASSERT_EQ(series.histograms.size(), 1u);
  std::array<uint64_t, kMinuteBuckets> minute{};
  series.histograms[0].minutes.AddRange(static_cast<int64_t>(m), static_cast<int64_t>(m), minute.data());
  EXPECT_EQ(minute[MinuteBucket(300)], 20u);

  tarv::test::WriteFile(path, "TARVSUM broken");
  EXPECT_FALSE(LoadMinuteSeries(Listed(path), series));
}

TEST_F(MinuteSeriesTest, CacheFollowsTheStore) {
  const std::string a = Store({"web1", "shop", Steady(kNowMinute, 1, 10)});
  const std::string old = Store({"web1", "shop", Steady(kNowMinute, 1, 10)}, "old.tarvsum");
  // 691201 seconds are eight days and one second, which is too old to be cached.
  ASSERT_TRUE(SetFileModifiedUnix(old, kNow - 691201));
  SeriesCache cache;
  RefreshSeriesCache(cache, store_, kNow);
  ASSERT_EQ(cache.size(), 1u);
  ASSERT_TRUE(cache.contains(a));

  // Same size and time: the cached series stays although the bytes differ.
  const std::string same = SummaryBytes({"web1", "shop", Steady(kNowMinute, 1, 90)});
  tarv::test::WriteFile(a, same);
  // Writing the file changed its time, so the time is put back; otherwise the refresh could tell
  // that the file is new.
  ASSERT_TRUE(SetFileModifiedUnix(a, kNow - 60));
  RefreshSeriesCache(cache, store_, kNow);
  EXPECT_EQ(cache.at(a).days[0].requests.At(static_cast<size_t>(kNowMinute % 1440)), 10u);

  ASSERT_TRUE(SetFileModifiedUnix(a, kNow - 30));
  RefreshSeriesCache(cache, store_, kNow);
  EXPECT_EQ(cache.at(a).days[0].requests.At(static_cast<size_t>(kNowMinute % 1440)), 90u);

  std::remove(a.c_str());
  RefreshSeriesCache(cache, store_, kNow);
  EXPECT_TRUE(cache.empty());
}

TEST_F(MinuteSeriesTest, DamagedOrUnopenableSummariesStayOutOfTheCache) {
  const std::string good = Store({"web1", "shop", Steady(kNowMinute, 1, 10)});
  const std::string folder = good.substr(0, good.rfind('/'));
  tarv::test::WriteFile(folder + "/broken.tarvsum", "TARV");
  // Given a recent time, so the file is left out for its content and not for its age.
  ASSERT_TRUE(SetFileModifiedUnix(folder + "/broken.tarvsum", kNow - 60));
  // A pipe is listed by its folder entry but never waited on.
  ASSERT_EQ(tarv::test::RunCommand("mkfifo '" + folder + "/pipe.tarvsum'"), 0);
  ASSERT_TRUE(SetFileModifiedUnix(folder + "/pipe.tarvsum", kNow - 60));
  SeriesCache cache;
  // Opening a pipe for reading blocks until a writer comes, so a refresh that tried it would hang
  // here.
  RefreshSeriesCache(cache, store_, kNow);
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.contains(good));
}

TEST_F(MinuteSeriesTest, IndexesAddSameMachineAndKeepMachinesApart) {
  Store({"web1", "shop", Steady(kNowMinute, 2, 10, 1, 5), 3, 0}, "a.tarvsum");
  Store({"web1", "shop", Steady(kNowMinute, 1, 5, 0, 5), 4, 1}, "b.tarvsum");
  Store({"web2", "shop", Steady(kNowMinute, 1, 8, 0, 2000)}, "c.tarvsum");
  SeriesCache cache;
  RefreshSeriesCache(cache, store_, kNow);
  SiteIndex sites;
  SiteHistogramIndex histograms;
  BuildSiteIndexes(cache, sites, histograms);
  ASSERT_EQ(sites["shop"].size(), 2u);
  const MachineSeries& web1 = sites["shop"]["web1"];
  // 10 from the first summary and 5 from the second; the 8 of web2 stay out.
  EXPECT_EQ(SumSeries(web1.days, SeriesKind::Requests, kNowMinute, kNowMinute), 15u);
  EXPECT_EQ(SumSeries(web1.days, SeriesKind::Errors5xx, kNowMinute - 5, kNowMinute), 2u);
  EXPECT_EQ(web1.attackRequests, 7u);
  EXPECT_EQ(web1.cardRequests, 1u);
  std::array<uint64_t, kMinuteBuckets> hour{};
  // The site histogram joins all machines: 2 * 10 + 5 + 8 = 33. Ending one minute earlier leaves
  // only the 10 of web1's first minute.
  EXPECT_EQ(HourHistogram(histograms["shop"], kNowMinute - 59, kNowMinute, hour), 33u);
  EXPECT_EQ(hour[MinuteBucket(2000)], 8u);
  EXPECT_EQ(HourHistogram(histograms["shop"], kNowMinute - 59, kNowMinute - 1, hour), 10u);
}

}  // namespace
}  // namespace tarv::net::test
