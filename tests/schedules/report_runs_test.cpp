/*
 * Tests how due report schedules are run, which files the runs write and prune, and what the state
 * file and the status say afterwards. The fixture points TARV_REPORTS into a temporary folder,
 * removes the state file and freezes the platform clock at 10:00 UTC on 2026-09-17, a Thursday. A
 * typical test saves a list, moves the clock and calls Pass(), which runs RunDueReports and
 * returns what it printed. The state file links one pass to the next with last run times, failures
 * and names still waiting for a first run. A pass that meets a new schedule only records it, so a
 * test that expects a run makes such a pass first or writes the state itself.
 */
#include "schedules/report_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/registry.h"
#include "core/civil.h"
#include "core/files.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "report/service/report_page.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

// 2026-09-17 in days since 1970.
constexpr int64_t kSeptember17 = DaysFromCivil(2026, 9, 17);

// Counts from midnight UTC on the 17th, in seconds since 1970. Day(1, 6 * 3600) is 06:00 on the
// 18th, and Day(-10) is midnight on the 7th.
int64_t Day(int64_t daysAfter17, int64_t seconds = 0) {
  return (kSeptember17 + daysAfter17) * 86400 + seconds;
}

// A state of run times alone.
ReportState RunTimes(std::map<std::string, int64_t> lastRun) {
  // failed and waiting stay empty, so the schedules named here count as having run at the given
  // times, not as newly added.
  ReportState state;
  state.lastRun = std::move(lastRun);
  return state;
}

class ReportRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("TARV_REPORTS", folder_.File("reports.json"));
    // Several tests count state entries or expect a first pass to record, so they have to start
    // without a state file.
    platform::RemoveFile(ReportsStatePath());
    // The clock takes milliseconds while these tests count in seconds. 10:00 is past the default
    // time of 06:00, so a daily schedule recorded now is next due on the 18th.
    platform::SetClockForTesting(Day(0, 10 * 3600) * 1000);
  }
  // The frozen clock is not a member and would outlive the fixture, so tests that follow would
  // still see the 17th.
  void TearDown() override { platform::ResetClock(); }

  ReportSchedule LocalSchedule(std::string name, std::string format = "json") {
    ReportSchedule s;
    s.name = std::move(name);
    s.paths = {test::TestData("logs/w3c")};
    // An empty period gives a window without ends, so the test logs are counted whatever dates
    // their lines carry.
    s.period = "";
    s.format = std::move(format);
    s.out = out_;
    return s;
  }

  void SetClock(int64_t seconds) { platform::SetClockForTesting(seconds * 1000); }

  // Sorted, because a directory listing promises no order. Folders are listed along with files,
  // and a failed listing is not told apart from an empty folder.
  std::vector<std::string> OutNames() const {
    std::vector<platform::DirEntry> entries;
    platform::ListDirectory(out_, entries);
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs one pass and gives what it printed.
  std::string Pass() {
    // Runs and errors are announced on stderr. An empty result means nothing was announced, though
    // the pass may still have recorded a new schedule.
    testing::internal::CaptureStderr();
    RunDueReports();
    return testing::internal::GetCapturedStderr();
  }

  // ASSERT_TRUE returns from this helper only: a failed save fails the test, but the calling test
  // goes on.
  void Save(const std::vector<ReportSchedule>& list) {
    std::string error;
    ASSERT_TRUE(SaveReports(list, error)) << error;
  }

  // The order of these members matters: out_ takes its path from folder_, and env_ is destroyed
  // before the folder its variable points into.
  test::TempDir folder_;
  std::string out_ = folder_.File("out");
  test::ScopedEnv env_;
};

