// The overview chapter: key numbers, the five questions, availability with
// its worst stretches, Apdex, and what the servers reported.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "report/advice/advice.h"
#include "report/chapters/chapters.h"
#include "tests/report/chapters/chapter_fixture.h"

namespace tarv {
namespace {

using test::Member;
using test::Prepared;
using test::Records;
using test::RecordFields;
using test::WriteAnalyses;

// Runs the overview chapter alone on the prepared context and returns its analyses as parsed JSON.
// Whatever a test changes in `p.ctx` or `p.input` has to be set before this call, and the skipped
// analyses can be read from `p.ctx` after it.
JsonValue Overview(Prepared& p) { return WriteAnalyses(p.ctx, "overview", WriteOverviewChapter); }

// Turns a minute of the day into the seconds that a record holds, so At(1, 500) is a 500 answer at
// 00:01:00.
RecordFields At(int minute, int status = 200) { return RecordFields{.time = minute * 60, .status = status}; }

// Which members appear depends on what was logged. Three of the five requests carry times, bytes
// and a client: 10, 20 and 30 ms average 20, the bytes add up to 3 * 100 and 3 * 7, and the two
// requests without a client add nothing to the client and session estimates. The error shares
// divide by all requests, so one server error in five is 0.2.
TEST(OverviewKeyNumbers, ClassesSharesTimesAndEstimates) {
  Records full;
  for (int i = 1; i <= 3; ++i) {
    full.Add({.status = 200,
              .timeTaken = 10 * i,
              .bytesSent = 100,
              .bytesReceived = 7,
              .clientIp = "10.0.0." + std::to_string(i),
              .userAgent = "curl/8"});
  }
  full.Add({.status = 650});  // beyond 599: a server error
  // A status below 100 belongs to no class and is counted under "other", a member that is left out
  // when there is no such status, as in the second report.
  full.Add({.status = 42});
  Prepared withAll(full.Finished());
  EXPECT_EQ(Member(Overview(withAll), "keyNumbers"),
            R"({"status":"ok","requests":5,"status":{"1xx":0,"2xx":3,"3xx":0,"4xx":0,"5xx":1,"other":1},)"
            R"("errorShare4xx":0,"errorShare5xx":0.2,"responseMs":{"p50":20,"p95":30,"p99":30,"avg":20},)"
            R"("uniqueClientsEstimate":3,"sessionsEstimate":3,"bytesOut":300,"bytesIn":21})");

  // Without times, bytes and user agents the members built on them are missing, not 0. The client
  // estimate is 1 because both requests come from one address.
  Records bare;
  bare.Add({.status = 699, .clientIp = "10.0.0.1"}, 2);
  Prepared withoutTimes(bare.Finished());
  EXPECT_EQ(Member(Overview(withoutTimes), "keyNumbers"),
            R"({"status":"ok","requests":2,"status":{"1xx":0,"2xx":0,"3xx":0,"4xx":0,"5xx":2},)"
            R"("errorShare4xx":0,"errorShare5xx":1,"uniqueClientsEstimate":1})");
}

// Sets the fields that the cases below vary. They expect severity 0 to read as "info", 1 as
// "warning" and 2 as "critical".
Advice MakeAdvice(uint32_t severity, const char* chapter, bool counts) {
  Advice advice;
  advice.severity = severity;
  advice.code = "x.y";
  advice.chapter = chapter;
  advice.countsAsSomethingWrong = counts;
  return advice;
}

// Advice that does not count changes neither `somethingWrong` nor the severity: in the second case
// the uncounted 2 leaves "info". `somethingWrong` needs counted advice of severity 1 or more.
// Security findings go by chapter and severity instead, counted or not, so the third case has one
// finding: the uncounted 2 is in, the counted 0 is out.
TEST(OverviewFiveQuestions, SeverityFromTheAdviceThatCounts) {
  struct Case {
    std::vector<Advice> advice;
    const char* expected;
  };
  const Case cases[] = {
      {{}, R"("somethingWrong":false,"severity":"none","securityFindings":0)"},
      {{MakeAdvice(0, "errors", true), MakeAdvice(2, "errors", false)},
       R"("somethingWrong":false,"severity":"info","securityFindings":0)"},
      {{MakeAdvice(1, "errors", true), MakeAdvice(2, "security", false), MakeAdvice(0, "security", true)},
       R"("somethingWrong":true,"severity":"warning","securityFindings":1)"},
      {{MakeAdvice(2, "security", true), MakeAdvice(1, "security", false)},
       R"("somethingWrong":true,"severity":"critical","securityFindings":2)"},
  };
  for (const Case& c : cases) {
    Records r;
    r.Add(At(1));
    Prepared p(r.Finished());
    // Replaces the context's advice after preparation, so the answer rests on the case alone. The
    // log holds a single 200 answer, which is why `where` is empty and `since` is null in each
    // case.
    p.ctx.advice = c.advice;
    EXPECT_EQ(Member(Overview(p), "fiveQuestions"),
              std::string(R"({"status":"partial",)") + c.expected +
                  R"(,"where":{},"since":null,"whatChanged":{"status":"skipped","reason":"needsTwoPeriods"},)"
                  R"("whoNotices":{"failedRequests":0}})");
    // The skips depend on the data, not on the advice, so they are the same for each case. They
    // are compared as one string, so a changed order fails just like a changed reason.
    EXPECT_EQ(
        test::SkippedList(p.ctx),
        "overview.apdex:missingField;overview.errorBudget:needsDays;overview.previousPeriod:needsTwoPeriods;"
        "overview.serverEvents:needsAgent;");
  }
}

TEST(OverviewFiveQuestions, WhereTheServerErrorsAreAndWhoNoticed) {
  Records twoNodes;
  twoNodes.Add({.status = 500, .stem = "/api/a", .clientIp = "10.0.0.1", .computerName = "WEB01"}, 3);
  twoNodes.Add({.status = 502, .stem = "/api/b", .clientIp = "10.0.0.2", .computerName = "WEB02"});
  twoNodes.Add({.status = 200, .stem = "/", .clientIp = "10.0.0.3", .computerName = "WEB02"}, 6);
  Prepared p(twoNodes.Finished());
  const JsonValue overview = Overview(p);
  EXPECT_EQ(Member(overview, "fiveQuestions.where"),
            R"({"server":"WEB01","serverShareOf5xx":0.75,"url":"/api/a","urlShareOf5xx":0.75})");
  EXPECT_EQ(Member(overview, "fiveQuestions.whoNotices"),
            R"({"failedRequests":4,"clientsWithServerErrors":2})");

  // With a single server there is nothing to tell apart, so the server and its share are left out
  // and the URL remains.
  Records oneNode;
  oneNode.Add({.status = 503, .stem = "/a", .computerName = "WEB01"});
  Prepared q(oneNode.Finished());
  EXPECT_EQ(Member(Overview(q), "fiveQuestions.where"), R"({"url":"/a","urlShareOf5xx":1})");
}

// A stretch that reaches the last minute of traffic wins even when it is short: 99 to 100 beats
// the ten minutes from 10 to 19. Otherwise the longest wins, and among equals the first, unless
// the last stretch of all is as long, as 50 to 54 is. Both ends belong to a stretch, so 20 to 24
// lasts 5 minutes.
TEST(OverviewFiveQuestions, SinceTheStretchStillGoingOnElseTheLongest) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> stretches;  // first and last minute
    const char* expected;
  };
  // Traffic ends at minute 100 of the day.
  const Case cases[] = {
      {"3, 5, 5, 2: the first of the longest",
       {{10, 12}, {20, 24}, {30, 34}, {40, 41}},
       R"("since":"2026-01-31T00:20:00Z","durationMinutes":5,"ongoing":false)"},
      {"the last reaches the end",
       {{10, 19}, {99, 100}},
       R"("since":"2026-01-31T01:39:00Z","durationMinutes":2,"ongoing":true)"},
      {"the last is as long as the longest",
       {{10, 12}, {20, 24}, {50, 54}},
       R"("since":"2026-01-31T00:50:00Z","durationMinutes":5,"ongoing":false)"},
      {"none", {}, R"("since":null)"},
  };
  for (const Case& c : cases) {
    Records r;
    r.Add(At(0));
    // This request fixes the end of the traffic at minute 100, which decides whether a stretch is
    // still going on.
    r.Add(At(100));
    Prepared p(r.Finished());
    // The stretches come from the case and not from the log, so any found during preparation are
    // dropped first.
    p.ctx.incidents.clear();
    for (const auto& [first, last] : c.stretches) p.ctx.incidents.push_back(MinuteRun{first, last, 1, 0, 0});
    const JsonValue overview = Overview(p);
    const std::string five = Member(overview, "fiveQuestions");
    // Cuts out the part from `since` up to `whatChanged`. The null case has no duration or ongoing
    // member, so one comparison of the whole span also proves that they are missing.
    const size_t from = five.find(R"("since")");
    const size_t to = five.find(R"(,"whatChanged")");
    EXPECT_EQ(five.substr(from, to - from), c.expected) << c.what;
  }
}

