// An HTTP.sys error log of real size over many days, read into a summary and
// back, whole and under windows.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "analysis/summary_file.h"
#include "analysis/window_cut.h"
#include "core/civil.h"
#include "logs/httperr/httperr.h"
#include "tests/analysis/summary_expect.h"
#include "tests/support/test_support.h"
#include "tests/support/log_bytes.h"

namespace tarv {
namespace {

constexpr int kDays = 20;
constexpr int kLinesPerDay = 12000;

// Some 30 MB: every reason category, queues, parse rejections from many
// clients and URLs, at every minute of 20 days from 2026-11-01.
std::string MakeErrorLog() {
  // These nine names cover all seven categories.
  static const char* const kReasons[] = {"QueueFull",          "AppOffline",        "Connection_Dropped",
                                         "Connection_Abandoned_By_ReqQueue", "BadRequest", "Timer_ConnectionIdle",
                                         "Timer_MinBytesPerSecond", "Hostname",    "Internal"};
  std::string log =
      "#Software: Microsoft HTTP API 2.0\n#Version: 1.0\n"
      "#Fields: date time c-ip c-port s-ip s-port cs-version cs-method cs-uri sc-status s-siteid s-reason "
      "s-queuename\n";
  log.reserve(size_t{32} << 20);
  char line[256];
  for (int day = 0; day < kDays; ++day) {
    for (int i = 0; i < kLinesPerDay; ++i) {
      // Spreads the lines evenly from 0 for the first to 86399 for the last, about 7.2 seconds
      // apart, so each minute of the day gets some eight lines.
      const int second = static_cast<int>((static_cast<int64_t>(i) * 86399) / (kLinesPerDay - 1));
      // The 9 is the length of kReasons and must follow it. As 7 and 9 share no factor, any nine
      // lines in a row take every reason once; the day shifts where the cycle starts.
      const char* reason = kReasons[(i * 7 + day) % 9];
      std::snprintf(line, sizeof line,
                    "2026-11-%02d %02d:%02d:%02d 10.%d.%d.%d %d 192.168.0.9 443 HTTP/1.1 GET /app/page%d?id=%d 503 1 "
                    "%s Pool%d\n",
                    day + 1, second / 3600, second / 60 % 60, second % 60, day % 5, i % 250, i % 199,
                    40000 + i % 20000, i % 900, i, reason, (i + day) % 6);
      log += line;
    }
  }
  return log;
}

// Takes a record through the stored bytes and back. A failed write or read is reported here but
// does not stop the caller, which then compares whatever was read.
Analysis ReadBack(const Analysis& written) {
  std::string bytes;
  EXPECT_TRUE(WriteSummary(written, test::WithLogBytes(), SummaryHeader(), bytes));
  Analysis back;
  ScanStats counters;
  SummaryHeader header;
  std::string error;
  EXPECT_TRUE(ReadSummary(bytes, back, counters, header, error)) << error;
  return back;
}

// The summary reads back to the log; cut to a window, it keeps in its days
// and counts less its cut lines what the log read under the window gives,
// and that reads back too.
TEST(HttpErrSummary, ALogOfManyDaysReadsBackWholeAndUnderWindows) {
  test::TempDir dir;
  const std::string path = dir.File("httperr1.log");
  test::WriteFile(path, MakeErrorLog());
  Analysis whole;
  std::string error;
  ASSERT_TRUE(ScanHttpErrFile(path, {}, whole.httpErr, error)) << error;
  ASSERT_EQ(whole.httpErr.lines, uint64_t{kDays} * kLinesPerDay);
  ASSERT_EQ(whole.httpErr.days.size(), static_cast<size_t>(kDays));
  const Analysis back = ReadBack(whole);
  test::ExpectSameHttpErr(whole.httpErr, back.httpErr);

  // Windows are in seconds with both ends inclusive, so a whole day ends at day5 + 86399. Each
  // case starts on a full minute and ends on second 59: the days hold counts per minute, so a cut
  // inside a minute could not match a scan under the same window.
  const int64_t day5 = DaysFromCivil(2026, 11, 5) * 86400;
  struct Case {
    const char* name;
    int64_t since, until;
  } cases[] = {
      {"one whole day", day5, day5 + 86399},
      {"across two midnights", day5 + 12 * 3600, day5 + 2 * 86400 + 6 * 3600 + 30 * 60 + 59},
      {"the last minute of a day", day5 - 60, day5 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpErrStats within;
    ASSERT_TRUE(ScanHttpErrFile(path, {c.since, c.until}, within, error)) << error;
    ASSERT_GT(within.lines, 0u);
    EXPECT_EQ(within.lines + within.outsideWindow, whole.httpErr.lines);

    // CutSeriesToWindow changes its argument, so each case starts from a fresh copy.
    Analysis cut = ReadBack(whole);
    CutSeriesToWindow(cut, c.since, c.until);
    const Analysis cutBack = ReadBack(cut);
    for (const Analysis* a : {static_cast<const Analysis*>(&cut), &cutBack}) {
      const HttpErrStats& errors = a->httpErr;
      // The cut leaves the totals whole and records what fell outside in cutByCategory; taking
      // that off must give the windowed scan's counts, per category and in all.
      uint64_t lines = errors.lines;
      for (int k = 0; k < kHttpErrCategoryCount; ++k) {
        EXPECT_EQ(errors.byCategory[k] - errors.cutByCategory[k], within.byCategory[k]) << k;
        lines -= errors.cutByCategory[k];
      }
      EXPECT_EQ(lines, within.lines);
      // Only the days are moved into otherwise empty records, so that the comparison ignores the
      // totals, which differ by the cut lines.
      HttpErrStats days;
      days.days = errors.days;
      HttpErrStats windowDays;
      windowDays.days = within.days;
      test::ExpectSameHttpErr(windowDays, days);
    }
    test::ExpectSameHttpErr(cut.httpErr, cutBack.httpErr);
  }
}

}  // namespace
}  // namespace tarv
