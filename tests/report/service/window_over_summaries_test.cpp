// Reports under a time window over logs and over the summaries of the same
// logs: what a summary's day series give follows the window exactly, what it
// cannot cut covers its whole file, says so, and is shared out over its own
// totals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/summary_file.h"
#include "core/civil.h"
#include "core/files.h"
#include "report/advice/advice.h"
#include "report/context.h"
#include "report/document_severity.h"
#include "report/report_lookup.h"
#include "report/service/report_service.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"
#include "scan/summary_sources.h"
#include "tests/support/test_support.h"
#include "tests/support/summarise_log.h"

namespace tarv {
namespace {

using test::TempDir;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One combined line at Unix second t.
std::string Line(int64_t t, const std::string& client, const std::string& path, int status,
                 const std::string& agent) {
  const uint32_t date = CivilFromDays(t / 86400);
  const uint32_t y = date / 10000, m = date / 100 % 100, d = date % 100;
  const int64_t s = t % 86400;
  char text[256];
  std::snprintf(text, sizeof text, "%s - - [%02u/%s/%u:%02lld:%02lld:%02lld +0000] \"GET %s HTTP/1.1\" %d 512 \"-\" \"%s\"\n",
                client.c_str(), d, kMonths[m - 1], y, static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60), path.c_str(), status,
                agent.c_str());
  return text;
}

const int64_t kDay1 = DaysFromCivil(2026, 12, 10) * 86400;
const int64_t kDay2 = kDay1 + 86400;
const int64_t kDay3 = kDay2 + 86400;

// Traffic from `from` to `to` (exclusive), a line every 73 seconds: five
// browsers with a few client errors; on the second day one client fails
// often, on the third one URL does, and on the first a scanner probes.
std::string Traffic(int64_t from, int64_t to) {
  std::string text;
  const std::string browser = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Firefox/120.0";
  for (int64_t t = from; t < to; t += 73) {
    const int64_t n = t / 73;
    std::string client = "10.0.0." + std::to_string(1 + n % 5);
    std::string path = n % 3 == 0 ? "/a" : "/b";
    std::string agent = browser;
    int status = n % 17 == 0 ? 404 : 200;
    if (t >= kDay2 && t < kDay3 && n % 4 == 0) {
      client = "10.0.0.9";
      status = 503;
    }
    if (t >= kDay3 && n % 6 == 0) {
      path = "/fail";
      status = 500;
    }
    if (t < kDay2 && n % 9 == 0) {
      agent = "sqlmap/1.7";
      path = "/.env";
      status = 404;
    }
    text += Line(t, client, path, status, agent);
  }
  return text;
}

std::shared_ptr<const JsonValue> Report(const std::vector<std::string>& paths, int64_t from, int64_t to) {
  AnalysisJob job{ScanOptions()};
  ReportResult result;
  ReportRequest request;
  request.paths = paths;
  request.from = from;
  request.to = to;
  MakeReportFromPaths(job, result, request);
  EXPECT_EQ(result.code, 0) << result.error;
  return result.report;
}

double Number(const JsonValue* value) {
  return value != nullptr && value->kind == JsonKind::Number ? std::strtod(value->text.c_str(), nullptr) : -1;
}

std::string Text(const JsonValue* value) {
  return value != nullptr && (value->kind == JsonKind::Number || value->kind == JsonKind::String) ? value->text
                                                                                                    : "";
}

// Every share anywhere in the document, with where it stands.
void CollectShares(const JsonValue& value, const std::string& at, std::vector<std::pair<std::string, double>>& out) {
  for (const JsonMember& member : value.members) {
    const bool share = member.key.find("share") != std::string::npos || member.key.find("Share") != std::string::npos;
    if (share && member.value.kind == JsonKind::Number) out.emplace_back(at + "." + member.key, Number(&member.value));
    CollectShares(member.value, at + "." + member.key, out);
  }
  for (size_t i = 0; i < value.items.size(); ++i) CollectShares(value.items[i], at + "[" + std::to_string(i) + "]", out);
}

// The document holds shares, and none is above 1.
void ExpectNoShareAboveOne(const JsonValue& report) {
  std::vector<std::pair<std::string, double>> shares;
  CollectShares(report, "", shares);
  EXPECT_FALSE(shares.empty());
  for (const auto& [where, share] : shares) EXPECT_LE(share, 1.0) << where;
}

// The key numbers' status classes (the analysis's own "status" is its word).
const JsonValue* StatusClasses(const JsonValue& keyNumbers) {
  for (const JsonMember& member : keyNumbers.members) {
    if (member.key == "status" && member.value.IsObject()) return &member.value;
  }
  return nullptr;
}

std::set<std::string> AdviceCodes(const JsonValue& report, bool* anyWholeFile = nullptr) {
  std::set<std::string> codes;
  if (const JsonValue* advice = report.Find("advice")) {
    for (const JsonValue& item : advice->items) {
      codes.insert(Text(item.Find("code")));
      if (anyWholeFile != nullptr && IsTrueMember(item, "wholeFile")) *anyWholeFile = true;
    }
  }
  return codes;
}

// How a window meets the summaries: not at all, cutting only their day
// series, or their day series and the rows that keep their days (a window
// of whole days).
enum class Cut { kNone, kSeries, kWholeDays };

// A window of a table test and how it meets the summaries.
struct WindowCase {
  const char* name;
  int64_t from, to;
  Cut cut;
};

// The analyses made of the rows that keep their days, with the members of
// their items that a cut of whole days gives exactly.
struct DayTable {
  const char* chapter;
  const char* analysis;
  const char* list;  // "" for the analysis itself
  std::vector<const char*> members;
};

const DayTable kDayTables[] = {
    {"clients", "topClients", "items", {"client", "requests", "share", "errors4xx", "errors5xx"}},
    {"clients", "topClients", "subnets", {"subnet", "requests", "clients", "share"}},
    {"clients", "network", "", {"ipv4", "ipv6", "byKind"}},
    {"clients", "browsers", "", {"distinctAgents", "browserRequests", "browsers", "os", "devices"}},
    {"clients", "bots", "", {"requestsByKind", "botShare"}},
    {"clients", "bots", "items", {"name", "requests", "share", "errors4xx", "errors5xx"}},
    {"errors", "statusCodes", "items", {"status", "requests", "share", "class"}},
    {"errors", "concentration", "", {"errors"}},
    {"errors", "concentration", "clients", {"client", "errors", "errors4xx", "errors5xx", "requests", "shareOfErrors"}},
    {"errors", "concentration", "agents", {"agent", "errors", "shareOfErrors"}},
    {"security", "suspiciousAgents", "", {"emptyAgentRequests"}},
    {"security", "suspiciousAgents", "items", {"agent", "requests", "errors4xx"}},
};

// The listed members of an analysis, or of each item of its list, as text.
std::string DayTableText(const JsonValue& report, const DayTable& table) {
  const JsonValue* analysis = FindReportAnalysis(report, table.chapter, table.analysis);
  if (analysis == nullptr) return "absent";
  std::vector<const JsonValue*> items{analysis};
  if (*table.list != '\0') {
    items.clear();
    const JsonValue* list = analysis->Find(table.list);
    if (list == nullptr) return "no list";
    for (const JsonValue& item : list->items) items.push_back(&item);
  }
  std::string text;
  for (const JsonValue* item : items) {
    for (const char* member : table.members) {
      const JsonValue* value = item->Find(member);
      text += std::string(member) + "=" + (value != nullptr ? JsonToText(*value) : "-") + " ";
    }
    text += "\n";
  }
  return text;
}

// The findings read from those rows alone.
const std::set<std::string> kDayTableCodes = {"errors.concentratedClient", "errors.oneAgent",
                                              "clients.loadBalancerWithoutXff", "security.scannerAgents"};

const JsonValue* FindAdvice(const JsonValue& report, const std::string& code) {
  for (const JsonValue& item : report.Find("advice")->items) {
    if (Text(item.Find("code")) == code) return &item;
  }
  return nullptr;
}

// Under a window of whole days the rows that keep their days give the
// window's figures: the same as from the logs and not marked; under any
// other cut they cover whole files and say so.
void ExpectDayTables(const JsonValue& fromLogs, const JsonValue& fromSummaries, Cut cut) {
  for (const DayTable& table : kDayTables) {
    SCOPED_TRACE(std::string(table.chapter) + "." + table.analysis + " " + table.list);
    const JsonValue* analysis = FindReportAnalysis(fromSummaries, table.chapter, table.analysis);
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(IsTrueMember(*analysis, "wholeFile"), cut == Cut::kSeries);
    if (cut != Cut::kSeries) {
      EXPECT_EQ(DayTableText(fromSummaries, table), DayTableText(fromLogs, table));
    }
  }
  // The rows' other members are their files': left out wherever a cut of
  // whole days took rows' requests, not shown as the window's.
  const JsonValue* clients = FindReportAnalysis(fromSummaries, "clients", "topClients")->Find("items");
  ASSERT_TRUE(clients != nullptr && !clients->items.empty());
  for (const char* member : {"bytesOut", "peakPerMinute", "firstSeen", "lastSeen"}) {
    if (cut != Cut::kSeries) {
      EXPECT_EQ(clients->items.front().Find(member) == nullptr, cut == Cut::kWholeDays) << member;
    }
  }
  for (const std::string& code : kDayTableCodes) {
    SCOPED_TRACE(code);
    const JsonValue* logFinding = FindAdvice(fromLogs, code);
    const JsonValue* sumFinding = FindAdvice(fromSummaries, code);
    if (cut == Cut::kSeries) {
      if (sumFinding != nullptr) {
        EXPECT_TRUE(IsTrueMember(*sumFinding, "wholeFile"));
      }
      continue;
    }
    ASSERT_EQ(sumFinding != nullptr, logFinding != nullptr);
    if (logFinding != nullptr) {
      EXPECT_EQ(JsonToText(*sumFinding), JsonToText(*logFinding));
    }
  }
}

// What follows the window equals; no share is above 1; tables and findings
// that cover whole files say so exactly when a summary reaches outside.
void ExpectSameWindow(const JsonValue& fromLogs, const JsonValue& fromSummaries, Cut how) {
  const bool cut = how != Cut::kNone;
  EXPECT_EQ(Text(fromSummaries.Find("summary")->Find("requests")), Text(fromLogs.Find("summary")->Find("requests")));
  const JsonValue* logNumbers = FindReportAnalysis(fromLogs, "overview", "keyNumbers");
  const JsonValue* sumNumbers = FindReportAnalysis(fromSummaries, "overview", "keyNumbers");
  ASSERT_NE(logNumbers, nullptr);
  ASSERT_NE(sumNumbers, nullptr);
  ASSERT_NE(StatusClasses(*logNumbers), nullptr);
  ASSERT_NE(StatusClasses(*sumNumbers), nullptr);
  for (const char* cls : {"2xx", "4xx", "5xx"}) {
    EXPECT_EQ(Text(StatusClasses(*sumNumbers)->Find(cls)), Text(StatusClasses(*logNumbers)->Find(cls))) << cls;
  }
  EXPECT_EQ(Text(sumNumbers->Find("errorShare5xx")), Text(logNumbers->Find("errorShare5xx")));

  ExpectNoShareAboveOne(fromSummaries);

  EXPECT_EQ(FindReportAnalysis(fromLogs, "clients", "topClients")->Find("wholeFile"), nullptr);
  ExpectDayTables(fromLogs, fromSummaries, how);
  const JsonValue* methods = FindReportAnalysis(fromSummaries, "security", "unusualMethods");
  EXPECT_EQ(IsTrueMember(*methods, "wholeFile"), cut) << "a table without days covers whole files";
  EXPECT_EQ(FindReportAnalysis(fromSummaries, "traffic", "overTime")->Find("wholeFile"), nullptr)
      << "the day series follow the window";
  bool logMarks = false, summaryMarks = false;
  const std::set<std::string> logCodes = AdviceCodes(fromLogs, &logMarks);
  const std::set<std::string> summaryCodes = AdviceCodes(fromSummaries, &summaryMarks);
  EXPECT_FALSE(logMarks);
  if (!cut) {
    EXPECT_EQ(summaryCodes, logCodes) << "the same span gives the same findings";
    EXPECT_FALSE(summaryMarks);
  }
  for (const JsonValue& item : fromSummaries.Find("advice")->items) {
    const std::string code = Text(item.Find("code"));
    if (cut && !logCodes.contains(code) && !kDayTableCodes.contains(code)) {
      EXPECT_TRUE(IsTrueMember(item, "wholeFile")) << code << " found only in whole files";
    }
  }
}

TEST(WindowOverSummaries, FiguresComeFromOneSpan) {
  TempDir dir;
  test::WriteFile(dir.File("logs/access.log"), Traffic(kDay1, kDay3 + 86400));
  test::SummariseLog(dir.File("logs/access.log"), dir.File("sums/access.tarvsum"));

  const WindowCase cases[] = {
      {"inside a day", kDay2 + 6 * 3600, kDay2 + 18 * 3600 - 1, Cut::kSeries},
      {"one whole day", kDay2, kDay2 + 86399, Cut::kWholeDays},
      {"the first two days", kDay1 - 3600, kDay3 - 1, Cut::kWholeDays},
      {"straddling midnight", kDay1 + 12 * 3600, kDay2 + 12 * 3600 - 1, Cut::kSeries},
      {"from the last day on", kDay3, std::numeric_limits<int64_t>::max(), Cut::kWholeDays},
      {"around every day", kDay1 - 86400, kDay3 + 2 * 86400, Cut::kNone},
      {"no window", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), Cut::kNone},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fromLogs = Report({dir.File("logs/access.log")}, c.from, c.to);
    const auto fromSummary = Report({dir.File("sums/access.tarvsum")}, c.from, c.to);
    ASSERT_TRUE(fromLogs && fromSummary);
    ExpectSameWindow(*fromLogs, *fromSummary, c.cut);
  }
}

