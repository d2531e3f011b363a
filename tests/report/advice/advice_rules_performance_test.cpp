// Advice on latency: the 95th percentile, long requests, time hogs, clients
// that gave up, slowness over the hours of the day and between server nodes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/report/advice/advice_rules_fixture.h"

namespace tarv {
namespace {

using test::AdviceBuild;
using test::Describe;
using test::Put;

using Case = test::AdviceCase;

using test::CheckAdviceCases;

// Buckets of the minute histograms whose middles the percentiles report.
constexpr uint32_t kMs52 = 18, kMs44 = 17, kMs288 = 28, kMs352 = 29, kMs416 = 30, kMs480 = 31, kMs576 = 32,
                   kMs704 = 33, kMs960 = 35, kMs1152 = 36, kMs1408 = 37, kMs1664 = 38, kMs2304 = 40,
                   kMs2816 = 41, kMs3328 = 42, kMsCapped = 63;

// Both limits are inclusive, 100 timed requests and 2000 ms, and 5000 ms turns the warning
// critical. The percentile is set directly, so no histogram is needed here.
TEST(P95High, FromTwoSecondsOverAHundredTimedRequests) {
  auto set = [](uint64_t timed, uint64_t p95) {
    // Captures by value, because the returned function runs after the parameters of the outer one
    // are gone.
    return [=](AdviceBuild& b) {
      b.A().timeTakenCount = timed;
      b.ctx.p95Ms = p95;
    };
  };
  CheckAdviceCases("performance.p95High",
                   {{"99 timed", set(99, 9000), "none"},
                    {"1999", set(100, 1999), "none"},
                    {"2000", set(100, 2000), "performance/histogram warning* p95Ms=2000"},
                    {"4999", set(100, 4999), "performance/histogram warning* p95Ms=4999"},
                    {"5000", set(100, 5000), "performance/histogram critical* p95Ms=5000"}});
}

// Adds a URL whose requests are all timed. The reference returned lets a caller change a single
// figure afterwards, as the next test does with the request count. The totals of the analysis are
// not touched, so a test sets them itself.
EndpointStats& Timed(AdviceBuild& b, const char* url, uint64_t timeSum, uint64_t timed, uint32_t maxMs,
                     uint32_t pathClass = 0) {
  EndpointStats& e = Put(b.A().endpoints, url);
  e.timeTakenSum = timeSum;
  e.timeTakenCount = timed;
  e.requests = timed;
  e.maxTimeTaken = maxMs;
  e.pathClass = pathClass;
  return e;
}

TEST(LongRequests, ShareOfAllTimeDecidesSeverityAndTheTimeHogs) {
  struct LongCase {
    const char* name;
    std::function<void(AdviceBuild&)> set;
    std::string expected;
    double hogShare;
    uint64_t hogCount;
  };
  // The totals are set apart from the URL rows and need not equal their sum. That way a case can
  // pick the share it wants, such as 199 of 1000.
  auto total = [](AdviceBuild& b, uint64_t timed, uint64_t sum) {
    b.A().timeTakenCount = timed;
    b.A().timeTakenSum = sum;
  };
  // A URL counts from a longest request of 60000 ms, unless its path class is that of a static
  // file or a download. In the last case six URLs qualify and the five with the most time are
  // kept: 600 + 500 + 400 + 300 + 200 is 2000 of 10000, a share of 0.2, with 2 + 3 + 4 + 5 + 6 =
  // 20 requests. /a drops out with its 100 ms, and the longest request comes from /f, the last one
  // kept.
  const std::vector<LongCase> cases = {
      {"99 timed requests",
       [&](AdviceBuild& b) {
         total(b, 99, 1000);
         Timed(b, "/slow", 900, 3, 90000);
       },
       "none", 0, 0},
      {"19.9% of the time",
       [&](AdviceBuild& b) {
         total(b, 100, 1000);
         Timed(b, "/slow", 199, 2, 60000);
       },
       "performance/timeHogs info url=\"/slow\" urls=1 requests=2 longestMs=60000 share=0.199", 0.199, 1},
      {"20% of the time",
       [&](AdviceBuild& b) {
         total(b, 100, 1000);
         Timed(b, "/slow", 200, 2, 60000);
       },
       "performance/timeHogs warning* url=\"/slow\" urls=1 requests=2 longestMs=60000 share=0.2", 0.2, 1},
      {"59,999 ms, a static file, a download",
       [&](AdviceBuild& b) {
         total(b, 100, 1000);
         Timed(b, "/almost", 500, 2, 59999);
         Timed(b, "/big.iso", 300, 1, 90000, 1);
         Timed(b, "/get", 100, 1, 90000, 16);
       },
       "none", 0, 0},
      {"at most five, by time taken",
       [&](AdviceBuild& b) {
         total(b, 1000, 10000);
         Timed(b, "/a", 100, 1, 60000);
         Timed(b, "/b", 600, 2, 61000);
         Timed(b, "/c", 500, 3, 62000);
         Timed(b, "/d", 400, 4, 63000);
         Timed(b, "/e", 300, 5, 64000);
         Timed(b, "/f", 200, 6, 99000);
       },
       "performance/timeHogs warning* url=\"/b\" urls=5 requests=20 longestMs=99000 share=0.2", 0.2, 5},
  };
  for (const LongCase& c : cases) {
    AdviceBuild b;
    c.set(b);
    // The run has to come first, since it fills in the share and the count checked below. Both are
    // expected to be zero when no advice is given.
    EXPECT_EQ(Describe(b.Run("performance.longRequests")), c.expected) << c.name;
    EXPECT_DOUBLE_EQ(b.ctx.timeHogShare, c.hogShare) << c.name;
    EXPECT_EQ(b.ctx.timeHogCount, c.hogCount) << c.name;
  }
}

// The share needs 40% and the URL 100 requests, both inclusive. A lone URL gives no advice even
// with all of the time, as there is nothing for it to dominate.
TEST(UrlDominatesTime, OneOfSeveralUrlsTakesFortyPercent) {
  auto set = [](uint64_t topSum, uint64_t topRequests, bool second) {
    return [=](AdviceBuild& b) {
      b.A().timeTakenSum = 1000;
      // Three requests are timed whatever the request count says, which shows what the average
      // divides by: 400 ms over 3 timed is 133, where dividing by all 100 requests would give 4.
      Timed(b, "/report", topSum, 3, 100).requests = topRequests;
      if (second) Timed(b, "/home", 10, 10, 1);
    };
  };
  CheckAdviceCases("performance.urlDominatesTime",
                   {{"40% over 100 requests", set(400, 100, true),
                     "performance/timeHogs info url=\"/report\" share=0.4 requests=100 avgMs=133"},
                    {"39.9%", set(399, 100, true), "none"},
                    {"99 requests", set(400, 99, true), "none"},
                    {"the only URL", set(1000, 100, false), "none"},
                    {"no time taken",
                     [](AdviceBuild& b) {
                       // The total time stays zero here, so the rule must give nothing instead of
                       // working out a share of zero.
                       Timed(b, "/a", 0, 0, 0).requests = 500;
                       Timed(b, "/b", 0, 0, 0);
                     },
                     "none"}});
}

// Adds one row of status and win32 code with every request timed, so its average is the time sum
// over the requests.
void StatusCombo(AdviceBuild& b, int32_t status, int32_t win32, uint64_t requests, uint64_t timeSum) {
  const uint64_t key = StatusKey(status, -1, win32);
  std::string bytes(8, '\0');
  // The table key is the eight bytes of the status key, lowest first, written by shifts so that
  // the byte order of the machine does not matter. The string has a fixed length because some of
  // these bytes are zero.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(key >> (8 * i));
  StatusComboStats& s = Put(b.A().statusCombos, bytes);
  s.requests = requests;
  s.timeTakenSum = timeSum;
  s.timeTakenCount = requests;
}

TEST(ClientsGaveUp, TwentyDisconnectsAfterTenSecondsOnAverage) {
  // The disconnects are split over two statuses, so the rule has to add the rows up: 19 becomes 9
  // and 10, neither near the limit alone. Each part gets its time in proportion, which keeps the
  // average at exactly `avgMs`. The 500 slow requests with the other win32 code must stay out, or
  // the count of 20 and the share of 20 / 1000 = 0.02 would not hold.
  auto set = [](uint64_t requests, uint64_t avgMs) {
    return [=](AdviceBuild& b) {
      b.A().fieldCounts[kFieldWin32Status] = 1000;
      b.ctx.validLines = b.ctx.tableLines = 1000;
      StatusCombo(b, 200, 64, requests / 2, requests / 2 * avgMs);
      StatusCombo(b, 500, 64, requests - requests / 2, (requests - requests / 2) * avgMs);
      StatusCombo(b, 200, 1236, 500, 500 * 90000);
    };
  };
  CheckAdviceCases("clients.gaveUp",
                   {{"19", set(19, 20000), "none"},
                    {"9,999 ms", set(20, 9999), "none"},
                    {"10 s", set(20, 10000), "errors/win32 info requests=20 avgMs=10000 share=0.02"},
                    {"29,999 ms", set(20, 29999), "errors/win32 info requests=20 avgMs=29999 share=0.02"},
                    {"30 s", set(20, 30000), "errors/win32 warning* requests=20 avgMs=30000 share=0.02"},
                    {"no win32 field",
                     [&](AdviceBuild& b) {
                       set(40, 40000)(b);
                       // Undoes only the field count after the setup has run. 40 requests at 40 s
                       // would otherwise be a warning, so the missing field alone explains the
                       // "none".
                       b.A().fieldCounts[kFieldWin32Status] = 0;
                     },
                     "none"}});
}

// Needs 100 slow requests and a quarter of them ended by the client, both inclusive. Without the
// win32 field even 90 of 100 gives nothing.
TEST(SlowByClientNetwork, AQuarterOfSlowRequestsEndedByTheClient) {
  auto set = [](uint64_t slow, uint64_t aborted, bool win32) {
    return [=](AdviceBuild& b) {
      b.A().fieldCounts[kFieldWin32Status] = win32 ? 1 : 0;
      b.ctx.slowRequests = slow;
      b.ctx.abortedSlow = aborted;
    };
  };
  CheckAdviceCases("performance.slowByClientNetwork",
                   {{"99 slow", set(99, 99, true), "none"},
                    {"24%", set(100, 24, true), "none"},
                    {"25%", set(100, 25, true),
                     "performance/slowByClient info slowRequests=100 withClientDisconnect=25 share=0.25"},
                    {"no win32 field", set(100, 90, false), "none"}});
}

// Requests of one hour on one day, all in its first minute and one latency
// bucket.
struct HourLoad {
  // Position in the vector of days handed to LoadDays, not a date.
  size_t day;
  uint32_t hour;
  uint32_t bucket;
  uint32_t requests;
};

// Several loads may fall on the same hour and bucket, as the counts are added. The context
// receives pointers into `days`, so the vector must be complete before the call, and must neither
// grow nor go away before the rules have run.
void LoadDays(AdviceBuild& b, std::vector<DayStats>& days, const std::vector<HourLoad>& loads) {
  for (const HourLoad& load : loads) {
    DayStats& day = days[load.day];
    const uint32_t minute = load.hour * 60;
    // Each request is counted twice over, once by status class for the traffic of the hour and
    // once by latency for its percentile. Both must agree, since the rules weigh how slow an hour
    // is against how busy it is.
    day.statusMinutes[minute * kStatusClasses + 2] += load.requests;
    day.latencyMinutes[minute][load.bucket] += load.requests;
  }
  for (const DayStats& day : days) b.ctx.days.push_back(&day);
}

// The loads with timed requests added up to `timed` in hours with too few of
// them to count on their own (12:00 to 20:00, 199 at most each).
std::vector<HourLoad> TimedUpTo(std::vector<HourLoad> loads, uint64_t timed) {
  // With four hours of 200 and 1000 wanted, 200 are missing: 199 go to 12:00 and 1 to 13:00. Loads
  // that already reach the wanted number come back unchanged. The nine filler hours hold 1791 at
  // most, so a larger shortfall would not be filled.
  uint64_t have = 0;
  for (const HourLoad& load : loads) have += load.requests;
  for (uint32_t hour = 12; have < timed && hour <= 20; ++hour) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(199, timed - have));
    loads.push_back({0, hour, kMs288, n});
    have += n;
  }
  return loads;
}

