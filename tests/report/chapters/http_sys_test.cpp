/*
 * Checks the two analyses of the errors chapter that come from HTTP.sys error logs,
 * httpSysRejections and droppedConnections. ReadHttpErr feeds raw log lines, header first, through
 * ParseHttpErrLine into an Analysis; Prepared wraps that, and Chapter runs the writer and returns
 * its JSON. Several tests share kLines, ten valid lines over two days and a bad one, so adding or
 * changing a line there shifts counts, shares and minutes in all of them. The later tests cut the
 * counts before Prepared is built and check which numbers follow the cut.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "analysis/window_cut.h"
#include "core/civil.h"
#include "logs/httperr/httperr.h"
#include "report/chapters/chapters.h"
#include "tests/report/chapters/chapter_fixture.h"
#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::MemberKeys;
using test::MemberText;
using test::Prepared;
using test::SkippedList;

JsonValue Chapter(ReportContext& ctx) { return test::WriteAnalyses(ctx, "errors", WriteErrorsChapter); }

// An analysis of HTTP.sys error log lines only, counted by the log's reader.
void ReadHttpErr(Analysis& a, const std::vector<std::string_view>& lines) {
  // The #Fields line fills columns, by which the lines after it are read, so the header has to be
  // parsed first and the same columns and cache passed to every call.
  HttpErrColumns columns;
  HttpErrDayCache cache;
  ParseHttpErrLine(
      "#Fields: date time c-ip c-port s-ip s-port cs-version cs-method cs-uri streamid sc-status s-siteid "
      "s-reason s-queuename",
      columns, a.httpErr, cache);
  for (std::string_view line : lines) ParseHttpErrLine(line, columns, a.httpErr, cache);
  // Set by hand, as the reader is given lines and not files; the chapter writes this number as
  // "files".
  a.httpErr.files = 1;
}

// The later day first, as files may be read in any order.
const std::vector<std::string_view> kLines = {
    "2024-05-15 09:00:10 192.0.2.10 1 10.0.0.4 443 HTTP/1.1 GET /a - 503 2 QueueFull Shop",
    "2024-05-15 09:00:50 192.0.2.10 2 10.0.0.4 443 HTTP/1.1 GET /a - 503 2 queuefull Shop",
    "2024-05-15 09:01:00 192.0.2.11 3 10.0.0.4 443 HTTP/1.1 GET /b - 503 2 QueueFull Shop",
    "2024-05-14 08:00:00 198.51.100.1 4 10.0.0.4 80 - - - - - - timer_connectionidle -",
    "2024-05-14 08:01:00 203.0.113.7 5 10.0.0.4 80 HTTP/1.1 GET /bad%00 - 400 - BadRequest -",
    "2024-05-14 08:02:00 203.0.113.7 6 10.0.0.4 80 HTTP/1.1 GET /x - 400 - Hostname -",
    "2024-05-14 08:03:00 192.0.2.20 7 10.0.0.4 443 - - - - - - Connection_Dropped Api",
    "2024-05-14 08:04:00 192.0.2.21 8 10.0.0.4 443 HTTP/1.1 POST /up 5 - 2 Connection_Abandoned_By_ReqQueue "
    "Shop",
    "2024-05-14 08:05:00 192.0.2.22 9 10.0.0.4 443 HTTP/1.1 GET /y - - 2 Made_Up_Reason Shop",
    "2024-05-14 08:06:00 192.0.2.23 10 10.0.0.4 443 HTTP/1.1 GET /z - 503 2 Timer_AppPool Shop",
    "not a line of this log",
};

TEST(HttpSysAnalyses, SkippedWithoutHttpSysErrorLogs) {
  Analysis a;
  Prepared p(a);
  const JsonValue analyses = Chapter(p.ctx);
  for (const char* id : {"httpSysRejections", "droppedConnections"}) {
    EXPECT_EQ(MemberText(analyses, id), R"({"status":"skipped","reason":"needsHttperr"})") << id;
  }
  // Compared at the end only: an empty analysis has other parts of the chapter skipped too, and
  // those stand earlier in the list.
  EXPECT_TRUE(SkippedList(p.ctx).ends_with(
      "errors.httpSysRejections:needsHttperr;errors.droppedConnections:needsHttperr;"));
}

TEST(HttpSysAnalyses, RejectionsByCategoryReasonQueueClientAndUrl) {
  Analysis a;
  ReadHttpErr(a, kLines);
  Prepared p(a);
  const JsonValue rejections = *Chapter(p.ctx).Find("httpSysRejections");
  EXPECT_EQ(MemberKeys(rejections),
            "status,lines,files,badLines,withoutIdle,byCategory,reasons,queues,parseClients,parseUrls,days");
  // lines includes the bad one: 10 valid + 1 bad = 11. withoutIdle leaves out both the idle line
  // and the bad one, 11 - 1 - 1 = 9.
  EXPECT_EQ(MemberText(rejections, "lines") + " " + MemberText(rejections, "files") + " " +
                MemberText(rejections, "badLines") + " " + MemberText(rejections, "withoutIdle"),
            "11 1 1 9");
  EXPECT_EQ(MemberText(rejections, "byCategory"),
            R"({"serviceUnavailable":3,"abandoned":1,"dropped":1,"parse":2,"timeout":1,"idle":1,"other":1})");

  // Every reason, most frequent first, then by text; case does not change
  // the category, a reason the table does not know is "other".
  const std::vector<JsonValue>& reasons = rejections.Find("reasons")->items;
  std::string order;
  for (const JsonValue& r : reasons) {
    order += JsonValue::StringOr(r.Find("reason")) + ":" + JsonValue::StringOr(r.Find("category")) + ";";
  }
  // The text order puts capitals before small letters, so queuefull stands near the end, apart
  // from QueueFull: the two spellings share a category but are counted as separate reasons.
  EXPECT_EQ(order,
            "QueueFull:serviceUnavailable;BadRequest:parse;Connection_Abandoned_By_ReqQueue:abandoned;"
            "Connection_Dropped:dropped;Hostname:parse;Made_Up_Reason:other;Timer_AppPool:timeout;"
            "queuefull:serviceUnavailable;timer_connectionidle:idle;");
  // The share is of all 11 lines, 2/11 = 0.181818. Times are kept by the minute: the first line
  // came at 09:00:10 and is written as 09:00:00Z.
  EXPECT_EQ(
      JsonToText(reasons[0]),
      R"({"reason":"QueueFull","category":"serviceUnavailable","requests":2,"share":0.181818,"status":503,)"
      R"("firstSeen":"2024-05-15T09:00:00Z","lastSeen":"2024-05-15T09:01:00Z"})");
  // This line logged "-" as its status, so the row has no status member.
  EXPECT_EQ(JsonToText(reasons[5]),
            R"({"reason":"Made_Up_Reason","category":"other","requests":1,"share":0.090909,)"
            R"("firstSeen":"2024-05-14T08:05:00Z","lastSeen":"2024-05-14T08:05:00Z"})");

  // A queue that only dropped connections is listed last, with zeros.
  EXPECT_EQ(MemberText(rejections, "queues"),
            R"([{"queue":"Shop","serviceUnavailable":3,"abandoned":1,"timeout":1,)"
            R"("firstSeen":"2024-05-14T08:04:00Z","lastSeen":"2024-05-15T09:01:00Z"},)"
            R"({"queue":"Api","serviceUnavailable":0,"abandoned":0,"timeout":0,)"
            R"("firstSeen":"2024-05-14T08:03:00Z","lastSeen":"2024-05-14T08:03:00Z"}])");
  EXPECT_EQ(MemberText(rejections, "parseClients"), R"([{"client":"203.0.113.7","requests":2}])");
  EXPECT_EQ(MemberText(rejections, "parseUrls"),
            R"([{"url":"/bad%00","requests":1},{"url":"/x","requests":1}])");

  const std::vector<JsonValue>& days = rejections.Find("days")->items;
  ASSERT_EQ(days.size(), 2u);
  struct Minute {
    size_t day;
    const char* series;
    size_t minute;
    const char* count;
  };
  // The index is hour * 60 + minute. 09:00 is 540 and holds 2, since QueueFull and queuefull add
  // to the same category series. Minute 480 saw the idle line, which has no series here, so parse
  // stays 0.
  for (const Minute& m :
       {Minute{1, "serviceUnavailable", 540, "2"}, Minute{1, "serviceUnavailable", 541, "1"},
        Minute{0, "parse", 481, "1"}, Minute{0, "timeout", 486, "1"}, Minute{0, "parse", 480, "0"}}) {
    EXPECT_EQ(MemberKeys(days[m.day]), "date,serviceUnavailable,parse,timeout");
    const std::vector<JsonValue>& series = days[m.day].Find(m.series)->items;
    ASSERT_EQ(series.size(), 1440u);
    EXPECT_EQ(series[m.minute].text, m.count) << m.series << " " << m.minute;
  }
  EXPECT_EQ(JsonValue::StringOr(days[0].Find("date")), "2024-05-14");
  EXPECT_EQ(JsonValue::StringOr(days[1].Find("date")), "2024-05-15");
}

TEST(HttpSysAnalyses, DroppedConnectionsOnlyAbandonedAndDropped) {
  Analysis a;
  ReadHttpErr(a, kLines);
  Prepared p(a);
  const JsonValue dropped = *Chapter(p.ctx).Find("droppedConnections");
  EXPECT_EQ(MemberKeys(dropped), "status,abandoned,dropped,reasons,queues,days,notes");
  EXPECT_EQ(MemberText(dropped, "reasons"),
            R"([{"reason":"Connection_Abandoned_By_ReqQueue","category":"abandoned","requests":1,)"
            R"("firstSeen":"2024-05-14T08:04:00Z","lastSeen":"2024-05-14T08:04:00Z"},)"
            R"({"reason":"Connection_Dropped","category":"dropped","requests":1,)"
            R"("firstSeen":"2024-05-14T08:03:00Z","lastSeen":"2024-05-14T08:03:00Z"}])");
  // A queue's times cover all its lines: Shop's one abandoned connection was on 14 May, but
  // lastSeen is its last QueueFull line on 15 May. Api had just a dropped connection and is not
  // listed here; that one shows in the reasons and the days.
  EXPECT_EQ(
      MemberText(dropped, "queues"),
      R"([{"queue":"Shop","abandoned":1,"firstSeen":"2024-05-14T08:04:00Z","lastSeen":"2024-05-15T09:01:00Z"}])");
  const std::vector<JsonValue>& days = dropped.Find("days")->items;
  // 15 May has neither an abandoned nor a dropped connection and is listed all the same.
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(MemberKeys(days[0]), "date,abandoned,dropped");
  // 08:04 is minute 8 * 60 + 4 = 484; the dropped connection came a minute earlier.
  EXPECT_EQ(days[0].Find("abandoned")->items.at(484).text, "1");
  EXPECT_EQ(days[0].Find("dropped")->items.at(483).text, "1");
  EXPECT_EQ(MemberText(dropped, "notes"), R"(["droppedUsuallyClient"])");
}

TEST(HttpSysAnalyses, OnlyBadLines) {
  Analysis a;
  // Neither line fits the declared columns, so both are bad. The analyses still run, because lines
  // were read. No queue was seen, so the queues key is missing, while the other lists are written
  // empty.
  ReadHttpErr(a, {"garbage", "2024-05-14 08:00:00 only three"});
  Prepared p(a);
  const JsonValue analyses = Chapter(p.ctx);
  EXPECT_EQ(MemberText(analyses, "httpSysRejections"),
            R"({"status":"ok","lines":2,"files":1,"badLines":2,"withoutIdle":0,"byCategory":)"
            R"({"serviceUnavailable":0,"abandoned":0,"dropped":0,"parse":0,"timeout":0,"idle":0,"other":0},)"
            R"("reasons":[],"parseClients":[],"parseUrls":[],"days":[]})");
  EXPECT_EQ(
      MemberText(analyses, "droppedConnections"),
      R"({"status":"ok","abandoned":0,"dropped":0,"reasons":[],"days":[],"notes":["droppedUsuallyClient"]})");
}

// Without a request line statusCodes is still ok, with no items, while analyses that need a
// request field are skipped. perUrl is one of them here, as no stem was logged.
TEST(HttpSysAnalyses, ChapterOfAReportFromHttpSysErrorLogsAlone) {
  Analysis a;
  ReadHttpErr(a, kLines);
  Prepared p(a);
  const JsonValue analyses = Chapter(p.ctx);
  EXPECT_EQ(MemberText(analyses, "overTime"), R"({"status":"ok","see":"traffic.overTime"})");
  EXPECT_EQ(MemberText(analyses, "statusCodes"), R"({"status":"ok","items":[]})");
  EXPECT_EQ(MemberText(analyses, "newErrors"), R"({"status":"skipped","reason":"needsTwoPeriods"})");
  EXPECT_EQ(SkippedList(p.ctx),
            "errors.win32:missingField;errors.perUrl:missingField;errors.newErrors:needsTwoPeriods;"
            "errors.brokenLinks:missingField;errors.concentration:missingField;");
  EXPECT_EQ(MemberText(*analyses.Find("httpSysRejections"), "status"), R"("ok")");
  EXPECT_EQ(MemberText(*analyses.Find("droppedConnections"), "status"), R"("ok")");
}

// A window over a summary of the log takes the lines it cut from its days out
// of the counts; the reasons, queues and parse rejections cover the whole
// file, share out its own lines and are named so, which only a cut of
// error-log lines (not one of requests) makes them do.
TEST(HttpSysAnalyses, AWindowOverASummaryTakesItsCutLinesOut) {
  const int64_t may14 = DaysFromCivil(2024, 5, 14) * 86400;
  // A since of 0 means that no window is applied. wholeFile says whether the tables are expected
  // to be named as covering the whole file.
  struct Case {
    const char* name;
    bool cutRequests;
    int64_t since, until;
    const char* counts;  // lines withoutIdle abandoned dropped
    const char* byCategory;
    bool wholeFile;
  };
  // The first day ends before the three 503 lines of 15 May: 11 - 3 = 8 lines, 9 - 3 = 6 without
  // idle. The last case cuts the lines of 08:00, 08:01 and 09:01, again leaving 8, but 7 without
  // idle, as one of the three was idle itself. That window ends at 09:00:30, yet the line of
  // 09:00:50 still counts: the cut goes by whole minutes.
  const Case cases[] = {
      {"not cut", false, 0, 0, "11 9 1 1",
       R"({"serviceUnavailable":3,"abandoned":1,"dropped":1,"parse":2,"timeout":1,"idle":1,"other":1})", false},
      {"requests cut, no error-log line", true, 0, 0, "11 9 1 1",
       R"({"serviceUnavailable":3,"abandoned":1,"dropped":1,"parse":2,"timeout":1,"idle":1,"other":1})", false},
      {"the first day", false, may14, may14 + 86399, "8 6 1 1",
       R"({"serviceUnavailable":0,"abandoned":1,"dropped":1,"parse":2,"timeout":1,"idle":1,"other":1})", true},
      {"08:02 to 09:00:30 of the next day", false, may14 + 8 * 3600 + 120, may14 + 86400 + 9 * 3600 + 30,
       "8 7 1 1",
       R"({"serviceUnavailable":2,"abandoned":1,"dropped":1,"parse":1,"timeout":1,"idle":0,"other":1})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analysis a;
    ReadHttpErr(a, kLines);
    if (c.since != 0) CutSeriesToWindow(a, c.since, c.until);
    // Cut requests mark statusCodes as covering the whole file, which the end of the loop checks,
    // and must leave the error-log tables unmarked.
    if (c.cutRequests) a.cutRequests[2] = 5;
    Prepared p(a);
    // Kept in a local because the two references below point into it.
    const JsonValue analyses = Chapter(p.ctx);
    const JsonValue& rejections = *analyses.Find("httpSysRejections");
    const JsonValue& dropped = *analyses.Find("droppedConnections");
    EXPECT_EQ(MemberText(rejections, "lines") + " " + MemberText(rejections, "withoutIdle") + " " +
                  MemberText(dropped, "abandoned") + " " + MemberText(dropped, "dropped"),
              c.counts);
    EXPECT_EQ(MemberText(rejections, "byCategory"), c.byCategory);
    // The bad line has no time that a window could test, so it stays counted in every case.
    EXPECT_EQ(MemberText(rejections, "badLines"), "1");
    // The whole file's reasons, each a share of the whole file's lines.
    const JsonValue& top = rejections.Find("reasons")->items.at(0);
    // Holds even for the first day, where the window leaves serviceUnavailable at 0: 2 of the
    // file's 11 lines.
    EXPECT_EQ(MemberText(top, "reason") + " " + MemberText(top, "requests") + " " + MemberText(top, "share"),
              "\"QueueFull\" 2 0.181818");
    // The counts are the window's: only the tables are named as the files'.
    EXPECT_EQ(MemberText(rejections, "wholeFile"), "absent");
    EXPECT_EQ(MemberText(dropped, "wholeFile"), "absent");
    EXPECT_EQ(MemberText(rejections, "wholeFileMembers"),
              c.wholeFile ? R"(["reasons","queues","parseClients","parseUrls"])" : "absent");
    EXPECT_EQ(MemberText(dropped, "wholeFileMembers"), c.wholeFile ? R"(["reasons","queues"])" : "absent");
    EXPECT_EQ(MemberText(*analyses.Find("statusCodes"), "wholeFile"), c.cutRequests ? "true" : "absent");
  }
}

// A window that cut more than the counts hold (a merge of summaries gone
// wrong, say) leaves them at 0, never wrapping; without a line left the
// analyses are skipped as without error logs.
TEST(HttpSysAnalyses, CutsBeyondTheCountsLeaveNothing) {
  Analysis a;
  ReadHttpErr(a, kLines);
  // One idle line was read but five are said to be cut: lines is 11 - 5 = 6, idle stops at 0, and
  // withoutIdle is 6 less the bad line, 5.
  a.httpErr.cutByCategory[kHttpErrIdle] = 5;
  {
    Prepared p(a);
    const JsonValue rejections = *Chapter(p.ctx).Find("httpSysRejections");
    EXPECT_EQ(MemberText(rejections, "lines") + " " + MemberText(rejections, "withoutIdle"), "6 5");
    EXPECT_EQ(MemberText(*rejections.Find("byCategory"), "idle"), "0");
  }
  // Now 105 cuts stand against 11 lines, so none is left.
  a.httpErr.cutByCategory[kHttpErrOther] = 100;
  Prepared p(a);
  const JsonValue analyses = Chapter(p.ctx);
  EXPECT_EQ(MemberText(analyses, "httpSysRejections"), R"({"status":"skipped","reason":"needsHttperr"})");
  EXPECT_EQ(MemberText(analyses, "droppedConnections"), R"({"status":"skipped","reason":"needsHttperr"})");
}

}  // namespace
}  // namespace tarv