// Eight days of a timed W3C log, 120 requests an hour at 100 ms, and on the
// last day 10:00 at 3 s.
std::string TimedDays(int64_t first, int days) {
  std::string text = "#Fields: date time c-ip cs-method cs-uri-stem sc-status time-taken\n";
  for (int64_t t = first; t < first + days * 86400; t += 30) {
    const uint32_t date = CivilFromDays(t / 86400);
    const int64_t s = t % 86400;
    const bool slow = t >= first + (days - 1) * 86400 && s / 3600 == 10;
    char line[128];
    std::snprintf(line, sizeof line, "%04u-%02u-%02u %02lld:%02lld:%02lld 10.0.0.%lld GET /p 200 %d\n", date / 10000,
                  date / 100 % 100, date % 100, static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                  static_cast<long long>(s % 60), static_cast<long long>(1 + t / 30 % 7), slow ? 3000 : 100);
    text += line;
  }
  return text;
}

// The figures read from the day series alone (the hourly baseline and the
// findings on slow hours) follow a window of whole days over a summary that
// reaches outside it: the same as from the log, and not marked as covering
// whole files, while the tables without days are.
TEST(WindowOverSummaries, SlowHoursFollowTheWindow) {
  TempDir dir;
  test::WriteFile(dir.File("logs/u_ex261210.log"), TimedDays(kDay1, 8));
  test::SummariseLog(dir.File("logs/u_ex261210.log"), dir.File("sums/u_ex261210.tarvsum"));
  const int64_t from = kDay2, to = kDay1 + 8 * 86400 - 1;
  const auto fromLogs = Report({dir.File("logs/u_ex261210.log")}, from, to);
  const auto fromSummary = Report({dir.File("sums/u_ex261210.tarvsum")}, from, to);
  ASSERT_TRUE(fromLogs && fromSummary);
  EXPECT_TRUE(IsTrueMember(*FindReportAnalysis(*fromSummary, "traffic", "methods"), "wholeFile"));
  EXPECT_FALSE(IsTrueMember(*FindReportAnalysis(*fromSummary, "clients", "topClients"), "wholeFile"));

  const JsonValue* logBaseline = FindReportAnalysis(*fromLogs, "performance", "baseline");
  const JsonValue* sumBaseline = FindReportAnalysis(*fromSummary, "performance", "baseline");
  ASSERT_TRUE(logBaseline != nullptr && sumBaseline != nullptr);
  EXPECT_EQ(Text(sumBaseline->Find("hoursSlower")), "1");
  EXPECT_EQ(JsonToText(*sumBaseline), JsonToText(*logBaseline));

  for (const char* code : {"performance.slowerOverTime", "performance.slowerThanUsual"}) {
    SCOPED_TRACE(code);
    const JsonValue* logFinding = FindAdvice(*fromLogs, code);
    const JsonValue* sumFinding = FindAdvice(*fromSummary, code);
    ASSERT_TRUE(logFinding != nullptr && sumFinding != nullptr);
    EXPECT_EQ(JsonToText(*sumFinding), JsonToText(*logFinding));
  }
}