// The gate counts the timed requests of the days shown (`timed`), not the
// file's, which holds more under a window.
TEST(SlowerOverTime, OneHourOfTheDaySlowWithoutBeingBusy) {
  struct HourCase {
    const char* name;
    uint64_t timed;
    std::vector<HourLoad> loads;
    std::string expected;
  };
  // Hours 0 to 2 at 288 ms; the worst hour varies.
  auto with = [](HourLoad worst, uint32_t usualBucket = kMs288) {
    std::vector<HourLoad> loads = {
        {0, 0, usualBucket, 200}, {0, 1, usualBucket, 200}, {0, 2, usualBucket, 200}};
    loads.push_back(worst);
    return loads;
  };
  // `times` is the worst p95 over the median of the hours that count: 1152 / 288 = 4.0 is info,
  // 1664 / 288 = 5.78 a warning. The worst hour may carry up to 1.5 times the mean traffic. With
  // 360 requests beside three hours of 200 the mean is 240 and 1.5 times that is exactly 360; with
  // 361 the limit is 360.375 and the hour counts as busy. A median of 44 ms is too low to compare
  // with, 52 ms is enough.
  const std::vector<HourCase> cases = {
      {"three hours of 200", 1000, {{0, 0, kMs288, 200}, {0, 1, kMs288, 200}, {0, 5, kMs1664, 200}}, "none"},
      {"four hours, worst 4x", 1000, with({0, 3, kMs1152, 200}),
       "performance/underLoad info worstHour=3 worstP95Ms=1152 medianP95Ms=288 requests=200 times=4.0"},
      {"worst 5.8x", 1000, with({0, 3, kMs1664, 200}),
       "performance/underLoad warning* worstHour=3 worstP95Ms=1664 medianP95Ms=288 requests=200 "
       "times=5.777777777777778"},
      {"hours summed over the days",
       1000,
       {{0, 0, kMs288, 100},
        {1, 0, kMs288, 100},
        {0, 1, kMs288, 200},
        {1, 2, kMs288, 200},
        {0, 23, kMs1408, 150},
        {1, 23, kMs1408, 50},
        {1, 4, kMs2816, 199}},  // 199 requests: not an hour of its own, however slow
       "performance/underLoad info worstHour=23 worstP95Ms=1408 medianP95Ms=288 requests=200 "
       "times=4.888888888888889"},
      {"999 timed", 999, with({0, 3, kMs1664, 200}), "none"},
      {"worst hour 1.5x the mean", 1000, with({0, 3, kMs1152, 360}),
       "performance/underLoad info worstHour=3 worstP95Ms=1152 medianP95Ms=288 requests=360 times=4.0"},
      {"worst hour busier", 1000, with({0, 3, kMs1152, 361}), "none"},
      {"under a second", 1000, with({0, 3, kMs960, 200}), "none"},
      {"under 3x", 1000, with({0, 3, kMs1152, 200}, kMs416), "none"},
      {"3.3x", 1000, with({0, 3, kMs1152, 200}, kMs352),
       "performance/underLoad info worstHour=3 worstP95Ms=1152 medianP95Ms=352 requests=200 "
       "times=3.272727272727273"},
      {"median under 50", 1000, with({0, 3, kMs1152, 200}, kMs44), "none"},
      {"median 52", 1000, with({0, 3, kMs1152, 200}, kMs52),
       "performance/underLoad warning* worstHour=3 worstP95Ms=1152 medianP95Ms=52 requests=200 "
       "times=22.153846153846153"},
      {"equal p95s: the later hour is the worst",
       1000,
       {{0, 0, kMs288, 200},
        {0, 1, kMs288, 200},
        {0, 2, kMs1152, 200},
        {0, 7, kMs1152, 200},
        {0, 9, kMs288, 200}},
       "performance/underLoad info worstHour=7 worstP95Ms=1152 medianP95Ms=288 requests=200 times=4.0"},
  };
  for (const HourCase& c : cases) {
    AdviceBuild b;
    // Keeps the file's own count above 1000 in every case, so that "999 timed" can fail only on
    // the requests of the days shown.
    b.A().timeTakenCount = c.timed + 5000;
    std::vector<DayStats> days = {DayStats(20260130), DayStats(20260131)};
    LoadDays(b, days, TimedUpTo(c.loads, c.timed));
    EXPECT_EQ(Describe(b.Run("performance.slowerOverTime")), c.expected) << c.name;
  }
}

