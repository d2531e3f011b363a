#include "agent/file_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <utility>

#include "agent/entry_points.h"
#include "agent/store.h"
#include "analysis/summary_file.h"
#include "core/files.h"
#include "core/hash.h"
#include "platform/clock.h"
#include "platform/fault.h"
#include "report/report_lookup.h"
#include "report/service/report_service.h"
#include "tests/agent/log_maker.h"
#include "tests/analysis/summary_expect.h"
#include "tests/support/test_support.h"
#include "tests/support/log_bytes.h"

namespace tarv::net {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct Forwarded {
  uint64_t from;
  uint64_t to;
  std::string site;
};
std::vector<Forwarded> forwarded;

// A forwarder that only notes the ranges it is handed.
void InstallForwarder() {
  forwarded.clear();
  AgentEntryPoints steps;
  steps.forwardEnabled = [] { return true; };
  steps.forwardFileRange = [](const SourceFile&, uint64_t from, uint64_t to, const std::string& site) {
    forwarded.push_back({from, to, site});
    return to;
  };
  RegisterAgentSteps(steps);
}

SourceFile FileOf(const std::string& path) {
  SourceSet set;
  std::string reason;
  EXPECT_TRUE(ExpandPath(path, set, reason)) << reason;
  return set.files.empty() ? SourceFile() : set.files.front();
}

struct Stored {
  Analysis analysis;
  ScanStats stats;
  SummaryHeader header;
};

Stored ReadStored(const std::string& path) {
  Stored s;
  std::string error;
  EXPECT_TRUE(ReadSummary(ReadFile(path), s.analysis, s.stats, s.header, error)) << error;
  return s;
}

// The summary's bytes with what may differ between two summaries of one log
// set aside: when and by which reads it was made, and the order of its node
// list.
std::string Comparable(const std::string& path) {
  Stored s = ReadStored(path);
  s.header.madeAt = 1;
  s.stats.bytesRead = 0;
  for (auto& list : s.analysis.fileNodes) std::sort(list.begin(), list.end());
  std::string bytes;
  EXPECT_TRUE(WriteSummary(s.analysis, test::WithLogBytes(s.stats), s.header, bytes));
  return bytes;
}

class FileSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallForwarder();
    options_.read.threads = 1;
    options_.machine = "web01";
    source_ = {"web", dir_.File("logs"), false};
  }
  void TearDown() override {
    RegisterAgentSteps(AgentEntryPoints());
    platform::ClearFaults();
  }

  bool Update(const std::string& log, const std::string& summary, std::string& error) {
    return UpdateFileSummary(options_, source_, FileOf(log), summary, error) == SummaryUpdate::kWritten;
  }
  void ExpectUpdate(const std::string& log, const std::string& summary) {
    std::string error;
    ASSERT_TRUE(Update(log, summary, error)) << error;
  }
  TailState Tail(const std::string& summary) {
    TailState state;
    EXPECT_TRUE(ReadTailState(summary, state));
    return state;
  }

  TempDir dir_;
  AgentOptions options_;
  AgentSource source_;
};