// logrotate at 06:25: each file spans midnight, and a day's review reads the
// end of one and the start of the next.
TEST(WindowOverSummaries, ADayOfTwoRotatedFilesSpanningMidnight) {
  TempDir dir;
  const int64_t rotate = 6 * 3600 + 25 * 60;
  test::WriteFile(dir.File("logs/access.log.1"), Traffic(kDay1 + rotate, kDay2 + rotate));
  test::WriteFile(dir.File("logs/access.log"), Traffic(kDay2 + rotate, kDay3 + rotate));
  test::SummariseLog(dir.File("logs/access.log.1"), dir.File("sums/access.log.1.tarvsum"));
  test::SummariseLog(dir.File("logs/access.log"), dir.File("sums/access.log.tarvsum"));
  const auto fromLogs = Report({dir.File("logs")}, kDay2, kDay2 + 86399);
  const auto fromSummaries = Report({dir.File("sums")}, kDay2, kDay2 + 86399);
  ASSERT_TRUE(fromLogs && fromSummaries);
  ExpectSameWindow(*fromLogs, *fromSummaries, Cut::kWholeDays);
  EXPECT_EQ(Text(FindReportAnalysis(*fromSummaries, "inventory", "lines")->Find("wholeFileSummaries")), "2");
  // Reviewed from 06:25 to 06:25, the files' own spans, the day tables are
  // the files' whole rows; from noon on, the first file's days straddle.
  const auto ownSpan = Report({dir.File("sums")}, kDay1 + rotate, kDay3 + rotate - 1);
  ASSERT_TRUE(ownSpan);
  ExpectSameWindow(*Report({dir.File("logs")}, kDay1 + rotate, kDay3 + rotate - 1), *ownSpan, Cut::kNone);
  // What the marked figures cover is named: each summary merged, whole, and
  // whether the window reached outside it (one wholly outside is not read).
  const std::string second = R"({"machine":"WEB01","file":"access.log","cut":)";
  const std::string first = R"({"machine":"WEB01","file":"access.log.1","cut":)";
  const struct {
    WindowCase window;
    std::string wholeFiles;
  } cases[] = {
      {{"from noon: the day straddles", kDay2 + 12 * 3600, kDay3 + rotate - 1, Cut::kSeries},
       "[" + second + "true}]"},
      {{"from midnight: one file cut by days, one whole", kDay2, kDay3 + rotate - 1, Cut::kWholeDays},
       "[" + first + "true}," + second + "false}]"},
      {{"one file cut by days, one straddling", kDay2, kDay3 + 3 * 3600, Cut::kSeries},
       "[" + first + "true}," + second + "true}]"},
  };
  for (const auto& [c, wholeFiles] : cases) {
    SCOPED_TRACE(c.name);
    const auto logs = Report({dir.File("logs")}, c.from, c.to);
    const auto summaries = Report({dir.File("sums")}, c.from, c.to);
    ASSERT_TRUE(logs && summaries);
    ExpectSameWindow(*logs, *summaries, c.cut);
    const JsonValue* named = FindReportAnalysis(*summaries, "inventory", "lines")->Find("wholeFiles");
    EXPECT_EQ(named != nullptr ? JsonToText(*named) : "-", wholeFiles);
  }
}