// Calls RunReport directly, with no saved list and no pass, so that due times and state play no
// part.
TEST_F(ReportRunsTest, EveryFormatIsWrittenUnderItsNameAndReadsBack) {
  ASSERT_TRUE(platform::MakeDirectory(out_));
  std::string json;
  for (const char* format : {"json", "html", "text", "csv"}) {
    ReportSchedule s = LocalSchedule("daily", format);
    std::string path, error;
    ASSERT_TRUE(RunReport(s, path, error)) << format << ": " << error;
    // No time is passed to RunReport, so the date in the name has to come from the platform clock.
    EXPECT_EQ(path, out_ + "/" + ReportOutputName(s, Day(0, 10 * 3600)));
    const std::string text = test::ReadFile(path);
    if (std::string(format) == "json") {
      json = text;
      JsonValue report;
      ASSERT_TRUE(ParseJson(text, report, error, false)) << error;
      const JsonValue* summary = report.Find("summary");
      ASSERT_NE(summary, nullptr);
      // A count above zero shows that the logs were found and that the empty period let their
      // lines through.
      EXPECT_GT(JsonNumberValue(*summary->Find("requests"), 0), 0);
    } else if (std::string(format) == "html") {
      // The page carries its own data: the marker must be gone from the finished text and the
      // report's JSON must be in it.
      EXPECT_EQ(text.find(kReportMarker), std::string::npos);
      EXPECT_NE(text.find("\"summary\""), std::string::npos);
    } else if (std::string(format) == "csv") {
      // No table is set here, so csv has to settle on one by itself. Its lines end with CR LF.
      EXPECT_NE(text.find("\r\n"), std::string::npos);
      EXPECT_NE(text.find("code"), std::string::npos);
    } else {
      EXPECT_GT(text.size(), 100u);
    }
  }
  // The extension follows the format, with txt for text, so four runs on one day leave four files
  // side by side.
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"daily-20260917.csv", "daily-20260917.html",
                                                  "daily-20260917.json", "daily-20260917.txt"}));
  // A second run of the day replaces that day's file.
  test::WriteFile(out_ + "/daily-20260917.json", "old");
  ReportSchedule again = LocalSchedule("daily");
  std::string path, error;
  ASSERT_TRUE(RunReport(again, path, error));
  // The first 40 bytes are enough to show that "old" is gone, without asking two runs to give the
  // same text throughout.
  EXPECT_EQ(test::ReadFile(path).substr(0, 40), json.substr(0, 40));
}

TEST_F(ReportRunsTest, ARunThatCannotBeMadeSaysWhyAndWritesNothing) {
  struct Case {
    void (*change)(ReportSchedule&);
    // Empty where the wording is left open, as for the unknown table; the message itself must
    // still be there.
    std::string error;
  };
  const Case cases[] = {
      {[](ReportSchedule& s) { s.paths.clear(), s.site = "shop"; },
       "this server does not collect a site called shop"},
      {[](ReportSchedule& s) { s.paths.clear(); }, "no paths"},
      {[](ReportSchedule& s) { s.format = "csv", s.table = "nothing.here"; }, ""},
  };
  for (const Case& c : cases) {
    ReportSchedule s = LocalSchedule("broken");
    c.change(s);
    // Filled beforehand to show that a failed run leaves path alone. A caller can use path only
    // after RunReport returned true.
    std::string path = "untouched", error;
    EXPECT_FALSE(RunReport(s, path, error));
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(path, "untouched");
  }
  ReportSchedule missing = LocalSchedule("missing");
  // A log folder that does not exist is a failure, not a report about zero lines.
  missing.paths = {folder_.File("no-such-folder")};
  std::string path, error;
  EXPECT_FALSE(RunReport(missing, path, error));
  EXPECT_FALSE(error.empty());
  // Covers all four failed runs above: none may leave a file behind, not even a partial one.
  EXPECT_TRUE(OutNames().empty());
}