// A sidecar without the forwarded offset (written before the forwarder held
// lines) had every covered line forwarded.
TEST(TailStateTest, ParsesUpToFiveNumbers) {
  struct Case {
    const char* text;
    bool valid;
    TailState state;
  } cases[] = {
      {"1048576 42 4096\n", true, {1048576, 42, 4096, 1048576, 0}},
      {"1048576 42 4096 1000 1789196700\n", true, {1048576, 42, 4096, 1000, 1789196700}},
      {"100 42 4096 1000", true, {100, 42, 4096, 100, 0}},  // never beyond the covered end
      {" 12\t3\n4 trailing", true, {12, 3, 4, 12, 0}},
      {"5 7", true, {5, 7, 0, 5, 0}},
      {"5", false, {}},
      {"0 1 2", false, {}},
      {"", false, {}},
      {"x 1 2", false, {}},
      {"18446744073709551615 1 1", true, {18446744073709551615ull, 1, 1, 18446744073709551615ull, 0}},
      {"18446744073709551616 1 1", false, {}},
  };
  for (const Case& c : cases) {
    TailState state;
    EXPECT_EQ(ParseTailState(c.text, state), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(state.offset, c.state.offset) << c.text;
    EXPECT_EQ(state.headIdentity, c.state.headIdentity) << c.text;
    EXPECT_EQ(state.headLength, c.state.headLength) << c.text;
    EXPECT_EQ(state.forwarded, c.state.forwarded) << c.text;
    EXPECT_EQ(state.heldSince, c.state.heldSince) << c.text;
  }
  EXPECT_EQ(TailStateText({1048576, 42, 4096, 1000, 7}), "1048576 42 4096 1000 7\n");
}

// The heart of the agent: a log summarised again and again as it grows,
// in steps that end anywhere (inside a line, inside a "#Fields:" block),
// gives the summary of the whole log made in one pass.
TEST_F(FileSummaryTest, GrowingLogGivesTheOnePassSummary) {
  for (test::LogKind kind : {test::LogKind::kW3c, test::LogKind::kCombined}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(kind == test::LogKind::kW3c ? "w3c" : "combined") + " threads " +
                   std::to_string(threads));
      options_.read.threads = threads;
      const std::string full = test::MakeAgentLog(kind, 7 + threads, 12000);
      std::mt19937_64 random(threads);
      std::vector<uint64_t> cuts = test::CutsInsideHeaders(full);
      for (int i = 0; i < 30; ++i) {
        const uint64_t scale = i % 3 == 0 ? 40 : i % 3 == 1 ? 4000 : 400000;
        cuts.push_back(random() % full.size() % (scale * (i + 1)));
      }
      // The agent leaves a log that holds no request line yet to its next change.
      const uint64_t firstRecord = full.find('\n', full.find("\n2026") + 1) + 1;
      std::erase_if(cuts, [&](uint64_t cut) { return kind == test::LogKind::kW3c && cut < firstRecord; });
      std::sort(cuts.begin(), cuts.end());
      cuts.push_back(full.size());

      const std::string log = dir_.File("logs/u_ex260301.log");
      const std::string grown = dir_.File("grown/u_ex260301.log.tarvsum");
      CreateDirectories(dir_.File("grown"));
      std::remove(grown.c_str());
      std::remove((grown + ".tail").c_str());
      uint64_t extensions = 0;
      for (uint64_t cut : cuts) {
        WriteFile(log, std::string_view(full).substr(0, cut));
        if (full.rfind('\n', cut - 1) == std::string::npos) continue;
        ExpectUpdate(log, grown);
        const TailState state = Tail(grown);
        EXPECT_EQ(state.offset, full.rfind('\n', cut - 1) + 1) << "cut at " << cut;
        extensions += 1;
      }
      EXPECT_GT(extensions, 25u);

      const std::string once = dir_.File("once/u_ex260301.log.tarvsum");
      CreateDirectories(dir_.File("once"));
      ExpectUpdate(log, once);
      const Stored a = ReadStored(once);
      const Stored b = ReadStored(grown);
      test::ExpectSameAnalysis(a.analysis, b.analysis);
      EXPECT_GT(a.analysis.outOfOrder, 0u);
      ASSERT_EQ(a.stats.sections.size(), b.stats.sections.size());
      EXPECT_TRUE(Comparable(once) == Comparable(grown));
      EXPECT_EQ(a.stats.bytes, full.size());
      // Each range was handed on once, in order, and together they are the log.
      uint64_t covered = 0;
      for (const Forwarded& range : forwarded) {
        if (range.from == 0) covered = 0;
        EXPECT_EQ(range.from, covered);
        covered = range.to;
      }
      EXPECT_EQ(covered, full.size());
    }
  }
}