// A summary an earlier build wrote (version 7, `tarv --summary` of the log
// beside it) keeps no row's days: a window of one of its whole days cuts its
// series and leaves its clients, user agents and status codes the whole
// file's, marked so; this build's summary of the same log gives that day's.
TEST(WindowOverSummaries, ASummaryWithoutRowDaysKeepsItsTablesWhole) {
  TempDir dir;
  const std::string log = test::TestData("summaries/u_ex240301.log");
  test::SummariseLog(log, dir.File("u_ex240301.tarvsum"));
  const int64_t day = DaysFromCivil(2024, 3, 1) * 86400;
  const auto fromLog = Report({log}, day, day + 86399);
  ASSERT_TRUE(fromLog);
  const struct {
    const char* name;
    std::string summary;
    Cut cut;
  } cases[] = {
      {"an earlier build's", test::TestData("summaries/u_ex240301.v7.tarvsum"), Cut::kSeries},
      {"this build's", dir.File("u_ex240301.tarvsum"), Cut::kWholeDays},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fromSummary = Report({c.summary}, day, day + 86399);
    ASSERT_TRUE(fromSummary);
    ExpectSameWindow(*fromLog, *fromSummary, c.cut);
  }
}

// HTTP.sys error-log lines from `from` to `to` (exclusive), one every 97
// seconds: idle connections, parse rejections, abandoned and dropped
// connections, an offline pool, slow clients; on the third day the pool's
// queue is full half the time.
std::string ErrorLog(int64_t from, int64_t to) {
  static constexpr const char* kReasons[] = {"Timer_ConnectionIdle", "BadRequest",  "Connection_Abandoned_By_AppPool",
                                             "Connection_Dropped",   "AppOffline",  "Timer_MinBytesPerSecond"};
  std::string text =
      "#Fields: date time c-ip c-port s-ip s-port cs-version cs-method cs-uri streamid sc-status s-siteid "
      "s-reason s-queuename\n";
  for (int64_t t = from; t < to; t += 97) {
    const int64_t n = t / 97;
    const char* reason = t >= kDay3 && n % 2 == 0 ? "QueueFull" : kReasons[n % 6];
    const uint32_t date = CivilFromDays(t / 86400);
    const int64_t s = t % 86400;
    char line[192];
    std::snprintf(line, sizeof line, "%04u-%02u-%02u %02lld:%02lld:%02lld 192.0.2.%lld 50000 10.0.0.4 443 HTTP/1.1 GET /p%lld - 503 2 %s Shop\n",
                  date / 10000, date / 100 % 100, date % 100, static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60),
                  static_cast<long long>(1 + n % 3), static_cast<long long>(n % 4), reason);
    text += line;
  }
  return text;
}