// Minutes 0, 1, 2, 4 and 9 have traffic and 1, 2 and 4 are bad, so availability is 2 / 5 = 0.4.
// Minute 4 shows that exactly five server errors are enough. The silent minute 3 is not active,
// yet it parts the bad minutes into two stretches.
TEST(OverviewAvailability, WorstStretchesLongestFirstWithTheirLines) {
  Records r;
  // Keeps the text of the log lines, which the check for " 503 " further down reads.
  r.analysis.keepLineText = 1;
  r.Add(At(0));
  r.Add(At(1, 500), 6);
  r.Add(At(2, 503), 5);
  r.Add(At(2), 1);
  r.Add(At(4, 500), 5);
  r.Add(At(9));
  Prepared p(r.Finished());
  // The share and number of long open URLs are set by hand, as this log has no times to derive
  // them from. They come out as `longOpenShare` and `longOpenUrls`, together with the note.
  p.ctx.timeHogShare = 0.25;
  p.ctx.timeHogCount = 2;
  // Copies the member out, because the report returned by Overview() is gone at the end of this
  // statement. The references taken below point into this copy.
  const JsonValue availability = *Overview(p).Find("availability");
  EXPECT_EQ(Member(availability, "rule"),
            R"({"min5xx":5,"max5xxShare":0.02,"maxP95Ms":2000,"minTimedRequests":20})");
  EXPECT_EQ(Member(availability, "activeMinutes"), "5");
  EXPECT_EQ(Member(availability, "badMinutes"), "3");
  EXPECT_EQ(Member(availability, "availability"), "0.4");
  EXPECT_EQ(Member(availability, "stretches"), "2");
  EXPECT_EQ(Member(availability, "notes"), R"(["longOpenRequestsLowerAvailability"])");
  EXPECT_EQ(Member(availability, "longOpenShare"), "0.25");
  EXPECT_EQ(Member(availability, "longOpenUrls"), "2");
  const std::vector<JsonValue>& worst = availability.Find("worstStretches")->items;
  ASSERT_EQ(worst.size(), 2u);
  const JsonValue& first = worst[0];
  EXPECT_EQ(Member(first, "from"), R"("2026-01-31T00:01:00Z")");
  EXPECT_EQ(Member(first, "to"), R"("2026-01-31T00:02:00Z")");
  EXPECT_EQ(Member(first, "minutes"), "2");
  // Minutes 1 and 2 have six requests each. The one 200 answer in minute 2 is part of the 12
  // requests but not of the 11 errors.
  EXPECT_EQ(Member(first, "requests"), "12");
  EXPECT_EQ(Member(first, "errors5xx"), "11");
  EXPECT_EQ(Member(first, "linesSeen"), "11");
  const std::vector<JsonValue>& lines = first.Find("lines")->items;
  ASSERT_EQ(lines.size(), 6u);  // the first three of minute 1, the last three of minute 2
  EXPECT_EQ(Member(lines[0], "line"), "2");
  EXPECT_EQ(Member(lines[5], "line"), "12");
  EXPECT_NE(Member(lines[5], "text").find(" 503 "), std::string::npos);
  EXPECT_EQ(Member(worst[1], "from"), R"("2026-01-31T00:04:00Z")");
}

