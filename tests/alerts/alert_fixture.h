/*
 * Turns short descriptions of traffic into the bytes of real summary files. Steady lists minutes,
 * SummarySpec joins them with a machine and a site, SummaryBytes spreads them over the day tables
 * of an Analysis, and AlertTest::Store files the result under the scratch store. Minutes are
 * counted from the Unix epoch in UTC, so tests place them relative to kNowMinute to match the
 * fixed clock.
 */
#pragma once

// Summaries made in memory minute by minute, a store in a scratch folder and
// a clock fixed at a known minute.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "alerts/alert_state.h"
#include "analysis/summary_file.h"
#include "core/civil.h"
#include "core/files.h"
#include "platform/clock.h"
#include "tests/support/test_support.h"
#include "tests/support/log_bytes.h"

namespace tarv::net::test {

// 2027-01-15 12:00:00 UTC.
inline constexpr uint32_t kToday = 20270115;
// Day 20833 since the epoch, so 1800014400 seconds, and kNowMinute is 30000240.
inline constexpr int64_t kNow = DaysFromDate(kToday) * 86400 + 12 * 3600;
inline constexpr int64_t kNowMinute = kNow / 60;

struct MinuteTraffic {
  int64_t minute;  // absolute
  // Includes the errors5xx ones; a larger errors5xx would wrap the unsigned subtraction in
  // SummaryBytes.
  uint32_t requests;
  uint32_t errors5xx = 0;
  uint64_t latencyMs = 10;
};

struct SummarySpec {
  SummarySpec(std::string machine, std::string site, std::vector<MinuteTraffic> traffic,
              uint64_t attackRequests = 0, uint64_t cardRequests = 0,
              std::vector<std::array<int64_t, 3>> rejections = {})
      : machine(std::move(machine)),
        site(std::move(site)),
        traffic(std::move(traffic)),
        attackRequests(attackRequests),
        cardRequests(cardRequests),
        rejections(std::move(rejections)) {}
  std::string machine;
  std::string site;
  std::vector<MinuteTraffic> traffic;
  uint64_t attackRequests = 0;
  uint64_t cardRequests = 0;
  // (absolute minute, service unavailable, abandoned) of HTTP.sys.
  std::vector<std::array<int64_t, 3>> rejections;
};

// Finds the day or appends it, so days keep the order in which the traffic first names them.
inline DayStats& DayOf(Analysis& analysis, uint32_t date) {
  for (DayStats& day : analysis.days) {
    if (day.date == date) return day;
  }
  return analysis.days.emplace_back(date);
}

inline std::string SummaryBytes(const SummarySpec& spec) {
  Analysis analysis;
  analysis.attackRequests = spec.attackRequests;
  analysis.cardRequests = spec.cardRequests;
  for (const MinuteTraffic& t : spec.traffic) {
    // kNowMinute splits into day 20833, which is 20270115, and minute 720 of that day.
    const uint32_t date = CivilFromDays(t.minute / 1440);
    const size_t m = static_cast<size_t>(t.minute % 1440);
    DayStats& day = DayOf(analysis, date);
    // Six counters a minute, picked by the first digit of the status: at minute 720 slot 4322
    // takes the 2xx and slot 4325 the 5xx. Of 60 requests with 6 errors, 54 and 6 are added.
    day.statusMinutes[m * 6 + 2] += t.requests - t.errors5xx;
    day.statusMinutes[m * 6 + 5] += t.errors5xx;
    // Failed requests are in the latency count as well, with the one latency given for the minute.
    day.latencyMinutes[m][MinuteBucket(t.latencyMs)] += t.requests;
    analysis.lines += t.requests;
  }
  for (const auto& [minute, svc, ab] : spec.rejections) {
    const uint32_t date = CivilFromDays(minute / 1440);
    HttpErrDay* day = nullptr;
    for (HttpErrDay& d : analysis.httpErr.days) {
      if (d.date == date) day = &d;
    }
    if (day == nullptr) {
      day = &analysis.httpErr.days.emplace_back();
      day->date = date;
      // A new day has to get its zeroed table before the sums below index into it.
      day->counts.assign(kHttpErrDayCounts, 0);
    }
    day->counts[static_cast<size_t>(minute % 1440) * 7 + 0] += static_cast<uint32_t>(svc);
    day->counts[static_cast<size_t>(minute % 1440) * 7 + 1] += static_cast<uint32_t>(ab);
    // A summary's error-log days never count more than its error-log lines.
    analysis.httpErr.lines += static_cast<uint64_t>(svc + ab);
  }
  ScanStats stats;
  SummaryHeader header;
  header.machine = spec.machine;
  header.site = spec.site;
  header.fileName = "u_ex.log";
  header.madeAt = kNow;
  std::string bytes;
  EXPECT_TRUE(WriteSummary(analysis, tarv::test::WithLogBytes(stats), header, bytes));
  return bytes;
}

// `count` minutes of steady traffic ending at `last`.
inline std::vector<MinuteTraffic> Steady(int64_t last, int count, uint32_t requests, uint32_t errors = 0,
                                         uint64_t latencyMs = 10) {
  std::vector<MinuteTraffic> out;
  // Both ends count: last 100 and count 3 give 98, 99 and 100; a count of 0 gives none.
  for (int64_t m = last - count + 1; m <= last; ++m) out.push_back({m, requests, errors, latencyMs});
  return out;
}

class AlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("TARV_PLATFORM_ROOT", dir_.File("root"));
    platform::SetClockForTesting(kNow * 1000);
    store_ = dir_.File("cluster");
    ASSERT_TRUE(CreateDirectories(store_));
  }
  // Clock and alert settings belong to the process, so a test that left them set would change the
  // next one.
  void TearDown() override {
    platform::ResetClock();
    ConfigureAlerts({}, "");
  }
  // Writes the summary under the store as the ingest route does, dated now.
  std::string Store(const SummarySpec& spec, const std::string& name = "u_ex.tarvsum") {
    // The same machine, site and name overwrite the earlier file; pass another name to keep two.
    const std::string path = store_ + "/" + spec.machine + "/" + spec.site + "/" + name;
    tarv::test::WriteFile(path, SummaryBytes(spec));
    EXPECT_TRUE(SetFileModifiedUnix(path, kNow - 60));
    return path;
  }

  tarv::test::TempDir dir_;
  tarv::test::ScopedEnv env_;
  std::string store_;
};

}  // namespace tarv::net::test