// The finished analysis of logs or summaries under a window.
void AnalyzeWindow(const std::string& path, int64_t from, int64_t to, SourceSet& set, Analysis& analysis,
                   ScanStats& stats) {
  std::string error;
  ASSERT_TRUE(BuildSourceSet({path}, set, error)) << error;
  ScanOptions options;
  options.since = from;
  options.until = to;
  ASSERT_TRUE(AnalyzeSources(set, options, analysis, stats, error)) << error;
  ASSERT_TRUE(LoadSummarySources(set, analysis, stats, error, {from, to})) << error;
  FinishAnalysis(analysis);
}

// A summary of summaries under a window, as the summary route writes one.
void SummariseWindow(const std::string& summary, int64_t from, int64_t to, const std::string& out) {
  SourceSet set;
  Analysis analysis;
  ScanStats stats;
  AnalyzeWindow(summary, from, to, set, analysis, stats);
  SummaryHeader header;
  header.machine = "WEB01";
  header.logPath = summary;
  std::string bytes;
  ASSERT_TRUE(WriteSummary(analysis, test::WithLogBytes(stats), header, bytes));
  test::WriteFile(out, bytes);
}

// The members of the two HTTP.sys analyses that follow the window, and the
// tables that cover whole files, named so where error-log lines were cut.
struct ErrorLogMembers {
  const char* analysis;
  std::vector<const char*> members;
  const char* wholeFileMembers;
};
const ErrorLogMembers kErrorLogWindowed[] = {
    {"httpSysRejections",
     {"lines", "files", "badLines", "withoutIdle", "byCategory", "days"},
     R"(["reasons","queues","parseClients","parseUrls"])"},
    {"droppedConnections", {"abandoned", "dropped", "days"}, R"(["reasons","queues"])"},
};
const char* const kErrorLogCodes[] = {"errors.httpSysServiceUnavailable", "errors.appPoolAbandoned",
                                      "security.httpSysParseRejections"};

std::string Requests(const JsonValue& finding) { return Text(finding.Find("values")->Find("requests")); }

// The error-log lines, their categories and their days follow the window;
// the tables of reasons, queues and parse rejections, and the findings that
// name one of theirs, cover the whole file and are named so exactly when
// error-log lines were cut; no share is above 1.
void ExpectSameErrorLog(const JsonValue& fromLogs, const JsonValue& fromSummaries, bool cut) {
  for (const ErrorLogMembers& analysis : kErrorLogWindowed) {
    SCOPED_TRACE(analysis.analysis);
    const JsonValue* log = FindReportAnalysis(fromLogs, "errors", analysis.analysis);
    const JsonValue* sum = FindReportAnalysis(fromSummaries, "errors", analysis.analysis);
    ASSERT_TRUE(log != nullptr && sum != nullptr);
    for (const char* member : analysis.members) {
      const JsonValue* a = log->Find(member);
      const JsonValue* b = sum->Find(member);
      EXPECT_EQ(b != nullptr ? JsonToText(*b) : "-", a != nullptr ? JsonToText(*a) : "-") << member;
    }
    EXPECT_EQ(log->Find("wholeFile"), nullptr);
    EXPECT_EQ(log->Find("wholeFileMembers"), nullptr);
    EXPECT_EQ(sum->Find("wholeFile"), nullptr) << "its lines are the window's";
    const JsonValue* marks = sum->Find("wholeFileMembers");
    EXPECT_EQ(marks != nullptr ? JsonToText(*marks) : "-", cut ? analysis.wholeFileMembers : "-");
    if (!cut) {
      EXPECT_EQ(JsonToText(*sum), JsonToText(*log));
    }
  }
  ExpectNoShareAboveOne(fromSummaries);
  for (const char* code : kErrorLogCodes) {
    SCOPED_TRACE(code);
    const JsonValue* logFinding = FindAdvice(fromLogs, code);
    const JsonValue* sumFinding = FindAdvice(fromSummaries, code);
    ASSERT_EQ(sumFinding != nullptr, logFinding != nullptr);
    if (logFinding == nullptr) continue;
    EXPECT_EQ(Requests(*sumFinding), Requests(*logFinding));
    EXPECT_FALSE(IsTrueMember(*logFinding, "wholeFile"));
    EXPECT_EQ(IsTrueMember(*sumFinding, "wholeFile"), cut);
    if (!cut) {
      EXPECT_EQ(JsonToText(*sumFinding), JsonToText(*logFinding));
    }
  }
}