TEST_F(ReportRunsTest, PruningDeletesOnlyTheOldestOwnOutputs) {
  ASSERT_TRUE(platform::MakeDirectory(out_));
  const char* files[] = {
      "daily-20260915.html",     "daily-20260916.csv", "daily-20260917.html", "daily-web-20260901.html",
      "daily-web-20260902.json", "daily-notes.txt",    "daily-2026091.html",  "daily-20260910.html.bak",
      "weekly-20260101.txt",     "report.html"};
  for (const char* name : files) test::WriteFile(out_ + "/" + name, "x");
  // A folder named like an output, with the earliest date of all. It must stay, since pruning
  // deletes files only.
  ASSERT_TRUE(platform::MakeDirectory(out_ + "/daily-20260101.html"));
  ReportSchedule s = LocalSchedule("daily");
  s.keep = 2;
  // Three files are outputs of daily: the 15th, 16th and 17th. Keep 2 deletes the 15th alone, and
  // html and csv count together. The others stay because daily-web and weekly are other names,
  // 2026091 has only seven digits, and notes.txt and .bak do not fit the pattern.
  PruneReportOutputs(s, out_);
  std::vector<std::string> expected = {
      "daily-20260101.html", "daily-20260910.html.bak", "daily-2026091.html",      "daily-20260916.csv",
      "daily-20260917.html", "daily-notes.txt",         "daily-web-20260901.html", "daily-web-20260902.json",
      "report.html",         "weekly-20260101.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(OutNames(), expected);
  // A run prunes after it writes: keep 1 leaves only today's file.
  s.keep = 1;
  std::string path, error;
  ASSERT_TRUE(RunReport(s, path, error)) << error;
  // The new json file shares its date with the html file already there. Keep counts files and not
  // dates, so of the two only the one just written stays.
  expected.erase(std::find(expected.begin(), expected.end(), "daily-20260916.csv"));
  expected.erase(std::find(expected.begin(), expected.end(), "daily-20260917.html"));
  expected.push_back("daily-20260917.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(OutNames(), expected);
}

TEST_F(ReportRunsTest, OutputNamesUseTheSafeNameAndTheRunDate) {
  struct Case {
    const char* every;
    int64_t now;
    const char* name;
  };
  // Daily and weekly names carry the date alone, while shorter schedules add the hour and minute,
  // or a later run that day would replace the earlier file. Seconds are dropped: 07:00:59 gives
  // 0700.
  const Case cases[] = {
      {"day", Day(0, 86399), "daily-20260917.txt"},
      {"week", Day(0, 86399), "daily-20260917.txt"},
      {"hour", Day(0, 7 * 3600 + 59), "daily-20260917-0700.txt"},
      {"15m", Day(0, 23 * 3600 + 45 * 60), "daily-20260917-2345.txt"},
  };
  for (const Case& c : cases) {
    // The dot and the space at the end of the name do not reach the file name.
    ReportSchedule s = LocalSchedule("daily. ", "text");
    s.every = c.every;
    EXPECT_EQ(ReportOutputName(s, c.now), c.name) << c.every;
  }
  const ReportSchedule s = LocalSchedule("daily. ", "text");
  // Recognition is wider than naming. This daily text schedule also claims csv files and names
  // with a time, so outputs from an earlier format or interval still count as its own.
  for (const char* name : {"daily-20260917.txt", "daily-20260917.csv", "daily-20260917-0700.html"})
    EXPECT_TRUE(IsReportOutputName(s, name)) << name;
  // Refused in turn: a further suffix, another schedule's name, a time of two digits, a time with
  // a letter in it and a missing extension.
  for (const char* name : {"daily-20260917.txt.tmp", "daily-web-20260917.txt", "daily-20260917-07.txt",
                           "daily-20260917-07x0.txt", "daily-20260917-0700"})
    EXPECT_FALSE(IsReportOutputName(s, name)) << name;
  // Nothing is left of a name made of dots alone, so an underscore takes its place before the
  // date.
  ReportSchedule dots = LocalSchedule("..", "text");
  EXPECT_EQ(ReportOutputName(dots, Day(1)), "_-20260918.txt");
}

TEST_F(ReportRunsTest, APassRecordsANewScheduleAndRunsItOnlyWhenDue) {
  EXPECT_EQ(Pass(), "");  // no schedules file: nothing at all
  platform::FileInfo info;
  // Without schedules a pass does not even create the state file.
  EXPECT_FALSE(platform::GetFileInfo(ReportsStatePath(), info));

  ReportSchedule daily = LocalSchedule("daily");
  daily.period = "";
  Save({daily});
  // Added at 10:00: recorded, not run.
  EXPECT_EQ(Pass(), "");
  // The time of the first pass is stored as if it were a run, so that the next due time has
  // something to count from. waiting marks that no run stands behind it.
  ReportState state = LoadReportState();
  ASSERT_EQ(state.lastRun.size(), 1u);
  EXPECT_EQ(state.lastRun["daily"], Day(0, 10 * 3600));
  EXPECT_EQ(state.waiting, std::set<std::string>{"daily"});
  EXPECT_TRUE(OutNames().empty());

  struct Step {
    int64_t now;
    bool runs;
  };
  // The run at noon on the 22nd puts the next one at 06:00 on the 23rd, so 05:00 that day is too
  // early. The pass with the clock back on the 20th must not change the stored time, or the last
  // step would start from the wrong day.
  const Step steps[] = {
      {Day(1, 6 * 3600 - 1), false},                      // not yet
      {Day(1, 6 * 3600), true},                           // at 06:00 the next day
      {Day(1, 7 * 3600), false},                          // once a day
      {Day(5, 12 * 3600), true},                          // three missed days give one run
      {Day(6, 5 * 3600), false},     {Day(3, 0), false},  // the clock went back: nothing runs, nothing breaks
      {Day(6, 6 * 3600), true},
  };
  for (const Step& step : steps) {
    SetClock(step.now);
    const std::string printed = Pass();
    if (step.runs) {
      // A late run is named after the moment it runs, not after the time it was due: the one on
      // the 22nd leaves no files for the 19th to the 21st.
      const std::string file = out_ + "/" + ReportOutputName(daily, step.now);
      EXPECT_EQ(printed, "Tarv: report daily written to " + file + "\n") << FormatUtcIso(step.now);
      EXPECT_EQ(LoadReportState().lastRun["daily"], step.now);
      // The first run takes the name out of waiting, and from then on lastRun is the time of a
      // real run.
      EXPECT_TRUE(LoadReportState().waiting.empty());
    } else {
      EXPECT_EQ(printed, "") << FormatUtcIso(step.now);
    }
  }
  EXPECT_EQ(OutNames(),
            (std::vector<std::string>{"daily-20260918.json", "daily-20260922.json", "daily-20260923.json"}));
}

// The status says a new schedule has not run yet, and why a run wrote no
// file until a later run writes one.
TEST_F(ReportRunsTest, AFailedRunIsReportedOnceKeptForTheStatusAndWaitsForItsNextTime) {
  ReportSchedule hourly = LocalSchedule("hourly");
  hourly.every = "hour";
  // The list can be saved although this folder does not exist. The missing folder shows only when
  // the report runs.
  hourly.paths = {folder_.File("gone")};
  Save({hourly});
  EXPECT_EQ(Pass(), "");
  // An absent member comes back as an empty string here, so the checks below do not tell absent
  // from empty.
  auto shown = [](const char* member) {
    JsonValue status;
    std::string error;
    EXPECT_TRUE(ParseJson(ReportsStatusJson(), status, error, false)) << error;
    return JsonValue::StringOr(status.Find("reports")->items.at(0).Find(member));
  };
  // The state already holds 10:00 for this name, but while it is waiting that time is not shown as
  // a run.
  EXPECT_EQ(shown("lastRun"), "");
  EXPECT_EQ(shown("lastError"), "");
  SetClock(Day(0, 11 * 3600 + 5));
  const std::string printed = Pass();
  ASSERT_EQ(printed.rfind("Tarv: report hourly failed: ", 0), 0u) << printed;
  // A failed run uses up its turn. lastRun moved to 11:00:05, so the next try comes at 12:00 and
  // not with the next pass.
  EXPECT_EQ(Pass(), "");
  EXPECT_EQ(LoadReportState().lastRun["hourly"], Day(0, 11 * 3600 + 5));
  EXPECT_EQ(shown("lastRun"), "2026-09-17T11:00:05Z");
  EXPECT_EQ("Tarv: report hourly failed: " + shown("lastError") + "\n", printed);

  // The name stays the same, so the state entry carries over and the mended schedule runs at 12:00
  // without being recorded as new.
  hourly.paths = {test::TestData("logs/w3c")};
  Save({hourly});
  SetClock(Day(0, 12 * 3600));
  EXPECT_EQ(Pass().rfind("Tarv: report hourly written to ", 0), 0u);
  EXPECT_EQ(shown("lastRun"), "2026-09-17T12:00:00Z");
  EXPECT_EQ(shown("lastError"), "");
}

// A run caught up after downtime before the day's time counts as that day's
// run: the schedule does not run again at its time the same day.
TEST_F(ReportRunsTest, ACatchUpBeforeTheDaysTimeCountsAsThatDaysRun) {
  struct Case {
    const char* every;
    const char* on;
    int64_t lastRun;  // two times ago
    int64_t day;      // the day of the catch-up, a day of the schedule
    int64_t next;     // the next day of the schedule
  };
  // The daily case last ran on the 17th, missed the 18th and catches up on the 19th. The weekly
  // case missed the 14th and catches up on the 21st. NextRunTime puts the run after 05:59 at 06:00
  // the same day, which is the second run ruled out here.
  const Case cases[] = {
      {"day", "", Day(0, 6 * 3600), 2, 3},
      {"week", "monday", Day(-10, 6 * 3600), 4, 11},  // 2026-09-07, 09-21 and 09-28 are Mondays
  };
  for (const Case& c : cases) {
    ReportSchedule s = LocalSchedule(c.every);
    s.every = c.every;
    s.on = c.on;
    Save({s});
    // Written directly and without waiting, so the first pass finds a schedule that is overdue,
    // not a new one to record.
    SaveReportState(RunTimes({{s.name, c.lastRun}}));
    const struct {
      int64_t now;
      bool runs;
    } steps[] = {
        {Day(c.day, 6 * 3600 - 60), true},  // back up at 05:59: caught up
        {Day(c.day, 6 * 3600), false},      // 06:00 the same day: done already
        {Day(c.day, 23 * 3600), false},
        {Day(c.next, 6 * 3600), true},
    };
    for (const auto& step : steps) {
      SetClock(step.now);
      EXPECT_EQ(Pass().empty(), !step.runs) << c.every << " " << FormatUtcIso(step.now);
    }
  }
}

// Each run of a schedule within a day keeps its own file, and keep counts
// runs: the hourly runs of a day with keep 5 leave the last five hours.
TEST_F(ReportRunsTest, AnHourlyScheduleKeepsOneFilePerRun) {
  ReportSchedule hourly = LocalSchedule("hourly");
  hourly.every = "hour";
  hourly.keep = 5;
  Save({hourly});
  // Recorded at midnight, the schedule is due from 01:00 on. The pass at 06:00 makes one run for
  // all the hours missed.
  SetClock(Day(0, 0));
  Pass();
  for (int hour = 6; hour <= 7; ++hour) {
    SetClock(Day(0, hour * 3600));
    Pass();
  }
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"hourly-20260917-0600.json", "hourly-20260917-0700.json"}));
  // By 23:00 there have been 18 runs, from 06:00 on. Keep 5 leaves 19:00 to 23:00.
  for (int hour = 8; hour <= 23; ++hour) {
    SetClock(Day(0, hour * 3600));
    Pass();
  }
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"hourly-20260917-1900.json", "hourly-20260917-2000.json",
                                                  "hourly-20260917-2100.json", "hourly-20260917-2200.json",
                                                  "hourly-20260917-2300.json"}));
}