// The total still says 12 when the list is cut to ten. The six stretches of two minutes come first
// and those of one minute after them, both in time order, so the ones dropped are the last two
// short ones, at 01:20 and 01:40.
TEST(OverviewAvailability, TwelveStretchesListTenStablyByLength) {
  Records r;
  r.Add(At(0));
  r.Add(At(500));
  Prepared p(r.Finished());
  // Lengths 1, 2, 1, 2, ... in time order.
  for (uint64_t i = 0; i < 12; ++i) p.ctx.incidents.push_back(MinuteRun{10 * i, 10 * i + i % 2, 1, 1, 2500});
  const JsonValue availability = *Overview(p).Find("availability");
  EXPECT_EQ(Member(availability, "stretches"), "12");
  const std::vector<JsonValue>& worst = availability.Find("worstStretches")->items;
  ASSERT_EQ(worst.size(), 10u);
  std::string order;
  // The member text starts with its quote, so hours and minutes are the five characters from index
  // 12.
  for (const JsonValue& stretch : worst) order += Member(stretch, "from").substr(12, 5) + " ";
  EXPECT_EQ(order, "00:10 00:30 00:50 01:10 01:30 01:50 00:00 00:20 00:40 01:00 ");
  EXPECT_EQ(JsonToText(worst[0]),
            R"({"from":"2026-01-31T00:10:00Z","to":"2026-01-31T00:11:00Z","minutes":2,"requests":1,)"
            R"("errors5xx":1,"worstP95Ms":2500})");
}