TEST(WindowOverSummaries, ErrorLogFiguresFollowTheWindow) {
  TempDir dir;
  test::WriteFile(dir.File("logs/httperr1.log"), ErrorLog(kDay1, kDay3 + 86400));
  test::SummariseLog(dir.File("logs/httperr1.log"), dir.File("sums/httperr1.tarvsum"));
  // An error log keeps no rows by day: any cut leaves its tables whole.
  const WindowCase cases[] = {
      {"inside a day", kDay2 + 6 * 3600, kDay2 + 18 * 3600 - 1, Cut::kSeries},
      {"one whole day", kDay3, kDay3 + 86399, Cut::kSeries},
      {"straddling midnight", kDay1 + 12 * 3600, kDay2 + 12 * 3600 - 1, Cut::kSeries},
      {"around every day", kDay1 - 86400, kDay3 + 2 * 86400, Cut::kNone},
      {"no window", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), Cut::kNone},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool cut = c.cut != Cut::kNone;
    const auto fromLog = Report({dir.File("logs/httperr1.log")}, c.from, c.to);
    const auto fromSummary = Report({dir.File("sums/httperr1.tarvsum")}, c.from, c.to);
    ASSERT_TRUE(fromLog && fromSummary);
    ExpectSameErrorLog(*fromLog, *fromSummary, cut);
    // A summary written from the summary under the window keeps what the
    // window cut and reads back the same figures.
    SummariseWindow(dir.File("sums/httperr1.tarvsum"), c.from, c.to, dir.File("windowed/httperr1.tarvsum"));
    const auto fromWindowed = Report({dir.File("windowed/httperr1.tarvsum")}, std::numeric_limits<int64_t>::min(),
                                     std::numeric_limits<int64_t>::max());
    ASSERT_TRUE(fromWindowed);
    ExpectSameErrorLog(*fromLog, *fromWindowed, cut);
  }
  // A window that holds none of the lines: no error log to speak of.
  for (const std::string& path : {dir.File("logs/httperr1.log"), dir.File("sums/httperr1.tarvsum")}) {
    const auto none = Report({path}, kDay1 - 2 * 86400, kDay1 - 86400);
    ASSERT_TRUE(none);
    EXPECT_EQ(Text(FindChapter(*none, "errors")->Find("reason")), "noValidLines") << path;
    EXPECT_EQ(Text(FindReportAnalysis(*none, "inventory", "sources")->Find("httperr")), "") << path;
  }
}

// An access log and an error log summarised side by side, each cut or not by
// the window: the whole-file marks of each follow its own cut only.
TEST(WindowOverSummaries, AccessLogAndErrorLogCutsMarkTheirOwnTables) {
  TempDir dir;
  struct Case {
    const char* name;
    int64_t accessFrom, accessTo, errorFrom, errorTo;
    bool accessCut, errorCut;
  };
  const Case cases[] = {
      {"only the access log reaches outside", kDay1, kDay3 + 86400, kDay2 + 3600, kDay2 + 7200, true, false},
      {"only the error log reaches outside", kDay2 + 3600, kDay2 + 7200, kDay1, kDay3 + 86400, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string logs = dir.File(std::string(c.name) + "/logs");
    const std::string sums = dir.File(std::string(c.name) + "/sums");
    test::WriteFile(logs + "/access.log", Traffic(c.accessFrom, c.accessTo));
    test::WriteFile(logs + "/httperr1.log", ErrorLog(c.errorFrom, c.errorTo));
    test::SummariseLog(logs + "/access.log", sums + "/access.tarvsum");
    test::SummariseLog(logs + "/httperr1.log", sums + "/httperr1.tarvsum");
    const auto fromLogs = Report({logs}, kDay2, kDay2 + 86399);
    const auto fromSummaries = Report({sums}, kDay2, kDay2 + 86399);
    ASSERT_TRUE(fromLogs && fromSummaries);
    ExpectSameErrorLog(*fromLogs, *fromSummaries, c.errorCut);
    // A day's window cuts the user agents' rows to the day.
    EXPECT_FALSE(IsTrueMember(*FindReportAnalysis(*fromSummaries, "security", "suspiciousAgents"), "wholeFile"));
    EXPECT_EQ(IsTrueMember(*FindReportAnalysis(*fromSummaries, "security", "unusualMethods"), "wholeFile"),
              c.accessCut);
    EXPECT_EQ(Text(fromSummaries->Find("summary")->Find("requests")), Text(fromLogs->Find("summary")->Find("requests")));
  }
}

}  // namespace
}  // namespace tarv