TEST_F(FileSummaryTest, ExtensionReadsOnlyTheNewLines) {
  const std::string log = dir_.File("logs/u_ex1.log");
  const std::string summary = dir_.File("store/web/u_ex1.log.tarvsum");
  CreateDirectories(dir_.File("store/web"));
  const std::string full = test::MakeAgentLog(test::LogKind::kW3c, 3, 2000);
  const size_t first = full.find('\n', full.size() / 2) + 1;
  WriteFile(log, full.substr(0, first));
  ExpectUpdate(log, summary);
  const uint64_t firstRead = ReadStored(summary).stats.bytesRead;
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].from, 0u);
  EXPECT_EQ(forwarded[0].to, first);
  EXPECT_EQ(forwarded[0].site, "web");
  const TailState before = Tail(summary);
  EXPECT_EQ(before.offset, first);
  EXPECT_EQ(before.headLength, 4096u);

  // Three more lines: extended, the offset at the end of the third, only
  // those lines handed on.
  size_t third = first;
  for (int i = 0; i < 3; ++i) third = full.find('\n', third) + 1;
  WriteFile(log, full.substr(0, third));
  WriteFile(summary + ".sent", "123");
  ExpectUpdate(log, summary);
  ASSERT_EQ(forwarded.size(), 2u);
  EXPECT_EQ(forwarded[1].from, first);
  EXPECT_EQ(forwarded[1].to, third);
  const TailState after = Tail(summary);
  EXPECT_EQ(after.offset, third);
  EXPECT_EQ(after.headIdentity, before.headIdentity);
  EXPECT_FALSE(std::ifstream(summary + ".sent").good());
  const Stored s = ReadStored(summary);
  EXPECT_EQ(s.stats.bytes, third);
  // The new lines, and the last stored lines read again for their time.
  EXPECT_LT(s.stats.bytesRead - firstRead, 16384u);
  EXPECT_GT(first, 65536u);
  EXPECT_EQ(s.header.machine, "web01");
  EXPECT_EQ(s.header.site, "web");
  EXPECT_EQ(s.header.fileName, "u_ex1.log");
  EXPECT_EQ(s.header.logPath, log);

  // Half a line more: nothing new is complete, the summary is written again
  // with the same content.
  const std::string content = Comparable(summary);
  WriteFile(log, full.substr(0, third + 10));
  WriteFile(summary + ".sent", "123");
  ExpectUpdate(log, summary);
  EXPECT_EQ(forwarded.size(), 2u);
  EXPECT_EQ(Tail(summary).offset, third);
  EXPECT_TRUE(Comparable(summary) == content);
  EXPECT_FALSE(std::ifstream(summary + ".sent").good());
}

TEST_F(FileSummaryTest, ChangedLogsAreSummarisedWholeAgain) {
  const std::string full = test::MakeAgentLog(test::LogKind::kW3c, 5, 300);
  const size_t half = full.find('\n', full.size() / 2) + 1;
  struct Case {
    const char* name;
    std::string next;   // the log at the second update
    std::string tail;   // planted before it; empty: the one the first update wrote
    bool breakSummary;  // the stored summary damaged before it
    bool offsetBack;    // the sidecar's offset moved back to an earlier line
  } cases[] = {
      {"first bytes replaced", "#Software: IIS\n" + full.substr(15), "", false, false},
      {"cut below the offset", full.substr(0, half / 2), "", false, false},
      {"sidecar with two numbers", full, "77 1", false, false},
      {"sidecar unreadable", full, "garbage", false, false},
      {"damaged summary", full, "", true, false},
      {"offset moved back", full, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string log = dir.File("u_ex1.log");
    const std::string summary = dir.File("u_ex1.log.tarvsum");
    WriteFile(log, full.substr(0, half));
    ExpectUpdate(log, summary);
    WriteFile(log, c.next);
    if (!c.tail.empty()) WriteFile(summary + ".tail", c.tail);
    if (c.breakSummary) WriteFile(summary, ReadFile(summary).substr(0, 200));
    if (c.offsetBack) {
      TailState moved = Tail(summary);
      moved.offset = full.find('\n', half / 2) + 1;
      WriteFile(summary + ".tail", TailStateText(moved));
    }
    // The same log summarised again goes on forwarding where its lines
    // stopped going; another log is forwarded whole.
    const uint64_t delivered = c.breakSummary || c.offsetBack ? Tail(summary).forwarded : 0;
    forwarded.clear();
    ExpectUpdate(log, summary);
    const uint64_t end = c.next.rfind('\n') + 1;
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0].from, delivered);
    EXPECT_EQ(forwarded[0].to, end);
    const TailState state = Tail(summary);
    EXPECT_EQ(state.offset, end);
    EXPECT_NE(state.headLength, 0u);
    uint64_t length = 0;
    EXPECT_EQ(state.headIdentity, HeadIdentity(FileOf(log), state.headLength, length));

    const std::string once = dir.File("once.tarvsum");
    ExpectUpdate(log, once);
    EXPECT_TRUE(Comparable(once) == Comparable(summary));
  }
}