// With a threshold of 500 ms, 10 ms satisfies, 1000 ms is tolerated and 5000 ms frustrates.
// Tolerated requests count half: (1000 + 500 / 2) / 2000 = 0.625.
TEST(OverviewApdex, ScoreAndRoundedCounts) {
  Records r;
  r.Add({.timeTaken = 10}, 1000);
  r.Add({.timeTaken = 1000}, 500);
  r.Add({.timeTaken = 5000}, 500);
  Prepared p(r.Finished());
  EXPECT_EQ(Member(Overview(p), "apdex"),
            R"({"status":"ok","thresholdMs":500,"score":0.625,"satisfied":1000,"tolerating":500,)"
            R"("frustrated":500,"approximate":true})");

  // Tells two reasons for missing times apart. If the log's field list names time-taken but no
  // record has a value, the field is empty; if the list does not name it, the field is missing.
  for (const bool declared : {false, true}) {
    Records untimed;
    untimed.Add({});
    ScanStats scan;
    FieldsSection section;
    section.format = test::FormatOf({"date", "time", "sc-status", declared ? "time-taken" : "sc-bytes"});
    scan.sections = {section};
    Prepared q(untimed.Finished(), &scan);
    const JsonValue overview = Overview(q);
    EXPECT_EQ(Member(overview, "apdex"), std::string(R"({"status":"skipped","reason":")") +
                                             (declared ? "fieldEmpty" : "missingField") +
                                             R"(","field":"time-taken"})");
    // Member() gives an empty string for a path that is not there, so this checks that the
    // response times are left out altogether.
    EXPECT_EQ(Member(overview, "keyNumbers.responseMs"), "");
  }
}

TEST(OverviewErrorBudget, SkippedAlsoOverFortyDays) {
  Records r;
  // Days 1 to 31 fall in January and 32 to 40 become 1 to 9 February, so 20260200 + 40 - 31 is
  // 20260209.
  for (int day = 1; day <= 40; ++day) r.Add({.date = day <= 31 ? 20260100 + day : 20260200 + day - 31});
  Prepared p(r.Finished());
  const JsonValue overview = Overview(p);
  EXPECT_EQ(Member(overview, "errorBudget"),
            R"({"status":"skipped","reason":"needsDays","minDays":28,"haveDays":40})");
  // More days do not help these two: one needs a second period to compare with, the other data
  // from the agent.
  EXPECT_EQ(Member(overview, "previousPeriod"), R"({"status":"skipped","reason":"needsTwoPeriods"})");
  EXPECT_EQ(Member(overview, "serverEvents"), R"({"status":"skipped","reason":"needsAgent"})");
}

// An event on a fixed machine, pool and site, at a time in Unix seconds. The count matters for
// deploys, where it is the number of files.
ReportServerEvent Event(int64_t time, const char* kind, const char* detail = "", int64_t count = 0) {
  return ReportServerEvent{time, "WEB01", kind, "AppPool1", "Site1", detail, count};
}

// A day of samples for one worker, with one entry per minute. The vectors are taken by value, so a
// caller can pass the same named vectors again for the next worker.
ReportWorkerSeries Worker(const char* appPool, const char* day, std::vector<int32_t> cpu,
                          std::vector<int32_t> memory) {
  return ReportWorkerSeries{"WEB01", "Site1", appPool, day, std::move(cpu), std::move(memory)};
}