namespace tarv {
namespace {

// An analysis of the report; nullptr when it has none.
const JsonValue* At(const JsonValue& report, const std::string& chapter, const std::string& analysis) {
  return FindReportAnalysis(report, chapter, analysis);
}

// Where it stands, for the message.
std::string Join(const std::string& at, const std::string& key) { return at + "." + key; }

// A value as text, cut short for a message.
std::string Short(const JsonValue* value) {
  if (value == nullptr) return "(none)";
  const std::string text = JsonToText(*value);
  return text.size() > 160 ? text.substr(0, 160) + "..." : text;
}

// The sample lines a report over logs shows and one over summaries cannot
// (their lines stay where they were summarised).
bool SampleLines(const JsonMember& member) {
  return member.key == "linesSeen" || (member.key == "lines" && member.value.kind == JsonKind::Array);
}

// The n-th member named key of an object (a key may stand twice, as the key
// numbers' "status" does); nullptr when it has none.
const JsonValue* FindNth(const JsonValue* object, const std::string& key, size_t n) {
  if (object == nullptr) return nullptr;
  for (const JsonMember& member : object->members) {
    if (member.key == key && n-- == 0) return &member.value;
  }
  return nullptr;
}

// What the two reports a member is checked against hold at its place.
struct Spans {
  const JsonValue* windowed;  // the logs cut to the window
  const JsonValue* whole;     // the whole logs, no window
};

// The members a report over summaries leaves out where a window cut them
// and the files' value is not theirs either, by analysis.
const std::set<std::string> kLeftOutUnderACut = {
    "clients.topClients:bytesOut",  "clients.topClients:peakPerMinute", "clients.topClients:firstSeen",
    "clients.topClients:lastSeen",  "clients.uniqueOverTime:clients",   "clients.uniqueOverTime:perHour",
    "bandwidth.consumers:clients",
    "security.scanners:requests",   "security.loginAttacks:requests",   "security.highRate:requests",
    "logging.volume:bytesPerDay",
};

// A value of the report over summaries against the report its place says:
// the windowed logs', or the whole logs' where it stands under a mark (its
// analysis' "wholeFile", or its name in a "wholeFileMembers" of an object
// above it, which marks the members so named there and below). Objects and
// lists are walked member by member and row by row.
void ExpectSpans(const JsonValue& value, const Spans& other, bool marked, std::set<std::string> named,
                 const std::string& analysis, const std::string& at, size_t& checked) {
  ++checked;
  const JsonValue* ref = marked ? other.whole : other.windowed;
  if (ref == nullptr) {
    ADD_FAILURE() << at << " = " << Short(&value)
                  << (marked ? " is marked, but the whole files' report has nothing there"
                             : " is not marked and not in the window's report");
    return;
  }
  if (value.IsObject()) {
    if (const JsonValue* marks = value.Find("wholeFileMembers")) {
      for (const JsonValue& name : marks->items) named.insert(name.text);
    }
    std::map<std::string, size_t> seen;
    for (const JsonMember& member : value.members) {
      if (member.key == "wholeFileMembers" || member.key == "wholeFile") continue;
      const size_t n = seen[member.key]++;
      ExpectSpans(member.value, {FindNth(other.windowed, member.key, n), FindNth(other.whole, member.key, n)},
                  marked || named.contains(member.key), named, analysis, Join(at, member.key), checked);
    }
    for (const JsonMember& member : ref->members) {
      if (SampleLines(member) || value.Find(member.key) != nullptr) continue;
      EXPECT_TRUE(kLeftOutUnderACut.contains(analysis + ":" + member.key))
          << Join(at, member.key) << " = " << Short(&member.value) << " is left out";
    }
    return;
  }
  if (value.kind == JsonKind::Array) {
    ASSERT_EQ(value.items.size(), ref->items.size()) << at << ": " << Short(&value) << " against " << Short(ref);
    const auto row = [](const JsonValue* list, size_t i) {
      return list != nullptr && i < list->items.size() ? &list->items[i] : nullptr;
    };
    for (size_t i = 0; i < value.items.size(); ++i) {
      ExpectSpans(value.items[i], {row(other.windowed, i), row(other.whole, i)}, marked, named, analysis,
                  at + "[" + std::to_string(i) + "]", checked);
    }
    return;
  }
  EXPECT_EQ(JsonToText(value), JsonToText(*ref)) << at << (marked ? " (marked)" : "");
}

// The findings of a report over the logs cut to the window, as the report
// builder holds them.
std::vector<Advice> WindowFindings(const std::string& folder, int64_t from, int64_t to) {
  SourceSet set;
  Analysis analysis;
  ScanStats stats;
  AnalyzeWindow(folder, from, to, set, analysis, stats);
  const ReportInput input = MakeReportInput(folder, set, analysis, stats);
  ReportOptions options;
  options.from = from;
  options.to = to;
  ReportContext ctx(input, options);
  ReportOutput out;
  WriteReportDocument(ctx, out);
  return ctx.advice;
}

// The five questions' answers made of findings, of the window's findings
// only: those of the logs cut to the window that a report over summaries
// can give for the window, as its marks say (a table of the files read is
// marked where a window cut a summary).
JsonValue WindowAnswers(const JsonValue& windowed, const std::vector<Advice>& findings,
                        const JsonValue& fromSummaries) {
  const auto marked = [&](const char* chapter, const char* analysis) {
    const JsonValue* a = FindReportAnalysis(fromSummaries, chapter, analysis);
    return a != nullptr && (IsTrueMember(*a, "wholeFile") || a->Find("wholeFileMembers") != nullptr);
  };
  const bool tables = marked("traffic", "methods"), dayTables = marked("clients", "topClients");
  const bool httpErrTables = marked("errors", "httpSysRejections");
  int64_t worst = -1;
  uint64_t security = 0;
  for (const Advice& advice : findings) {
    const ReadFrom from = FindingReadsFrom(advice.code);
    if ((from == ReadFrom::kTables && tables) || (from == ReadFrom::kDayTables && dayTables) ||
        (from == ReadFrom::kHttpErrTables && httpErrTables)) {
      continue;
    }
    const int64_t severity = static_cast<int32_t>(advice.severity);
    if (advice.countsAsSomethingWrong) worst = std::max(worst, severity);
    if (std::string_view(advice.chapter) == "security" && severity >= 1) ++security;
  }
  JsonValue answers = windowed;
  for (JsonMember& member : answers.members) {
    if (member.key == "somethingWrong") member.value.boolean = worst > 0;
    if (member.key == "severity") member.value = JsonValue(std::string(SeverityWord(worst)));
    if (member.key == "securityFindings") member.value = JsonValue(security);
  }
  return answers;
}

// What an analysis of the report over summaries describes besides its
// lines: the files read (logs or summaries) and how the window met them.
struct OfTheFilesRead {
  const char* analysis;
  std::vector<const char*> members;  // empty: the analysis entire
};
const OfTheFilesRead kOfTheFilesRead[] = {
    {"inventory.files", {}},
    {"inventory.summaries", {}},
    {"inventory.sources", {}},
    {"inventory.lines", {"wholeFileSummaries", "summaryMinutes", "wholeFiles"}},
};

// Every member of every analysis of a report over summaries under a window is
// the log's over the same window, or, where it or its analysis is marked,
// the whole logs'.
TEST(WindowOverSummaries, EveryMemberIsTheWindowsOrMarkedAsTheWholeFiles) {
  TempDir dir;
  test::WriteFile(dir.File("logs/access.log"), Traffic(kDay1, kDay3 + 86400));
  test::WriteFile(dir.File("logs/httperr1.log"), ErrorLog(kDay1, kDay3 + 86400));
  // Visitors who come for ten minutes each: an hour's clients are not its
  // half hour's.
  std::string visits;
  for (int64_t t = kDay2 + 9 * 3600; t < kDay2 + 13 * 3600; t += 20) {
    visits += Line(t, "10.2." + std::to_string(t / 600 % 250) + ".1", "/v", 200, "Mozilla/5.0 Firefox/120.0");
  }
  test::WriteFile(dir.File("logs/visits.log"), visits);
  for (const char* log : {"access", "httperr1", "visits"}) {
    test::SummariseLog(dir.File(std::string("logs/") + log + ".log"), dir.File(std::string("sums/") + log + ".tarvsum"));
  }
  // The visits lie wholly outside the hour, inside the day and across the
  // edges of the others.
  for (const auto& [name, from, to] : {std::tuple{"an hour", kDay2 + 3600, kDay2 + 7199},
                                       std::tuple{"a whole day", kDay2, kDay2 + 86399},
                                       std::tuple{"straddling midnight", kDay1 + 12 * 3600, kDay2 + 12 * 3600 - 1},
                                       std::tuple{"10:30 to 11:45, inside hours", kDay2 + 37800, kDay2 + 42299}}) {
    SCOPED_TRACE(name);
    const auto fromLogs = Report({dir.File("logs")}, from, to);
    const auto fromSummaries = Report({dir.File("sums")}, from, to);
    ASSERT_TRUE(fromLogs && fromSummaries);
    // The whole files the marks speak of are those the report names: the
    // logs of the summaries it read, without a window.
    const JsonValue* named = FindReportAnalysis(*fromSummaries, "inventory", "lines")->Find("wholeFiles");
    ASSERT_NE(named, nullptr);
    std::vector<std::string> logs;
    for (const JsonValue& file : named->items) logs.push_back(dir.File("logs/" + Text(file.Find("file"))));
    const auto whole = Report(logs, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    ASSERT_TRUE(whole);
    size_t checked = 0;
    for (const JsonValue& chapter : fromSummaries->Find("chapters")->items) {
      const std::string id = Text(chapter.Find("id"));
      const JsonValue* analyses = chapter.Find("analyses");
      if (analyses == nullptr) continue;
      for (const JsonMember& analysis : analyses->members) {
        const std::string at = id + "." + analysis.key;
        const OfTheFilesRead* files = nullptr;
        for (const OfTheFilesRead& entry : kOfTheFilesRead) {
          if (at == entry.analysis) files = &entry;
        }
        if (files != nullptr && files->members.empty()) continue;
        const JsonValue* windowed = At(*fromLogs, id, analysis.key);
        const JsonValue* wholeFile = At(*whole, id, analysis.key);
        ASSERT_TRUE(windowed != nullptr && wholeFile != nullptr) << at;
        JsonValue answers;
        if (at == "overview.fiveQuestions") {
          answers = WindowAnswers(*windowed, WindowFindings(dir.File("logs"), from, to), *fromSummaries);
          windowed = &answers;
        }
        JsonValue members = analysis.value;
        if (files != nullptr) {
          std::erase_if(members.members, [files](const JsonMember& member) {
            return std::find_if(files->members.begin(), files->members.end(),
                                [&](const char* key) { return member.key == key; }) != files->members.end();
          });
        }
        ExpectSpans(members, {windowed, wholeFile}, IsTrueMember(analysis.value, "wholeFile"), {}, at, at, checked);
      }
    }
    EXPECT_GT(checked, 500u);
  }
}

}  // namespace
}  // namespace tarv