// Lines of days far outside the store's window (a year before it, counted
// from the log's newest day, or ahead of the clock) are left out of the
// summary, which records their requests by status class; a store kept
// without end keeps every day.
TEST_F(FileSummaryTest, DaysFarOutsideTheStoresWindowAreDropped) {
  platform::SetClockForTesting(int64_t{1'796'083'200} * 1000);  // 2026-12-01 00:00:00
  const std::string log = dir_.File("u_ex1.log");
  WriteFile(log,
            "#Fields: date time cs-method cs-uri-stem sc-status time-taken\n"
            "1990-01-01 10:00:00 GET /old 200 5\n"
            "2025-06-01 10:00:00 GET /kept 200 5\n"
            "2026-03-01 10:00:00 GET /kept 200 5\n"
            "2030-01-01 10:00:00 GET /ahead 200 5\n");
  for (const int keepDays : {7, 0}) {
    SCOPED_TRACE(keepDays);
    options_.keepDays = keepDays;
    const std::string summary = dir_.File("u_ex1." + std::to_string(keepDays) + ".tarvsum");
    ExpectUpdate(log, summary);
    const Stored s = ReadStored(summary);
    EXPECT_EQ(s.analysis.lines, keepDays == 7 ? 2u : 4u);
    std::vector<uint32_t> dates;
    for (const DayStats& day : s.analysis.days) dates.push_back(day.date);
    std::sort(dates.begin(), dates.end());
    const std::vector<uint32_t> kept =
        keepDays == 7 ? std::vector<uint32_t>{20250601, 20260301}
                      : std::vector<uint32_t>{19900101, 20250601, 20260301, 20300101};
    EXPECT_EQ(dates, kept);
    EXPECT_EQ(s.analysis.endpointDays.count(), dates.size());
    EXPECT_EQ(s.analysis.endpoints.count(), keepDays == 7 ? 1u : 3u);
    EXPECT_EQ(s.analysis.statusCounts[200], s.analysis.lines);
    EXPECT_EQ(s.analysis.farDayRequests[2], keepDays == 7 ? 2u : 0u);
    EXPECT_EQ(s.analysis.cutRequests[2], 0u);
    EXPECT_EQ(s.analysis.outsideWindow, 0u);
  }

  // A log that grows by a day more than a year after its first: the first
  // day, kept until then, is left out from then on, as one pass leaves it.
  options_.keepDays = 7;
  const std::string grown = dir_.File("u_ex2.log");
  const std::string head = "#Fields: date time cs-method cs-uri-stem sc-status time-taken\n";
  WriteFile(grown, head + "2025-06-01 10:00:00 GET /old 404 5\n");
  const std::string summary = dir_.File("u_ex2.tarvsum");
  ExpectUpdate(grown, summary);
  EXPECT_EQ(ReadStored(summary).analysis.lines, 1u);
  WriteFile(grown, head + "2025-06-01 10:00:00 GET /old 404 5\n2026-11-30 10:00:00 GET /new 200 5\n");
  ExpectUpdate(grown, summary);
  const Stored s = ReadStored(summary);
  EXPECT_EQ(s.analysis.lines, 1u);
  EXPECT_EQ(s.analysis.statusCounts[200], 1u);
  EXPECT_EQ(s.analysis.farDayRequests[4], 1u);
  const std::string once = dir_.File("u_ex2.once.tarvsum");
  ExpectUpdate(grown, once);
  EXPECT_EQ(ReadStored(once).analysis.farDayRequests[4], 1u);
  platform::ResetClock();
}

// An error log's lines of days far outside the store's window are left out
// of its summary too, tables and counts alike, which records how many.
TEST_F(FileSummaryTest, AnErrorLogsFarDaysAreLeftOutOfEverything) {
  platform::SetClockForTesting(int64_t{1'796'083'200} * 1000);  // 2026-12-01 00:00:00
  const std::string log = dir_.File("httperr1.log");
  WriteFile(log,
            "#Fields: date time c-ip c-port s-ip s-port cs-version cs-method cs-uri sc-status s-siteid s-reason "
            "s-queuename\n"
            "1990-01-01 10:00:00 10.0.0.1 1 10.0.0.9 80 HTTP/1.1 GET /old 400 - BadRequest -\n"
            "2026-11-30 10:00:00 10.0.0.2 2 10.0.0.9 80 HTTP/1.1 GET /kept 503 1 AppOffline Pool\n"
            "2026-11-30 10:00:01 10.0.0.2 3 10.0.0.9 80 - - - - - Timer_ConnectionIdle -\n"
            "2030-01-01 10:00:00 10.0.0.3 4 10.0.0.9 80 HTTP/1.1 GET /ahead 503 1 QueueFull Far\n");
  for (const int keepDays : {7, 0}) {
    SCOPED_TRACE(keepDays);
    options_.keepDays = keepDays;
    const std::string summary = dir_.File("httperr1." + std::to_string(keepDays) + ".tarvsum");
    ExpectUpdate(log, summary);
    const HttpErrStats& errors = ReadStored(summary).analysis.httpErr;
    EXPECT_EQ(errors.lines, keepDays == 7 ? 2u : 4u);
    EXPECT_EQ(errors.farDayLines, keepDays == 7 ? 2u : 0u);
    EXPECT_EQ(errors.byCategory[kHttpErrServiceUnavailable], keepDays == 7 ? 1u : 2u);
    EXPECT_EQ(errors.byCategory[kHttpErrParse], keepDays == 7 ? 0u : 1u);
    EXPECT_EQ(errors.reasons.count(), keepDays == 7 ? 2u : 4u);
    EXPECT_EQ(errors.queues.count(), keepDays == 7 ? 1u : 2u);
    EXPECT_EQ(errors.parseClients.count(), keepDays == 7 ? 0u : 1u);
    EXPECT_EQ(errors.days.size(), keepDays == 7 ? 1u : 3u);
    EXPECT_EQ(ReadStored(summary).analysis.outsideWindow, 0u);
  }
  platform::ResetClock();
}

// Expects no number in the report to equal `number`, no string to hold
// `text` and no member to mark whole files.
void ExpectNowhere(const JsonValue& value, const std::string& number, const std::string& text,
                   const std::string& where = "report") {
  if (value.kind == JsonKind::Number) {
    EXPECT_NE(value.text, number) << where;
  }
  if (value.kind == JsonKind::String) {
    EXPECT_EQ(value.text.find(text), std::string::npos) << where;
  }
  for (const JsonValue& item : value.items) ExpectNowhere(item, number, text, where + "[]");
  for (const JsonMember& member : value.members) {
    EXPECT_FALSE(member.key == "wholeFile" && member.value.kind == JsonKind::Bool && member.value.boolean) << where;
    ExpectNowhere(member.value, number, text, where + "." + member.key);
  }
}

// A day's 1,000 clean lines and ten stamped three days ahead (from client
// 10.0.0.66, 500s on /far-ahead): the agent leaves the ten out of its summary, read
// in one pass or as the log grew, and the report of the day from it holds
// 1,000 requests, nothing of the ten, no table marked as covering whole files,
// and says what it left out and why.
TEST_F(FileSummaryTest, LinesLeftOutOfTheSummaryAreLeftOutOfEverything) {
  const int64_t today = int64_t{1'796'083'200};  // 2026-12-01 00:00:00
  std::string clean[2];
  for (int i = 0; i < 1000; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "2026-11-30 %02d:%02d:%02d 10.0.0.%d GET /a 200 5\n", i / 60 % 24, i % 60,
                  i * 7 % 60, 1 + i % 9);
    clean[i / 500] += line;
  }
  std::string ahead;
  for (int i = 0; i < 10; ++i) ahead += "2026-12-04 10:00:0" + std::to_string(i) + " 10.0.0.66 GET /far-ahead 500 5\n";
  const std::string head = "#Fields: date time c-ip cs-method cs-uri-stem sc-status time-taken\n";
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // the log as each update finds it
  } cases[] = {
      {"one pass", {head + clean[0] + ahead + clean[1]}},
      {"the ten appended", {head + clean[0], head + clean[0] + ahead + clean[1]}},
      {"clean lines appended after the ten", {head + clean[0] + ahead, head + clean[0] + ahead + clean[1]}},
  };
  options_.keepDays = 7;
  std::string once;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetClockForTesting((today + 3600) * 1000);
    // One log path for every case: it is in the summary's header.
    const std::string log = dir_.File("logs/u_ex261130.log");
    const std::string summary = dir_.File("u_ex261130.log.tarvsum");
    std::remove(summary.c_str());
    std::remove((summary + ".tail").c_str());
    for (const std::string& step : c.steps) {
      WriteFile(log, step);
      ExpectUpdate(log, summary);
    }
    platform::ResetClock();
    const Stored s = ReadStored(summary);
    EXPECT_EQ(s.analysis.lines, 1000u);
    EXPECT_EQ(s.analysis.farDayRequests[5], 10u);
    EXPECT_EQ(s.analysis.outsideWindow, 0u);
    if (once.empty()) once = Comparable(summary);
    EXPECT_TRUE(Comparable(summary) == once) << "as one pass makes it";

    const int64_t yesterday = today - 86400;
    for (const auto& [from, to] :
         {std::pair{yesterday, today - 1},
          std::pair{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}}) {
      AnalysisJob job{ScanOptions()};
      ReportResult result;
      ReportRequest request;
      request.paths = {summary};
      request.from = from;
      request.to = to;
      MakeReportFromPaths(job, result, request);
      ASSERT_EQ(result.code, 0) << result.error;
      const JsonValue& report = *result.report;
      const auto text = [](const JsonValue* object, const char* key) {
        const JsonValue* value = object == nullptr ? nullptr : object->Find(key);
        return value == nullptr ? std::string("(none)") : value->text;
      };
      EXPECT_EQ(text(report.Find("summary"), "requests"), "1000");
      EXPECT_EQ(text(FindReportAnalysis(report, "overview", "keyNumbers"), "requests"), "1000");
      EXPECT_EQ(text(FindReportAnalysis(report, "inventory", "lines"), "farDayRequests"), "10");
      ExpectNowhere(report, "1010", "10.0.0.66");
      ExpectNowhere(report, "1010", "/far-ahead");
      for (const JsonMember& member : FindReportAnalysis(report, "overview", "keyNumbers")->members) {
        if (member.key == "status" && member.value.IsObject()) {
          EXPECT_EQ(text(&member.value, "5xx"), "0");
        }
      }
    }
  }
}

TEST_F(FileSummaryTest, ShortLogKeepsItsHeadLength) {
  const std::string full = test::MakeAgentLog(test::LogKind::kCombined, 9, 50);
  const size_t first = full.find('\n') + 1;
  const std::string log = dir_.File("access.log");
  const std::string summary = dir_.File("access.log.tarvsum");
  WriteFile(log, full.substr(0, first));
  ExpectUpdate(log, summary);
  EXPECT_EQ(Tail(summary).headLength, first);
  for (size_t end : {full.size() / 2, full.size()}) {
    WriteFile(log, full.substr(0, end));
    forwarded.clear();
    ExpectUpdate(log, summary);
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0].from == 0, false);
    EXPECT_EQ(Tail(summary).headLength, first);
  }
}