TEST_F(ReportRunsTest, ABrokenSchedulesFileIsPrintedOncePerDistinctError) {
  test::WriteFile(folder_.File("reports.json"), "{broken");
  const std::string first = Pass();
  // rfind with position 0 looks at the start only, so this checks the prefix and leaves the
  // parser's wording open.
  EXPECT_EQ(first.rfind("Tarv: " + folder_.File("reports.json") + ": ", 0), 0u) << first;
  EXPECT_EQ(Pass(), "");
  // Valid JSON of the wrong shape gives another message than the syntax error, so it is printed
  // although the file was already broken.
  test::WriteFile(folder_.File("reports.json"), "{\"reports\": 1}");
  EXPECT_NE(Pass(), "");
  // Repaired: the schedule is only recorded, not run at once.
  Save({LocalSchedule("daily")});
  EXPECT_EQ(Pass(), "");
  // The passes over the broken file recorded nothing, so daily is the only entry.
  EXPECT_EQ(LoadReportState().lastRun.size(), 1u);
}

TEST_F(ReportRunsTest, TheStateFileKeepsEveryNameAndReadsBadShapesAsEmpty) {
  // The state does not judge its entries: a negative time, a name outside ASCII and names without
  // a schedule are all kept.
  ReportState state = RunTimes({{"b", 5}, {"a", -7}, {"\xc3\xa9", 1789624800}});
  SaveReportState(state);
  // Names come out in sorted order and UTF-8 is not escaped. failed and waiting are left out while
  // they are empty.
  EXPECT_EQ(test::ReadFile(ReportsStatePath()),
            "{\n  \"lastRun\": {\n    \"a\": -7,\n    \"b\": 5,\n    \"\xc3\xa9\": 1789624800\n  }\n}");
  EXPECT_EQ(LoadReportState(), state);
  state.failed = {{"b", "no paths"}};
  state.waiting = {"a"};
  SaveReportState(state);
  EXPECT_EQ(LoadReportState(), state);
  struct Case {
    const char* text;
    size_t entries;
  };
  const Case cases[] = {
      {"", 0}, {"[]", 0}, {"{\"lastRun\": []}", 0}, {"{\"lastRun\": {\"x\": \"7\", \"y\": 2.9}}", 2}};
  for (const Case& c : cases) {
    test::WriteFile(ReportsStatePath(), c.text);
    EXPECT_EQ(LoadReportState().lastRun.size(), c.entries) << c.text;
  }
  // The last case is still on disk. A text in place of a number keeps the name with time 0, and
  // 2.9 is cut to 2.
  EXPECT_EQ(LoadReportState().lastRun["x"], 0);
  EXPECT_EQ(LoadReportState().lastRun["y"], 2);
  // Unlike lastRun, failed and waiting drop an entry of the wrong kind altogether: x and the 1 are
  // gone.
  test::WriteFile(ReportsStatePath(), R"({"failed": {"x": 7, "y": "why"}, "waiting": ["z", 1], "lastRun": {}})");
  EXPECT_EQ(LoadReportState().failed, (std::map<std::string, std::string>{{"y", "why"}}));
  EXPECT_EQ(LoadReportState().waiting, std::set<std::string>{"z"});
}