// Server data is shown for the traffic plus one hour on both sides. Traffic runs from 10:00:00 to
// the end of minute 11:00, so the window is 09:00:00 to 12:00:59, and the events below sit on its
// edges.
TEST(OverviewServerEvents, EventsDeploysCertificatesAndWorkersAroundTheTraffic) {
  // The clock is in milliseconds while certificates and events use seconds. It has to be fixed
  // because the days left are counted from now.
  platform::SetClockForTesting(1769860800000);  // 2026-01-31T12:00:00Z
  constexpr int64_t kDay = 1769817600;          // 2026-01-31T00:00:00Z
  Records r;
  r.Add({.time = 10 * 3600});       // traffic from 10:00
  r.Add({.time = 11 * 3600 + 30});  // to 11:00:59
  Prepared p(r.Finished());
  // Without this flag the analysis is skipped with `needsAgent`, as in the tests above.
  p.input.withServerContext = true;
  // The first event is one second too early and the last one second too late, and neither shows up
  // in the lists or the counts. Deploys go to a list of their own, and `deployCount` counts the
  // deploy, not its two files.
  p.input.serverEvents = {Event(kDay + 9 * 3600 - 1, "rapidFail"),
                          Event(kDay + 9 * 3600, "recycle", "memory"),
                          Event(kDay + 9 * 3600 + 5, "deploy", "a.dll;b.dll", 2),
                          Event(kDay + 10 * 3600, "rapidFail", "crash"),
                          Event(kDay + 12 * 3600 + 59, "stop"),
                          Event(kDay + 12 * 3600 + 60, "deploy", "late.dll", 1)};
  // Days left are rounded down, also below zero: 36 hours are 1 day, and a certificate that
  // expired 2 hours ago has -1, not 0. One that could not be read shows its error in place of a
  // date.
  p.input.certificates = {{"WEB01", "*:443:", "CN=a", "", 1769860800 + 36 * 3600},
                          {"WEB01", "*:8443:", "CN=b", "", 1769860800 - 2 * 3600},
                          {"WEB02", "*:443:", "CN=c", "unreadable", 0}};
  // Minutes without a sample hold -1 and stay out of averages and peaks. CPU is in thousandths:
  // the three samples inside the window give (250 + 500 + 500) / 3, about 417, written as 0.4167.
  std::vector<int32_t> cpu(1440, -1), memory(1440, -1);
  cpu[8 * 60] = 900;  // before the window
  cpu[10 * 60] = 250;
  cpu[10 * 60 + 1] = 500;
  cpu[10 * 60 + 2] = 500;  // an equal peak later keeps the first
  memory[10 * 60 + 2] = 800;
  memory[13 * 60] = 4000;  // after the window
  // The second series, whose date is not zero-padded, adds no second row for AppPool1. AppPool2
  // has no CPU samples and so shows memory alone, and AppPool3, with no samples at all, gets no
  // row.
  p.input.workers = {Worker("AppPool1", "2026-01-31", cpu, memory),
                     Worker("AppPool1", "2026-1-31", cpu, memory),
                     Worker("AppPool2", "2026-01-31", std::vector<int32_t>(1440, -1), memory),
                     Worker("AppPool3", "2026-01-31", {}, {})};
  EXPECT_EQ(
      Member(Overview(p), "serverEvents"),
      R"({"status":"ok","events":[)"
      R"({"at":"2026-01-31T09:00:00Z","machine":"WEB01","kind":"recycle","appPool":"AppPool1","detail":"memory"},)"
      R"({"at":"2026-01-31T10:00:00Z","machine":"WEB01","kind":"rapidFail","appPool":"AppPool1","detail":"crash"},)"
      R"({"at":"2026-01-31T12:00:59Z","machine":"WEB01","kind":"stop","appPool":"AppPool1","detail":""}],)"
      R"("deploys":[{"at":"2026-01-31T09:00:05Z","machine":"WEB01","site":"Site1","count":2,"files":"a.dll;b.dll"}],)"
      R"("certificates":[)"
      R"({"machine":"WEB01","binding":"*:443:","subject":"CN=a","expires":"2026-02-02T00:00:00Z","daysLeft":1},)"
      R"({"machine":"WEB01","binding":"*:8443:","subject":"CN=b","expires":"2026-01-31T10:00:00Z","daysLeft":-1},)"
      R"({"machine":"WEB02","binding":"*:443:","subject":"CN=c","error":"unreadable"}],)"
      R"("workers":[)"
      R"({"machine":"WEB01","appPool":"AppPool1","avgCpuShare":0.4167,"peakCpuShare":0.5,)"
      R"("peakAt":"2026-01-31T10:01:00Z","peakMemoryMb":800},)"
      R"({"machine":"WEB01","appPool":"AppPool2","peakMemoryMb":800}],)"
      R"("failures":2,"rapidFail":1,"deployCount":1})");
}

}  // namespace
}  // namespace tarv