// A log without a whole line (left empty by rotation, or its first line
// being written) is a log of no lines so far: its summary replaces the one
// of the log that stood at its path before, and goes on from its start.
TEST_F(FileSummaryTest, LogWithoutAWholeLineIsALogOfNoLines) {
  const std::string full = test::MakeAgentLog(test::LogKind::kW3c, 5, 40);
  for (const char* content : {"", "2026-03-01 00:00:00 no line end"}) {
    SCOPED_TRACE(content);
    const std::string log = dir_.File("u_ex2.log");
    const std::string summary = dir_.File("emptied/u_ex2.log.tarvsum");
    CreateDirectories(dir_.File("emptied"));
    WriteFile(log, full);
    ExpectUpdate(log, summary);
    WriteFile(log, content);
    ExpectUpdate(log, summary);
    std::vector<StoredSummary> stored = ListStore(dir_.File("emptied"), 0);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].lines, 0u);
    WriteFile(log, full);
    ExpectUpdate(log, summary);
    stored = ListStore(dir_.File("emptied"), 0);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].lines, 40u);
  }
}

// A compressed log is summarised whole every time, never extended, and
// keeps the head of its unpacked text so that rotation can rename it again;
// an error log keeps no sidecar at all.
TEST_F(FileSummaryTest, CompressedAndErrorLogsAreRebuiltWhole) {
  const std::string full = test::MakeAgentLog(test::LogKind::kW3c, 11, 300);
  WriteFile(dir_.File("plain/u_ex3.log"), full);
  ASSERT_EQ(test::RunCommand("gzip -c '" + dir_.File("plain/u_ex3.log") + "' > '" + dir_.File("u_ex3.log.gz") + "'"),
            0);
  const std::string httpErr = test::ReadFile(test::TestData("httperr/httperr1.log"));
  WriteFile(dir_.File("httperr1.log"), httpErr);
  for (const char* name : {"u_ex3.log.gz", "httperr1.log"}) {
    SCOPED_TRACE(name);
    const std::string summary = dir_.File(std::string(name) + ".tarvsum");
    WriteFile(summary + ".tail", "100 1 100\n");
    forwarded.clear();
    ExpectUpdate(dir_.File(name), summary);
    ExpectUpdate(dir_.File(name), summary);
    EXPECT_TRUE(forwarded.empty());
    EXPECT_GT(ReadStored(summary).stats.bytes, 0u);
    if (std::string(name) == "httperr1.log") {
      EXPECT_FALSE(std::ifstream(summary + ".tail").good());
      continue;
    }
    const std::string head = full.substr(0, kHeadIdentityBytes);
    const TailState state = Tail(summary);
    EXPECT_EQ(state.offset, full.size());
    EXPECT_EQ(state.headLength, head.size());
    EXPECT_EQ(state.headIdentity, IdentityOfHead(head));
  }
}