TEST_F(ReportRunsTest, TheStatusShowsEachScheduleWithItsRuns) {
  ReportSchedule weekly = LocalSchedule("weekly");
  weekly.every = "week";
  weekly.on = "monday";
  weekly.paths.push_back("/second");
  ReportSchedule hourly = LocalSchedule("hourly");
  hourly.every = "hour";
  hourly.out = "";
  hourly.format = "csv";
  hourly.table = "errors.statusCodes";
  Save({weekly, hourly});
  // Only hourly gets an entry, so weekly shows how a schedule unknown to the state looks.
  SaveReportState(RunTimes({{"hourly", Day(0, 3600)}}));
  JsonValue status;
  std::string error;
  ASSERT_TRUE(ParseJson(ReportsStatusJson(), status, error, false)) << error;
  EXPECT_EQ(JsonValue::StringOr(status.Find("file")), folder_.File("reports.json"));
  EXPECT_EQ(status.Find("error"), nullptr);
  const JsonValue& reports = *status.Find("reports");
  ASSERT_EQ(reports.items.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& member : reports.items[0].members) keys.push_back(member.key);
  // Members without a value are left out, here site, table, lastRun and lastError. paths appears
  // beside path because there are two of them.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "paths", "every", "on", "at", "period", "format",
                                            "keep", "out", "nextRun"}));
  EXPECT_EQ(JsonValue::StringOr(reports.items[0].Find("path")), test::TestData("logs/w3c"));
  // A list saved back from what it shows keeps every path and the table.
  const JsonValue& paths = *reports.items[0].Find("paths");
  ASSERT_EQ(paths.items.size(), 2u);
  EXPECT_EQ(paths.items[1].text, "/second");
  EXPECT_EQ(reports.items[0].Find("table"), nullptr);
  EXPECT_EQ(JsonValue::StringOr(reports.items[1].Find("table")), "errors.statusCodes");
  EXPECT_EQ(reports.items[1].Find("paths"), nullptr);
  // Without a state entry the next run counts from now (Thursday 10:00).
  EXPECT_EQ(JsonValue::StringOr(reports.items[0].Find("nextRun")), "2026-09-21T06:00:00Z");
  EXPECT_EQ(JsonValue::StringOr(reports.items[1].Find("lastRun")), "2026-09-17T01:00:00Z");
  // 02:00 is already past at 10:00. The status gives the time the run was due, which the next pass
  // would catch up on.
  EXPECT_EQ(JsonValue::StringOr(reports.items[1].Find("nextRun")), "2026-09-17T02:00:00Z");
  // An unset out is shown as the folder the reports really go to.
  EXPECT_EQ(JsonValue::StringOr(reports.items[1].Find("out")), DataFolder("reports"));
  // Shown, the default folder is marked as one, so that a list saved back leaves it unset.
  const JsonValue* outDefault = reports.items[1].Find("outDefault");
  EXPECT_TRUE(outDefault != nullptr && outDefault->kind == JsonKind::Bool && outDefault->boolean);
  EXPECT_EQ(reports.items[0].Find("outDefault"), nullptr);
  EXPECT_EQ(reports.items[1].Find("at"), nullptr);

  test::WriteFile(folder_.File("reports.json"),
                  R"({"reports":[{"name":"ok","site":"s"},{"name":"bad","site":"s","keep":0}]})");
  ASSERT_TRUE(ParseJson(ReportsStatusJson(), status, error, false)) << error;
  // A bad entry does not hide the good one before it: the error and the shortened list are shown
  // together.
  EXPECT_EQ(JsonValue::StringOr(status.Find("error")),
            folder_.File("reports.json") + ": bad: keep takes 1 to 3650");
  EXPECT_EQ(status.Find("reports")->items.size(), 1u);
}

}  // namespace
}  // namespace tarv::net