// One hour on five days at the usual bucket and on the last day at another,
// 100 requests each.
std::vector<HourLoad> AgainstUsual(uint32_t hour, uint32_t usual, uint32_t last) {
  std::vector<HourLoad> loads;
  for (size_t day = 0; day < 5; ++day) loads.push_back({day, hour, usual, 100});
  loads.push_back({5, hour, last, 100});
  return loads;
}

std::vector<HourLoad> Joined(std::vector<HourLoad> a, const std::vector<HourLoad>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An hour needs both a ratio and a difference in milliseconds to its baseline: 576 against 288 is
// double but only 288 ms more, so nothing is said.
TEST(SlowerThanUsual, TheHourFurthestAboveItsBaseline) {
  struct BaselineCase {
    const char* name;
    uint64_t timed;  // the file's own count, which does not gate the rule
    size_t dayCount;
    std::vector<HourLoad> loads;
    std::string expected;
  };
  // Critical takes four times the baseline and 2 s more together. 2816 against 704 is exactly four
  // times and 2112 ms more, so critical; 3328 against 960 is 2368 ms more but only 3.5 times; 2304
  // against 576 is four times but 1728 ms more. The hour named is picked by ratio, not by
  // milliseconds: at 4 times each, 09:00 with 1152 ms comes before 11:00 with 2304 ms.
  const std::vector<BaselineCase> cases = {
      {"four times usual", 100, 6, AgainstUsual(10, kMs288, kMs1152),
       "performance/baseline warning* hours=1 hour=\"10:00\" day=\"2026-01-31\" p95Ms=1152 baselineP95Ms=288 "
       "days=5"},
      {"the file's own count of 99 timed: the days shown hold 600", 99, 6, AgainstUsual(10, kMs288, kMs1152),
       "performance/baseline warning* hours=1 hour=\"10:00\" day=\"2026-01-31\" p95Ms=1152 baselineP95Ms=288 "
       "days=5"},
      {"five days", 100, 5, AgainstUsual(10, kMs288, kMs1152), "none"},
      {"twice usual but not 500 ms more", 100, 6, AgainstUsual(10, kMs288, kMs576), "none"},
      {"four times and 2 s more", 100, 6, AgainstUsual(10, kMs576, kMs2816),
       "performance/baseline critical* hours=1 hour=\"10:00\" day=\"2026-01-31\" p95Ms=2816 "
       "baselineP95Ms=576 "
       "days=5"},
      {"exactly four times and 2 s more", 100, 6, AgainstUsual(10, kMs704, kMs2816),
       "performance/baseline critical* hours=1 hour=\"10:00\" day=\"2026-01-31\" p95Ms=2816 "
       "baselineP95Ms=704 days=5"},
      {"2 s more but under four times", 100, 6, AgainstUsual(10, kMs960, kMs3328),
       "performance/baseline warning* hours=1 hour=\"10:00\" day=\"2026-01-31\" p95Ms=3328 "
       "baselineP95Ms=960 days=5"},
      {"four times but under 2 s more", 100, 6, AgainstUsual(10, kMs576, kMs2304),
       "performance/baseline warning* hours=1 hour=\"10:00\" day=\"2026-01-31\" p95Ms=2304 baselineP95Ms=576 "
       "days=5"},
      {"the larger ratio of two slower hours", 100, 6,
       Joined(AgainstUsual(9, kMs288, kMs1152), AgainstUsual(11, kMs288, kMs2304)),
       "performance/baseline critical* hours=2 hour=\"11:00\" day=\"2026-01-31\" p95Ms=2304 "
       "baselineP95Ms=288 "
       "days=5"},
      {"equal ratios: the earlier hour", 100, 6,
       Joined(AgainstUsual(9, kMs288, kMs1152), AgainstUsual(11, kMs576, kMs2304)),
       "performance/baseline warning* hours=2 hour=\"09:00\" day=\"2026-01-31\" p95Ms=1152 baselineP95Ms=288 "
       "days=5"},
      {"beyond the last bucket", 100, 6, AgainstUsual(23, kMs288, kMsCapped),
       "performance/baseline critical* hours=1 hour=\"23:00\" day=\"2026-01-31\" p95Ms=122880 "
       "baselineP95Ms=288 days=5 p95MsCapped=1"},
  };
  for (const BaselineCase& c : cases) {
    AdviceBuild b;
    // Sets only the count of the file. The case with 99 still expects its warning, which shows
    // that the rule goes by the days loaded below.
    b.A().timeTakenCount = c.timed;
    std::vector<DayStats> days;
    // Plain arithmetic on the date number, which works while all days lie in one month: six days
    // start at 20260126, five at 20260127, and both end on the 31st.
    for (uint32_t date = 20260131 + 1 - static_cast<uint32_t>(c.dayCount); date <= 20260131; ++date)
      days.emplace_back(date);
    // With fewer days the earliest are the ones missing.
    std::vector<HourLoad> loads;
    for (HourLoad load : c.loads) {
      // Shifts the days down so that the slow day stays the last one. With five days, day 5
      // becomes 4, while day 0 wraps around to a huge unsigned number and is dropped by the test
      // on the next line.
      load.day -= 6 - c.dayCount;
      if (load.day < c.dayCount) loads.push_back(load);
    }
    LoadDays(b, days, loads);
    EXPECT_EQ(Describe(b.Run("performance.slowerThanUsual")), c.expected) << c.name;
  }
}

// Node rows; p95 from one latency bucket holding every timed request.
struct Node {
  const char* name;
  // `requests` serves the balance rule and `timed` the latency rule. They are independent, so a
  // node may have more timed requests than requests.
  uint64_t requests;
  uint64_t timed;
  uint32_t bucket;
};

// Nodes keep the order given, which matters to both rules below: the cases list the busiest node
// first, and the first of equal candidates wins.
void SetNodes(AdviceBuild& b, const std::vector<Node>& nodes, uint64_t validLines, uint64_t namedLines) {
  b.ctx.validLines = b.ctx.tableLines = validLines;
  // The number of lines that name their node. Both rules accept none or all of the valid lines and
  // give no advice when only some do, as the shares and medians would then cover part of the
  // traffic.
  b.A().fieldCounts[kFieldComputerName] = namedLines;
  for (const Node& node : nodes) {
    NodeGroup group;
    group.name = node.name;
    group.stats.requests = node.requests;
    group.stats.timeTakenCount = node.timed;
    group.stats.latency[node.bucket] = static_cast<uint32_t>(node.timed);
    group.members = 1;
    b.ctx.nodes.push_back(group);
  }
}

TEST(UnbalancedNodes, FirstNodeAboveOneAndAHalfTimesItsShare) {
  struct NodeCase {
    const char* name;
    std::vector<Node> nodes;
    uint64_t validLines, namedLines;
    std::string expected;
  };
  // The limit is 1.5 / n of the traffic and must be exceeded: 0.75 for two nodes, so 751 of 1000
  // is told and 750 is not, and 0.5 for three, so 501 is enough. A single node can never pass it,
  // and 1000 valid lines are needed.
  const std::vector<NodeCase> cases = {
      {"751 of 1000",
       {{"web1", 751, 0, 0}, {"web2", 249, 0, 0}},
       1000,
       0,
       "traffic/perNode info server=\"web1\" share=0.751 nodes=2"},
      {"750 of 1000", {{"web1", 750, 0, 0}, {"web2", 250, 0, 0}}, 1000, 0, "none"},
      {"every line names its node",
       {{"web1", 751, 0, 0}, {"web2", 249, 0, 0}},
       1000,
       1000,
       "traffic/perNode info server=\"web1\" share=0.751 nodes=2"},
      {"only some lines name their node", {{"web1", 900, 0, 0}, {"web2", 100, 0, 0}}, 1000, 999, "none"},
      {"999 lines", {{"web1", 900, 0, 0}, {"web2", 99, 0, 0}}, 999, 0, "none"},
      {"one node", {{"web1", 1000, 0, 0}}, 1000, 0, "none"},
      {"three nodes over half",
       {{"a", 501, 0, 0}, {"b", 250, 0, 0}, {"c", 249, 0, 0}},
       1000,
       0,
       "traffic/perNode info server=\"a\" share=0.501 nodes=3"},
  };
  for (const NodeCase& c : cases) {
    AdviceBuild b;
    SetNodes(b, c.nodes, c.validLines, c.namedLines);
    EXPECT_EQ(Describe(b.Run("traffic.unbalancedNodes")), c.expected) << c.name;
  }
}

TEST(ServerSlower, ABusyNodeTwiceTheMedianP95) {
  struct NodeCase {
    const char* name;
    std::vector<Node> nodes;
    uint64_t namedLines;
    std::string expected;
  };
  // The named node needs 1000 timed requests, a p95 of 500 ms and twice the median, while 100
  // timed are enough to count towards the median. Of two nodes the upper one is the median, so
  // 1152 is compared with itself and nothing is said. Leaving out node c with its 99 timed leads
  // to the same two-node situation. In the case with four nodes the median is 704, and 1152 stays
  // below 1408.
  const std::vector<NodeCase> cases = {
      {"twice the median",
       {{"a", 400, 1000, kMs1152}, {"b", 300, 100, kMs288}, {"c", 300, 100, kMs288}},
       0,
       "performance/perServer warning* server=\"a\" p95Ms=1152 medianP95Ms=288"},
      {"some lines without a node name",
       {{"a", 400, 1000, kMs1152}, {"b", 300, 100, kMs288}, {"c", 300, 100, kMs288}},
       500,
       "none"},
      {"two nodes: the median is the slower one",
       {{"a", 500, 1000, kMs1152}, {"b", 500, 1000, kMs288}},
       0,
       "none"},
      {"under 500 ms", {{"a", 400, 1000, kMs480}, {"b", 300, 100, kMs52}, {"c", 300, 100, kMs52}}, 0, "none"},
      {"exactly twice the median",
       {{"a", 400, 1000, kMs1152}, {"b", 300, 100, kMs576}, {"c", 300, 100, kMs576}},
       0,
       "performance/perServer warning* server=\"a\" p95Ms=1152 medianP95Ms=576"},
      {"under twice the median",
       {{"a", 400, 1000, kMs1152}, {"b", 300, 100, kMs576}, {"c", 300, 100, kMs704}, {"d", 1, 100, kMs704}},
       0,
       "none"},
      {"candidate with 999 timed",
       {{"a", 400, 999, kMs1152}, {"b", 300, 100, kMs288}, {"c", 300, 100, kMs288}},
       0,
       "none"},
      {"nodes under 100 timed left out of the median",
       {{"a", 400, 1000, kMs1152}, {"b", 300, 100, kMs288}, {"c", 300, 99, kMs288}},
       0,
       "none"},
      {"the first of equal candidates",
       {{"a", 400, 1000, kMs1152},
        {"b", 300, 100, kMs288},
        {"c", 300, 100, kMs288},
        {"d", 300, 1000, kMs1152},
        {"e", 300, 100, kMs288}},
       0,
       "performance/perServer warning* server=\"a\" p95Ms=1152 medianP95Ms=288"},
  };
  for (const NodeCase& c : cases) {
    AdviceBuild b;
    // The valid lines are fixed at 1000, so 500 named lines means that half of them lack a node
    // name.
    SetNodes(b, c.nodes, 1000, c.namedLines);
    EXPECT_EQ(Describe(b.Run("performance.serverSlower")), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarv
