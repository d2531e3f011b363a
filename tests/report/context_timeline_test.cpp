#include <gtest/gtest.h>

#include "core/civil.h"
#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::Prepared;
using test::Records;
using test::RecordFields;

RecordFields At(int minute, int status = 200, int64_t timeTaken = -1, int32_t date = 20260101) {
  return RecordFields{.date = date, .time = minute * 60, .status = status, .timeTaken = timeTaken};
}

TEST(MinuteTimeline, DenseSpanKeepsEmptyDaysSparseSpanOnlyDaysPresent) {
  Records dense;
  dense.Add(At(5, 200, -1, 20260101));
  dense.Add(At(7, 500, -1, 20260103));
  Prepared p(dense.Finished());
  const MinuteTimeline& t = p.ctx.timeline;
  EXPECT_FALSE(t.sparse);
  EXPECT_EQ(t.dayNumbers, (std::vector<int64_t>{DaysFromCivil(2026, 1, 1), DaysFromCivil(2026, 1, 1) + 1,
                                                DaysFromCivil(2026, 1, 1) + 2}));
  // Only the two minutes with requests are kept; the middle day has none.
  ASSERT_EQ(t.active.size(), 2u);
  EXPECT_EQ(t.active[0].index, 5u);
  EXPECT_EQ(t.active[1].index, 2u * 1440 + 7);
  EXPECT_NE(t.active[0].latency, nullptr);
  EXPECT_EQ(t.active[1].requests, 1u);
  EXPECT_EQ(t.active[1].serverErrors, 1u);
  EXPECT_EQ(t.firstActive, 5u);
  EXPECT_EQ(t.lastActive, 2u * 1440 + 7);
  EXPECT_FALSE(t.empty);

  Records sparse;
  sparse.Add(At(0, 404, -1, 20240301));
  sparse.Add(At(0, 200, -1, 20230101));  // 426 days apart
  Prepared q(sparse.Finished());
  const MinuteTimeline& s = q.ctx.timeline;
  EXPECT_TRUE(s.sparse);
  EXPECT_EQ(s.dayNumbers, (std::vector<int64_t>{DaysFromCivil(2023, 1, 1), DaysFromCivil(2024, 3, 1)}));
  ASSERT_EQ(s.active.size(), 2u);
  EXPECT_EQ(s.active[1].index, 1440u);
  EXPECT_EQ(s.active[1].serverErrors, 0u);  // a 404
  EXPECT_EQ(s.lastActive, 1440u);
}

// A timeline of many days of one request each keeps a minute a day, however
// long the period: it once laid out every minute of every day.
TEST(MinuteTimeline, ManyDaysOfOneRequestKeepAMinuteEach) {
  constexpr int kDays = 3000;
  Records r;
  for (int d = 0; d < kDays; ++d) {
    r.Add(At(d % 1440, d % 7 == 0 ? 500 : 200, -1, static_cast<int32_t>(CivilFromDays(DaysFromCivil(2010, 1, 1) + 2 * d))));
  }
  Prepared p(r.Finished());
  const MinuteTimeline& t = p.ctx.timeline;
  EXPECT_TRUE(t.sparse);
  ASSERT_EQ(t.active.size(), size_t{kDays});
  EXPECT_LE(t.active.capacity(), 2u * kDays);
  EXPECT_EQ(t.active.back().index, uint64_t{kDays - 1} * 1440 + (kDays - 1) % 1440);
  EXPECT_EQ(p.ctx.activeMinutes, uint64_t{kDays});
  EXPECT_TRUE(p.ctx.incidents.empty());  // a lone 500 is too few errors
  EXPECT_TRUE(p.ctx.gaps.empty());       // under 2 requests a minute
}

TEST(MinuteTimeline, BadMinutesByServerErrorShare) {
  Records r;
  r.Add(At(0), 96);
  r.Add(At(0, 500), 4);  // 4 errors in 100: too few
  r.Add(At(1), 95);
  r.Add(At(1, 503), 5);  // 5 in 100: 5 x 50 > 100
  r.Add(At(2), 245);
  r.Add(At(2, 500), 5);  // 5 in 250: 5 x 50 is not above 250
  Prepared p(r.Finished());
  EXPECT_EQ(p.ctx.activeMinutes, 3u);
  EXPECT_EQ(p.ctx.badMinutes, 1u);
  ASSERT_EQ(p.ctx.incidents.size(), 1u);
  const MinuteRun& run = p.ctx.incidents[0];
  EXPECT_EQ(run.first, 1u);
  EXPECT_EQ(run.last, 1u);
  EXPECT_EQ(run.requests, 100u);
  EXPECT_EQ(run.serverErrors, 5u);
  EXPECT_EQ(run.maxP95Ms, 0u);
}

TEST(MinuteTimeline, SlowMinutesNeedTwentyTimedRequestsAndRunsExtend) {
  Records r;
  r.Add(At(3, 200, 6000), 19);  // slow, but only 19 timed requests
  r.Add(At(10, 200, 6000), 20);
  r.Add(At(11), 90);
  r.Add(At(11, 500), 10);
  r.Add(At(13, 500), 5);  // a separate run after a quiet minute
  Prepared p(r.Finished());
  EXPECT_EQ(p.ctx.badMinutes, 3u);
  ASSERT_EQ(p.ctx.incidents.size(), 2u);
  const MinuteRun& run = p.ctx.incidents[0];
  EXPECT_EQ(run.first, 10u);
  EXPECT_EQ(run.last, 11u);
  EXPECT_EQ(run.requests, 120u);
  EXPECT_EQ(run.serverErrors, 10u);
  EXPECT_EQ(run.maxP95Ms, 5632u);  // midpoint of [5120, 6144)
  EXPECT_EQ(p.ctx.incidents[1].first, 13u);
}

TEST(MinuteTimeline, GapsOfFifteenSilentMinutesWhenBusyEnough) {
  Records busy;
  busy.Add(At(0), 100);
  busy.Add(At(16), 100);  // 15 silent minutes before
  busy.Add(At(31), 100);  // 14 silent minutes before
  Prepared p(busy.Finished());
  EXPECT_GE(p.ctx.requestsPerMinute, 2.0);
  EXPECT_DOUBLE_EQ(p.ctx.requestsPerMinute, 300.0 / 32);
  ASSERT_EQ(p.ctx.gaps.size(), 1u);
  EXPECT_EQ(p.ctx.gaps[0].first, 1u);
  EXPECT_EQ(p.ctx.gaps[0].last, 15u);
  EXPECT_EQ(p.ctx.gaps[0].requests, 0u);
  EXPECT_TRUE(p.ctx.incidents.empty());

  Records quiet;
  quiet.Add(At(0), 40);
  quiet.Add(At(40), 40);  // 80 requests over 41 minutes: under 2 a minute
  Prepared q(quiet.Finished());
  EXPECT_LT(q.ctx.requestsPerMinute, 2.0);
  EXPECT_TRUE(q.ctx.gaps.empty());
}

}  // namespace
}  // namespace tarv
