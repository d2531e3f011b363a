// The traffic chapter: minute series, the week, peaks and concurrency, the
// spread over servers and sites, methods, ports, hosts and versions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/civil.h"
#include "report/chapters/chapters.h"
#include "report/chapters/traffic/traffic_parts.h"
#include "tests/report/chapters/chapter_fixture.h"

namespace tarv {
namespace {

using test::Member;
using test::Prepared;
using test::Records;
using test::RecordSpec;
using test::WriteAnalyses;

// Returns the chapter's analyses by value, written with the options p holds at the time of the
// call.
JsonValue Traffic(Prepared& p) { return WriteAnalyses(p.ctx, "traffic", WriteTrafficChapter); }

// Seconds 0 and 59 share minute 0, and 23:59:00 falls in the last minute, 23 * 60 + 59 = 1439, so
// both ends of the day are covered. February 1 has no lines and gets no entry.
TEST(TrafficOverTime, MinuteSeriesAndHourSumsPerDay) {
  Records r;
  r.Add({.date = 20260131, .time = 0, .status = 404});
  r.Add({.date = 20260131, .time = 59, .status = 500});
  r.Add({.date = 20260131, .time = 23 * 3600 + 59 * 60}, 3);
  r.Add({.date = 20260202, .time = 3600});
  Prepared p(r.Finished());
  // Copied because Find points into the temporary that Traffic returns; a kept pointer or
  // reference would dangle after this statement.
  const JsonValue overTime = *Traffic(p).Find("overTime");
  EXPECT_EQ(Member(overTime, "resolution"), R"("minute")");
  const std::vector<JsonValue>& days = overTime.Find("days")->items;
  ASSERT_EQ(days.size(), 2u);  // the days with lines
  const JsonValue& first = days[0];
  EXPECT_EQ(Member(first, "date"), R"("2026-01-31")");
  const std::vector<JsonValue>& requests = first.Find("requests")->items;
  ASSERT_EQ(requests.size(), 1440u);
  // Failed requests count here too: the 404 and the 500 make up this 2 and appear again in their
  // own error series.
  EXPECT_EQ(requests[0].text, "2");
  EXPECT_EQ(requests[1439].text, "3");
  EXPECT_EQ(first.Find("errors4xx")->items[0].text, "1");
  EXPECT_EQ(first.Find("errors5xx")->items[0].text, "1");
  // The error series has a value for every minute, zeros included, so one index means the same
  // minute in each series.
  EXPECT_EQ(first.Find("errors5xx")->items.size(), 1440u);
  EXPECT_EQ(Member(first, "requestsPerHour"), "[2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,3]");
  EXPECT_EQ(Member(days[1], "requestsPerHour"), "[0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]");
}

// Weekdays run from Monday as 0 to Sunday as 6. Day 0 is 1970-01-01, a Thursday, hence 3. Days
// before it need care, as % keeps the sign in C++: for day -4, (-4 + 3) % 7 is -1, while the
// expected result is 6.
TEST(TrafficWeekPattern, WeekdaysFromTheDayNumber) {
  struct Case {
    int64_t day;
    uint32_t weekday;
  };
  const Case cases[] = {{0, 3},
                        {-1, 2},
                        {-4, 6},
                        {-7, 3},
                        {DaysFromCivil(2026, 1, 4), 6},
                        {DaysFromCivil(2026, 1, 5), 0},
                        {DaysFromCivil(1900, 1, 1), 0}};
  for (const Case& c : cases) EXPECT_EQ(WeekdayOf(c.day), c.weekday) << c.day;
}

TEST(TrafficWeekPattern, SevenDaysNeededAndAveragesPerWeekdayHour) {
  Records six;
  // Adding the day to 20260100 gives a yyyymmdd date, which holds only while the day stays within
  // January.
  for (int day = 4; day <= 9; ++day) six.Add({.date = 20260100 + day});
  Prepared p(six.Finished());
  EXPECT_EQ(Member(Traffic(p), "weekPattern"),
            R"({"status":"skipped","reason":"needsDays","minDays":7,"haveDays":6})");

  // Sunday the 4th to Sunday the 11th without Monday: two Sundays, no Monday.
  Records seven;
  // The day of the month doubles as the number of requests, so each expected average tells which
  // dates went into it.
  for (int day : {4, 6, 7, 8, 9, 10, 11}) seven.Add({.date = 20260100 + day, .time = 10 * 3600}, day);
  Prepared q(seven.Finished());
  const JsonValue week = *Traffic(q).Find("weekPattern");
  EXPECT_EQ(Member(week, "weekdays"), R"(["mon","tue","wed","thu","fri","sat","sun"])");
  // Monday the 5th lies between the first and last date but has no lines, so it counts as no day
  // at all rather than as a day with zero requests.
  EXPECT_EQ(Member(week, "daysPerWeekday"), "[0,1,1,1,1,1,2]");
  const std::vector<JsonValue>& hours = week.Find("avgRequestsPerHour")->items;
  ASSERT_EQ(hours.size(), 7u);
  // Monday has no day to divide by; its row is still written, all zeros, so that the rows keep
  // lining up with "weekdays".
  EXPECT_EQ(JsonToText(hours[0]), "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]");
  EXPECT_EQ(hours[1].items[10].text, "6");
  EXPECT_EQ(hours[6].items[10].text, "7");  // (4 + 11) / 2, rounded down
}

// Every second used holds two requests, so each per-second peak is a tie and must go to the
// earliest. The minutes differ: seconds 7200 and 7201 fall together and give four, which moves the
// overall minute peak to the second day while the second peak stays on the first.
TEST(TrafficPeak, FirstSecondMinuteAndDayOfTheLargestCounts) {
  Records r;
  r.Add({.date = 20260131, .time = 100}, 2);
  r.Add({.date = 20260131, .time = 130}, 2);  // the same count later: the earlier second stays
  r.Add({.date = 20260201, .time = 7200}, 2);
  r.Add({.date = 20260201, .time = 7201}, 2);  // a later day as high: the earlier day stays
  Prepared p(r.Finished());
  // The average fits the time between the first and last line: 8 requests in about 1558 minutes
  // are 0.0051, rounded to 0.01. Over two whole days it would be 0.0028 and round to zero.
  EXPECT_EQ(Member(Traffic(p), "peak"),
            R"({"status":"ok","days":[)"
            R"({"date":"2026-01-31","peakPerSecond":2,"peakSecondAt":"2026-01-31T00:01:40Z",)"
            R"("peakPerMinute":2,"peakMinuteAt":"2026-01-31T00:01:00Z"},)"
            R"({"date":"2026-02-01","peakPerSecond":2,"peakSecondAt":"2026-02-01T02:00:00Z",)"
            R"("peakPerMinute":4,"peakMinuteAt":"2026-02-01T02:00:00Z"}],)"
            R"("peakPerSecond":2,"peakSecondAt":"2026-01-31T00:01:40Z","peakPerMinute":4,)"
            R"("peakMinuteAt":"2026-02-01T02:00:00Z","avgPerMinute":0.01})");
}

// The logged time is the end of a request, and its start is that time less the time taken, rounded
// down to a whole second: 9 - 2.5 is 6.5, so second 6. At second 8 the first three requests are
// all open, the one that took 0 ms included, which gives the maximum of 3.
TEST(TrafficConcurrency, OpenRequestsFromTheirTimeTaken) {
  Records r;
  r.Add({.date = 20260131, .time = 10, .timeTaken = 5000});  // open from second 5 through 10
  r.Add({.date = 20260131, .time = 8, .timeTaken = 0});
  r.Add({.date = 20260131, .time = 9, .timeTaken = 2500});  // from second 6
  // The start would be seven seconds before midnight. It is clipped to its own day, so the maximum
  // of 1 is reported at 00:00:00.
  r.Add({.date = 20260201, .time = 2, .timeTaken = 9000});  // clipped to second 0
  Prepared p(r.Finished());
  EXPECT_EQ(Member(Traffic(p), "concurrency"),
            R"({"status":"ok","method":"startFromTimeTaken","approximate":true,"days":[)"
            R"({"date":"2026-01-31","max":3,"at":"2026-01-31T00:00:08Z"},)"
            R"({"date":"2026-02-01","max":1,"at":"2026-02-01T00:00:00Z"}],)"
            R"("max":3,"at":"2026-01-31T00:00:08Z"})");

  // A record without a time taken differs from one with 0: here no line has the value and the
  // whole analysis is skipped.
  Records untimed;
  untimed.Add({});
  Prepared q(untimed.Finished());
  EXPECT_EQ(Member(Traffic(q), "concurrency"),
            R"({"status":"skipped","reason":"missingField","field":"time-taken"})");
}

TEST(TrafficRequests, MethodsPortsHostsAndVersions) {
  Records r;
  r.Add({.port = 443, .method = kMethodPost, .host = "b.example", .version = "HTTP/2"}, 2);
  r.Add({.port = 80, .method = kMethodGet, .host = "a.example", .version = "HTTP/1.1"}, 2);
  r.Add({.port = 8080, .method = kMethodGet, .host = "a.example", .version = "HTTP/1.1"});
  Prepared p(r.Finished());
  // A top of 1 shortens only the hosts, whose "distinct" still says 2. Ports and versions keep all
  // their items.
  p.options.top = 1;
  const JsonValue traffic = Traffic(p);
  EXPECT_EQ(Member(traffic, "methods"), R"({"status":"ok","requests":{"GET":3,"POST":2},"otherShare":0})");
  // Ports 80 and 443 tie at two requests. The lower number comes first although 443 was added
  // first, so the order does not depend on the log.
  EXPECT_EQ(
      Member(traffic, "ports"),
      R"({"status":"ok","items":[{"port":80,"requests":2,"share":0.4},{"port":443,"requests":2,"share":0.4},)"
      R"({"port":8080,"requests":1,"share":0.2}]})");
  EXPECT_EQ(Member(traffic, "hosts"),
            R"({"status":"ok","distinct":2,"items":[{"name":"a.example","requests":3,"share":0.6,)"
            R"("errors4xx":0,"errors5xx":0}]})");
  EXPECT_EQ(Member(traffic, "protocolVersion"),
            R"({"status":"ok","items":[{"version":"HTTP/1.1","requests":3,"share":0.6},)"
            R"({"version":"HTTP/2","requests":2,"share":0.4}]})");
  EXPECT_EQ(Member(traffic, "growthForecast"),
            R"({"status":"skipped","reason":"needsDays","minDays":21,"haveDays":1})");

  // A method outside the known ones, with no port, host or version, leaves nothing to list, and
  // methods is then reported as missing just like the other three.
  Records other;
  other.Add({.method = kMethodOther});
  Prepared q(other.Finished());
  const JsonValue skipped = Traffic(q);
  for (const char* id : {"methods", "ports", "hosts", "protocolVersion"}) {
    EXPECT_EQ(Member(skipped, std::string(id) + ".reason"), R"("missingField")") << id;
  }
}

// A line's server is its computer name or, failing that, its server address. Balance figures
// appear only in the case with several nodes.
TEST(TrafficPerNode, ServersSitesNotesAndBalance) {
  struct Case {
    const char* what;
    std::vector<RecordSpec> records;
    const char* expected;
  };
  const Case cases[] = {
      {"no server field",
       {RecordSpec{}},
       R"({"status":"skipped","reason":"missingField","field":"s-computername"})"},
      {"one named server",
       {RecordSpec{.computerName = "WEB01"}},
       R"({"status":"ok","serverName":"s-computername","serverCount":1,"servers":[)"
       R"({"name":"WEB01","requests":1,"share":1,"errors4xx":0,"errors5xx":0}]})"},
      {"two servers, one line without a name, and a site",
       {RecordSpec{.siteName = "W3SVC1", .computerName = "WEB01"}, RecordSpec{.computerName = "WEB01"},
        RecordSpec{.status = 500, .computerName = "WEB02"}, RecordSpec{.serverIp = "10.0.0.9"}},
       R"({"status":"ok","serverName":"s-computername","serverCount":3,"notes":["serverIdentityMixed"],)"
       R"("servers":[{"name":"WEB01","requests":2,"share":0.5,"errors4xx":0,"errors5xx":0},)"
       R"({"name":"10.0.0.9","requests":1,"share":0.25,"errors4xx":0,"errors5xx":0},)"
       R"({"name":"WEB02","requests":1,"share":0.25,"errors4xx":0,"errors5xx":1}],)"
       R"("sites":[{"name":"W3SVC1","requests":1,"share":0.25,"errors4xx":0,"errors5xx":0}],)"
       R"("balance":{"nodes":3,"evenShare":0.3333,"maxShare":0.5,"minShare":0.25}})"},
      {"server addresses of one machine",
       {RecordSpec{.serverIp = "10.0.0.1"}, RecordSpec{.serverIp = "10.0.0.2"},
        RecordSpec{.serverIp = "10.0.0.2"}},
       R"({"status":"ok","serverName":"s-ip","serverCount":2,"nodeCount":1,"notes":["serverAddressesGrouped"],)"
       R"("servers":[{"name":"10.0.0.2","requests":2,"share":0.666667,"errors4xx":0,"errors5xx":0},)"
       R"({"name":"10.0.0.1","requests":1,"share":0.333333,"errors4xx":0,"errors5xx":0}]})"},
  };
  for (const Case& c : cases) {
    Records r;
    for (const RecordSpec& spec : c.records) r.Add(spec);
    Prepared p(r.Finished());
    EXPECT_EQ(Member(Traffic(p), "perNode"), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tarv