TEST_F(FileSummaryTest, FailedWriteLeavesTheStoreAsItWas) {
  const std::string full = test::MakeAgentLog(test::LogKind::kW3c, 13, 300);
  const std::string log = dir_.File("u_ex4.log");
  const std::string summary = dir_.File("u_ex4.log.tarvsum");
  WriteFile(log, full.substr(0, full.size() / 2));
  ExpectUpdate(log, summary);
  WriteFile(summary + ".sent", "42");
  const std::string before = ReadFile(summary);
  const std::string tailBefore = ReadFile(summary + ".tail");

  WriteFile(log, full);
  for (platform::FaultPoint point : {platform::FaultPoint::Rename, platform::FaultPoint::Write}) {
    platform::InjectFault(point, 0, EIO);
    std::string error;
    EXPECT_FALSE(Update(log, summary, error));
    EXPECT_EQ(error, "cannotWrite");
    platform::ClearFaults();
    EXPECT_TRUE(ReadFile(summary) == before);
    EXPECT_EQ(ReadFile(summary + ".tail"), tailBefore);
    EXPECT_EQ(ReadFile(summary + ".sent"), "42");
  }
  std::vector<std::string> files;
  WalkFiles(dir_.path(), 0, [&](const std::string& path, const platform::DirEntry&) { files.push_back(path); });
  EXPECT_EQ(files.size(), 4u);  // log, summary, .tail, .sent: no temporary left

  ExpectUpdate(log, summary);
  EXPECT_EQ(Tail(summary).offset, full.size());
}

}  // namespace
}  // namespace tarv::net
