// The logging chapter: the period and its gaps, the clocks, fields and their
// layout changes, bad lines, the volume and the rollover of the files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/chapters/chapters.h"
#include "tests/report/chapters/chapter_fixture.h"

namespace tarv {
namespace {

using test::Member;
using test::Prepared;
using test::Records;
using test::RecordFields;
using test::WriteAnalyses;

// Runs the chapter's real writer over a prepared context and returns its JSON object, with one
// member for each analysis. Changes to p.ctx or p.input, such as extra gaps or clock skews, have
// to be made before this call, since the writer reads them while it runs.
JsonValue Logging(Prepared& p) { return WriteAnalyses(p.ctx, "logging", WriteLoggingChapter); }

// Places a record at a minute of its day, so At(719) is second 43140, which is 11:59:00. The date
// is one whole number with the digits YYYYMMDD.
RecordFields At(int minute, int32_t date = 20260131) { return RecordFields{.date = date, .time = minute * 60}; }

TEST(LoggingPeriodAndGaps, GapsOnlyAtTwoRequestsAMinuteAndFifteenSilentMinutes) {
  // Forty requests over minutes 0 to 19 make 2.0 a minute; one request in
  // between ends the first silence.
  struct Case {
    const char* what;
    // Minute of the single request. The silence before it runs from minute 1 to middle - 1, so 16
    // leaves 15 minutes and 15 leaves 14.
    int middle;
    // Requests at minute 0. With the one in the middle and those at minute 19, 19 + 1 + 20 = 40
    // over 20 minutes is 2.0, while 18 + 1 + 19 = 38 is 1.9.
    int first;
    int last;
    const char* expected;
  };
  const Case cases[] = {
      {"15 silent minutes at 2.0 a minute", 16, 19, 20,
       R"("avgPerMinute":2,"gapsChecked":true,"rule":{"minGapMinutes":15,"minAvgPerMinute":2},"gaps":1,)"
       R"("items":[{"from":"2026-01-31T00:01:00Z","to":"2026-01-31T00:15:00Z","minutes":15}]})"},
      {"14 silent minutes", 15, 19, 20,
       R"("avgPerMinute":2,"gapsChecked":true,"rule":{"minGapMinutes":15,"minAvgPerMinute":2},"gaps":0,)"
       R"("items":[]})"},
      {"1.9 a minute", 16, 18, 19,
       R"("avgPerMinute":1.9,"gapsChecked":false,"rule":{"minGapMinutes":15,"minAvgPerMinute":2},"gaps":0,)"
       R"("items":[]})"},
  };
  for (const Case& c : cases) {
    Records r;
    r.Add(At(0), c.first);
    r.Add(At(c.middle));
    r.Add(At(19), c.last);
    Prepared p(r.Finished());
    // The period ends with the last second of minute 19. A gap's "to" is its last silent minute,
    // not the request that ends it, so 00:01 to 00:15 counts as 15 minutes.
    EXPECT_EQ(Member(Logging(p), "periodAndGaps"),
              std::string(R"({"status":"ok","from":"2026-01-31T00:00:00Z","to":"2026-01-31T00:19:59Z",)") +
                  R"("hoursWithoutTraffic":0,)" + c.expected)
        << c.what;
  }
}

// A thousand requests over 1440 minutes are about 0.7 a minute, too few for gaps to be reported
// from the records. The 25 runs put into the context by hand are therefore the only ones, and the
// count stays 25 although the list is cut to 20.
TEST(LoggingPeriodAndGaps, TwentyLongestOfTwentyFiveInTimeOrderAmongEquals) {
  Records r;
  r.Add(At(0), 500);
  r.Add(At(1439), 500);
  Prepared p(r.Finished());
  // Lengths 15 to 19 repeating, 40 minutes apart.
  for (uint64_t i = 0; i < 25; ++i) p.ctx.gaps.push_back(MinuteRun{1 + 40 * i, 15 + 40 * i + i % 5, 0, 0, 0});
  // Copied out, because Logging returns a temporary and a pointer or reference into it would
  // dangle after this statement.
  const JsonValue period = *Logging(p).Find("periodAndGaps");
  EXPECT_EQ(Member(period, "gaps"), "25");
  const std::vector<JsonValue>& items = period.Find("items")->items;
  // Stops the test on a wrong size, as the checks below index into the list.
  ASSERT_EQ(items.size(), 20u);
  std::string lengths;
  for (const JsonValue& item : items) lengths += Member(item, "minutes") + " ";
  // Each length occurs five times, so the cut to 20 drops exactly the five runs of 15 minutes.
  EXPECT_EQ(lengths, "19 19 19 19 19 18 18 18 18 18 17 17 17 17 17 16 16 16 16 16 ");
  // The first run of 19 minutes is i = 4: from minute 1 + 160 = 161, or 02:41, to minute 15 + 160
  // + 4 = 179, or 02:59.
  EXPECT_EQ(JsonToText(items[0]),
            R"({"from":"2026-01-31T02:41:00Z","to":"2026-01-31T02:59:00Z","minutes":19})");
  // The next one is i = 9, which starts at minute 361, or 06:01; equal lengths stay in time order.
  EXPECT_EQ(Member(items[1], "from"), R"("2026-01-31T06:01:00Z")");
}

// At 400 days the whole span counts: 9600 hours less the two with a request is 9598. One day more
// and only the two days with traffic count, 48 - 2 = 46, and a note tells the reader why the
// number is so small.
TEST(LoggingPeriodAndGaps, SpansBeyondFourHundredDaysAreCompressed) {
  struct Case {
    int32_t lastDate;
    const char* hours;
    const char* notes;
  };
  // 2025-01-01 to 2026-02-04 is 400 days with both ends; a day more is 401.
  const Case cases[] = {{20260204, "9598", ""}, {20260205, "46", R"(["timelineCompressed"])"}};
  for (const Case& c : cases) {
    Records r;
    r.Add(At(0, 20250101));
    r.Add(At(23 * 60, c.lastDate));
    Prepared p(r.Finished());
    const JsonValue period = *Logging(p).Find("periodAndGaps");
    EXPECT_EQ(Member(period, "hoursWithoutTraffic"), c.hours);
    EXPECT_EQ(Member(period, "notes"), c.notes);
  }
}

// Lines out of order are counted from the records alone, so they are reported with or without
// skews. Only the comparison between servers needs the skews, and without them the analysis is
// partial rather than skipped.
TEST(LoggingClock, SkewsOfTheAgentsOrPartial) {
  struct Case {
    std::vector<ClockSkew> skews;
    const char* expected;
  };
  // The maximum is the skew furthest from zero with its sign kept: -7 wins over 5. Where 7 and -7
  // are equally far, 7 is reported.
  const Case cases[] = {
      {{},
       R"({"status":"partial","outOfOrderLines":2,"toleranceSeconds":60,)"
       R"("skewBetweenServers":{"status":"skipped","reason":"needsMultipleSources"}})"},
      {{{"WEB01", 5}, {"WEB02", -7}},
       R"({"status":"ok","outOfOrderLines":2,"toleranceSeconds":60,"skewBetweenServers":{"status":"ok",)"
       R"("measuredBy":"server","items":[{"machine":"WEB01","skewSeconds":5},{"machine":"WEB02","skewSeconds":-7}],)"
       R"("maxSkewSeconds":-7}})"},
      {{{"WEB01", 7}, {"WEB02", -7}, {"WEB03", 0}},
       R"({"status":"ok","outOfOrderLines":2,"toleranceSeconds":60,"skewBetweenServers":{"status":"ok",)"
       R"("measuredBy":"server","items":[{"machine":"WEB01","skewSeconds":7},{"machine":"WEB02","skewSeconds":-7},)"
       R"({"machine":"WEB03","skewSeconds":0}],"maxSkewSeconds":7}})"},
  };
  for (const Case& c : cases) {
    Records r;
    // The late lines lie 300 and 540 seconds behind the newest one before them, well over the
    // tolerance of 60.
    r.Add(At(10));
    r.Add(At(5));  // out of order
    r.Add(At(12));
    r.Add(At(3));  // out of order
    Prepared p(r.Finished());
    p.input.clockSkews = c.skews;
    EXPECT_EQ(Member(Logging(p), "clock"), c.expected);
    // A skipped part inside an analysis does not enter the chapter's list of skipped analyses, not
    // even in the case without skews.
    EXPECT_TRUE(test::SkippedList(p.ctx).empty());
  }
}

// Builds one header section as a scan would report it. The file index points into the source set's
// list of files, and the label is left empty where the file itself gives the name.
FieldsSection Section(std::vector<std::string> columns, uint64_t offset, uint32_t fileIndex,
                      std::string label = {}) {
  FieldsSection section;
  section.format = test::FormatOf(columns);
  section.offset = offset;
  section.fileIndex = fileIndex;
  section.label = std::move(label);
  return section;
}

// A section is listed only when its columns differ from those before it, so five sections give
// three items. The count of directives comes from the analysis and stays 5.
TEST(LoggingFields, MissingFieldsAndLayoutChangesWithTheirFiles) {
  SourceFile plain, entry;
  plain.path = "/logs/W3SVC1/u_ex260131.log";
  entry.path = "/logs/old.zip/2025/u_ex251231.log";
  entry.zipPath = "/logs/old.zip";
  entry.entryName = "2025/u_ex251231.log";
  SourceSet set{"/logs", {"/logs"}, true, {plain, entry}};
  ScanStats scan;
  const std::vector<std::string> first = {"date", "time", "c-ip", "sc-status", "time-taken"};
  const std::vector<std::string> second = {"date", "time", "c-ip", "sc-status", "time-taken", "cs-host"};
  // The section at 5000 repeats the layout of its file and is not listed. The one at 120 returns
  // to the first layout in the second file and is. Index 7 lies past the two files, so that
  // section has only its label to go by; it brings no new layout either.
  scan.sections = {Section(first, 100, 0), Section(first, 5000, 0), Section(second, 9000, 0),
                   Section(first, 120, 1), Section(first, 300, 7, "feed.log")};
  Records r;
  r.Add({});
  r.analysis.fieldsDirectives = 5;
  Prepared p(r.Finished(), &scan, &set);
  const JsonValue logging = Logging(p);
  // The cs-host column, which only the section at 9000 has, is in neither list of missing fields.
  // The raw string in the middle needs its own delimiter, because the text holds )" after
  // cs(User-Agent and would end early.
  EXPECT_EQ(Member(logging, "fields"),
            R"({"status":"ok","see":"inventory.fields","missingDefault":["s-ip","cs-method","cs-uri-stem",)"
            R"x("cs-uri-query","s-port","cs-username","cs(User-Agent)","cs(Referer)","sc-substatus",)x"
            R"("sc-win32-status"],"missingOptional":["s-sitename","s-computername","cs-version","sc-bytes",)"
            R"("cs-bytes","X-Forwarded-For"]})");
  // A plain file is named without its folder. A zip entry is named by the archive and the path
  // inside it, so that equal names in two archives stay apart.
  EXPECT_EQ(
      Member(logging, "schemaChanges"),
      R"({"status":"ok","fieldsDirectives":5,"items":[)"
      R"({"file":"u_ex260131.log","offsetBytes":100,"columns":["date","time","c-ip","sc-status","time-taken"]},)"
      R"({"file":"u_ex260131.log","offsetBytes":9000,"columns":["date","time","c-ip","sc-status","time-taken",)"
      R"("cs-host"]},)"
      R"({"file":"old.zip/2025/u_ex251231.log","offsetBytes":120,"columns":["date","time","c-ip","sc-status",)"
      R"("time-taken"]}]})");

  // One file: its sections name no file.
  SourceSet one{"/logs/a.log", {"/logs/a.log"}, false, {plain}};
  ScanStats single;
  single.sections = {Section(first, 100, 0)};
  Prepared q(r.analysis, &single, &one);
  EXPECT_EQ(Member(Logging(q), "schemaChanges.items"),
            R"([{"offsetBytes":100,"columns":["date","time","c-ip","sc-status","time-taken"]}])");
}

// Per-file summaries carry no labels of their own: a change is named by the
// log a summary records, not by the summary's file.
TEST(LoggingFields, LayoutChangesOfSummariesNameTheirLogs) {
  SourceSet set{"/store", {"/store"}, true, {}};
  for (const char* log : {"u_ex260130.log", "u_ex260131.log"}) {
    SourceFile summary;
    summary.path = std::string("/store/shop/") + log + ".tarvsum";
    summary.isSummary = 1;
    summary.readOk = 1;
    summary.fileName = log;
    set.files.push_back(summary);
  }
  ScanStats scan;
  // The two layouts differ, so each section is a change and both names have to appear.
  scan.sections = {Section({"date", "time", "c-ip"}, 0, 0), Section({"date", "time", "cs-host"}, 0, 1)};
  Records r;
  r.Add({});
  Prepared p(r.Finished(), &scan, &set);
  EXPECT_EQ(Member(Logging(p), "schemaChanges.items"),
            R"([{"file":"u_ex260130.log","offsetBytes":0,"columns":["date","time","c-ip"]},)"
            R"({"file":"u_ex260131.log","offsetBytes":0,"columns":["date","time","cs-host"]}])");
}

// Minutes 0 to 719 cover 720 of 1440, half a day, so daily values are doubled: 1000 bytes become
// 2000 and 5 lines become 10. The average line is 1000 / 5 = 200 bytes.
TEST(LoggingVolume, BytesAndLinesPerDayFromTheCoveredPart) {
  Records r;
  r.Add(At(0), 3);
  r.Add(At(719), 1);
  r.analysis.lines = 5;  // one bad line beside the four valid ones
  r.analysis.badLines = 1;
  ScanStats scan;
  scan.bytes = 1000;
  Prepared p(r.Finished(), &scan);
  const JsonValue logging = Logging(p);
  EXPECT_EQ(Member(logging, "volume"),
            R"({"status":"ok","coveredDays":0.5,"extrapolated":true,"bytesPerDay":2000,"linesPerDay":10,)"
            R"("avgLineBytes":200,"retention":{"status":"skipped","reason":"needsFolder"}})");
  // The share is taken of the lines read, bad ones included: 1 / 5 = 0.2.
  EXPECT_EQ(Member(logging, "badLines"),
            R"({"status":"partial","lines":1,"share":0.2,"notes":["positionsNotTracked"]})");

  scan.unpackedBytes = 3000;  // a compressed log: its text counts
  Prepared q(r.analysis, &scan);
  EXPECT_EQ(Member(Logging(q), "volume.bytesPerDay"), "6000");

  // Read under a window that left 10 lines out: the bytes are of all 15
  // lines, the days of the window's, so no size per day is either's.
  r.analysis.outsideWindow = 10;
  Prepared windowed(r.analysis, &scan);
  EXPECT_EQ(Member(Logging(windowed), "volume"),
            R"({"status":"ok","coveredDays":0.5,"extrapolated":true,"linesPerDay":10,)"
            R"("avgLineBytes":200,"retention":{"status":"skipped","reason":"needsFolder"}})");
}

// The two analyses that need a day series are skipped with a reason, but keep their place in the
// chapter, so a reader finds the same seven members in the same order.
TEST(LoggingWithoutTimeline, PeriodAndVolumeSkippedTheRestWritten) {
  Analysis a;
  a.lines = 3;  // requests counted, yet no day series
  Prepared p(a);
  const JsonValue logging = Logging(p);
  EXPECT_EQ(Member(logging, "periodAndGaps"), R"({"status":"skipped","reason":"noValidLines"})");
  EXPECT_EQ(Member(logging, "volume"), R"({"status":"skipped","reason":"noValidLines"})");
  EXPECT_EQ(test::SkippedList(p.ctx), "logging.periodAndGaps:noValidLines;logging.volume:noValidLines;");
  std::vector<std::string> ids;
  for (const JsonMember& member : logging.members) ids.push_back(member.key);
  EXPECT_EQ(ids, (std::vector<std::string>{"periodAndGaps", "clock", "fields", "schemaChanges", "badLines",
                                           "volume", "timezoneRollover"}));
}

// A daily file cut at local midnight holds parts of two UTC dates, which is the sign looked for.
// Three dates do not fit that picture, and a file rotated by logrotate says nothing about
// midnight, so both give false.
TEST(LoggingTimezoneRollover, TwoUtcDatesInADailyFile) {
  struct Case {
    std::vector<int32_t> dates;
    const char* fileName;
    const char* expected;
  };
  const Case cases[] = {
      {{20260131},
       "u_ex260131.log",
       R"("pattern":"u_exYYMMDD","rollover":"daily","encoding":"utf8","datesInFile":1,"localTimeRolloverLikely":false})"},
      {{20260131, 20260201},
       "u_ex260131.log",
       R"("pattern":"u_exYYMMDD","rollover":"daily","encoding":"utf8","datesInFile":2,"localTimeRolloverLikely":true})"},
      {{20260131, 20260201, 20260202},
       "access.log-20260131",
       R"("pattern":"name-YYYYMMDD","rollover":"daily","encoding":"unknown","datesInFile":3,)"
       R"("localTimeRolloverLikely":false})"},
      {{20260131, 20260201},
       "access.log.1",
       R"("pattern":"name.log.N","rollover":"logrotate","encoding":"unknown","datesInFile":2,)"
       R"("localTimeRolloverLikely":false})"},
  };
  for (const Case& c : cases) {
    Records r;
    // One request for each date is enough, as the dates are counted and not the requests.
    for (int32_t date : c.dates) r.Add(At(0, date));
    Prepared p(r.Finished(), nullptr, nullptr, c.fileName);
    EXPECT_EQ(Member(Logging(p), "timezoneRollover"),
              std::string(R"({"status":"ok","timestamps":"utc",)") + c.expected)
        << c.fileName;
  }
}

}  // namespace
}  // namespace tarv
