#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "agent/agent.h"
#include "agent/agent_routes.h"
#include "agent/entry_points.h"
#include "agent/store.h"
#include "analysis/analysis.h"
#include "core/files.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/fault.h"
#include "tests/agent/log_maker.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

using test::TempDir;
using test::WriteFile;

constexpr int64_t kDay = 86400;

std::atomic<int> pushes{0};
std::atomic<int> contexts{0};
std::vector<IntegrityCandidate> offered;

class AgentRoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pushes = 0;
    contexts = 0;
    offered.clear();
    AgentEntryPoints steps;
    steps.pushToServer = [](const AgentOptions&, const std::string&) { ++pushes; };
    steps.collectContext = [](const std::string&, const std::string&, const std::vector<std::string>&) {
      ++contexts;
    };
    steps.integrityRound = [](const std::string&, const std::vector<IntegrityCandidate>& candidates, int) {
      offered = candidates;
      return IntegrityCounts{};
    };
    RegisterAgentSteps(steps);
    ClearUnrecognizedLogs();
    options_.store = dir_.File("store");
    options_.readIis = false;
    options_.machine = "web01";
    options_.cpuPercent = 0;
    env_.Set("TARV_IIS_CONFIG", dir_.File("no-iis.config"));
  }
  void TearDown() override {
    StopAgent();
    RegisterAgentSteps(AgentEntryPoints());
    platform::ClearFaults();
    platform::ResetClock();
    SetRecordObserver(nullptr);
  }

  std::string Log(const std::string& relative, int64_t modified, size_t lines = 50) {
    const std::string path = dir_.File(relative);
    WriteFile(path, test::MakeAgentLog(test::LogKind::kW3c, lines, lines));
    EXPECT_TRUE(SetFileModifiedUnix(path, modified));
    return path;
  }

  const AgentSite* Site(const AgentState& state, const std::string& name) {
    for (const AgentSite& site : state.sites) {
      if (site.name == name) return &site;
    }
    return nullptr;
  }

  TempDir dir_;
  test::ScopedEnv env_;
  AgentOptions options_;
};

TEST_F(AgentRoundTest, RoundUpdatesOnlyChangedLogsWithinTheKeptDays) {
  const int64_t now = platform::NowUnix();
  Log("web/u_ex1.log", now - 100);
  Log("web/u_ex2.log", now - 100);
  Log("web/old/u_ex0.log", now - 8 * kDay);
  Log("web/sub/u_ex1.log", now - 100);  // a second log of one name, in a subfolder
  options_.paths = {"shop=" + dir_.File("web") + "/"};
  // Summaries made after the second in which the logs were written.
  platform::SetClockForTesting((now + 2) * 1000);
  EXPECT_EQ(AgentRound(options_), 0);

  AgentState state = AgentStateCopy();
  ASSERT_EQ(state.sites.size(), 1u);
  EXPECT_EQ(state.sites[0].name, "shop");
  EXPECT_EQ(state.sites[0].path, dir_.File("web"));
  EXPECT_EQ(state.sites[0].files, 3u);
  EXPECT_EQ(state.sites[0].builtLastRound, 3u);
  EXPECT_EQ(state.lastRound.built, 3u);
  EXPECT_EQ(state.store, options_.store);
  EXPECT_EQ(offered.size(), 3u);
  EXPECT_EQ(pushes, 0);
  EXPECT_EQ(contexts, 1);
  const std::vector<StoredSummary> stored = ListStore(options_.store, 1);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].path, options_.store + "/shop/sub_u_ex1.log.tarvsum");
  EXPECT_EQ(stored[0].file, "u_ex1.log");
  EXPECT_EQ(stored[1].path, options_.store + "/shop/u_ex1.log.tarvsum");

  // Unchanged logs are up to date; one written in the second of its
  // summary's update is done again.
  SetFileModifiedUnix(dir_.File("web/u_ex2.log"), stored[2].modified);
  options_.pushUrl = "https://server:7789";
  EXPECT_EQ(AgentRound(options_), 0);
  state = AgentStateCopy();
  EXPECT_EQ(state.lastRound.upToDate, 2u);
  EXPECT_EQ(state.lastRound.built, 1u);
  EXPECT_EQ(pushes, 1);
}

TEST_F(AgentRoundTest, OldSummariesArePrunedWithTheirLogs) {
  const int64_t now = platform::NowUnix();
  Log("web/u_ex1.log", now - 100);
  options_.paths = {dir_.File("web")};
  AgentRound(options_);
  const std::string summary = options_.store + "/web/u_ex1.log.tarvsum";
  ASSERT_TRUE(SetFileModifiedUnix(dir_.File("web/u_ex1.log"), now - 8 * kDay));
  ASSERT_TRUE(SetFileModifiedUnix(summary, now - 8 * kDay + 10));
  ASSERT_TRUE(SetFileModifiedUnix(summary + ".tail", now - 8 * kDay + 10));
  AgentRound(options_);
  const AgentState state = AgentStateCopy();
  EXPECT_EQ(state.sites[0].files, 0u);
  EXPECT_EQ(state.lastRound.prunedTotal, 1u);
  EXPECT_EQ(FileModifiedUnix(summary), 0);
  EXPECT_EQ(FileModifiedUnix(summary + ".tail"), 0);
}

TEST_F(AgentRoundTest, UnrecognisedLogsWaitForTheirNextChange) {
  platform::SetClockForTesting(1'800'000'000'000);
  const int64_t now = platform::NowUnix();
  WriteFile(dir_.File("web/notes.log"), "no log here\n");
  SetFileModifiedUnix(dir_.File("web/notes.log"), now - 50);
  Log("web/u_ex1.log", now - 50);
  options_.paths = {dir_.File("web")};
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(AgentRound(options_), 0);
    const AgentState state = AgentStateCopy();
    EXPECT_EQ(state.sites[0].files, 1u) << round;
    EXPECT_EQ(state.sites[0].error, "") << round;
    EXPECT_EQ(state.lastRound.errors, 0u) << round;
  }
  // Written again after the failure: tried once more, and left alone again.
  SetFileModifiedUnix(dir_.File("web/notes.log"), now + 5);
  platform::SetClockForTesting((now + 10) * 1000);
  EXPECT_EQ(AgentRound(options_), 0);
  EXPECT_EQ(AgentStateCopy().sites[0].files, 1u);
}

TEST_F(AgentRoundTest, SourcesThatCannotBeReadShowOnTheirSite) {
  const int64_t now = platform::NowUnix();
  Log("d/Logs/Shop/W3SVC3/u_ex1.log", now - 10);
  CreateDirectories(dir_.File("empty"));
  WriteFile(dir_.File("iis.config"),
            "<configuration><system.applicationHost><sites>"
            "<site name=\"Shop\" id=\"3\"><logFile directory=\"D:\\Logs\\Shop\" /></site>"
            "<site name=\"New\" id=\"7\"><logFile directory=\"D:\\Logs\\New\" /></site>"
            "<site name=\"Off\" id=\"8\"><logFile enabled=\"false\" directory=\"D:\\Logs\\Shop\" /></site>"
            "</sites></system.applicationHost></configuration>");
  env_.Set("TARV_IIS_CONFIG", dir_.File("iis.config"));
  env_.Set("TARV_DRIVE_ROOT", dir_.path());
  options_.readIis = true;
  options_.paths = {dir_.File("missing"), "empty=" + dir_.File("empty")};
  EXPECT_EQ(AgentRound(options_), 0);
  AgentState state = AgentStateCopy();
  ASSERT_EQ(state.sites.size(), 4u);
  EXPECT_EQ(state.iisNote, "");
  EXPECT_EQ(Site(state, "Shop")->builtLastRound, 1u);
  EXPECT_TRUE(Site(state, "Shop")->fromIis);
  EXPECT_EQ(Site(state, "New")->error, "");
  EXPECT_EQ(Site(state, "missing")->error, "folderNotFound");
  EXPECT_EQ(Site(state, "empty")->error, "noLogsInFolder");
  EXPECT_EQ(AgentSitePath("SHOP"), Site(state, "Shop")->path);

  options_.readIis = false;
  AgentRound(options_);
  EXPECT_EQ(AgentStateCopy().sites.size(), 2u);
  env_.Set("TARV_IIS_CONFIG", dir_.File("none.config"));
  options_.readIis = true;
  AgentRound(options_);
  state = AgentStateCopy();
  EXPECT_EQ(state.sites.size(), 2u);
  EXPECT_EQ(state.iisNote, "notFound");
}

TEST_F(AgentRoundTest, FailedLogCountsAsAnErrorAndKeepsItsOldSummary) {
  const int64_t now = platform::NowUnix();
  Log("web/u_ex1.log", now - 100);
  options_.paths = {dir_.File("web")};
  platform::InjectFault(platform::FaultPoint::Rename, 0, EIO);
  EXPECT_EQ(AgentRound(options_), 1);
  const AgentState state = AgentStateCopy();
  EXPECT_EQ(state.lastRound.errors, 1u);
  EXPECT_EQ(state.sites[0].error, "cannotWrite");
  EXPECT_TRUE(ListStore(options_.store, 1).empty());
  platform::ClearFaults();
  EXPECT_EQ(AgentRound(options_), 0);
  EXPECT_EQ(AgentStateCopy().lastRound.built, 1u);
}

// A store with no room left: the site says "storeFull", and the running
// agent's console hears it once, and once when summaries are written again.
TEST_F(AgentRoundTest, AFullStoreIsSaidOnceAndOnceWhenItTakesSummariesAgain) {
  const int64_t now = platform::NowUnix();
  Log("web/u_ex1.log", now - 100);
  options_.paths = {dir_.File("web")};
  testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round) {
    platform::InjectFault(platform::FaultPoint::Write, 0, ENOSPC);
    EXPECT_EQ(AgentRound(options_), 1);
    EXPECT_EQ(AgentStateCopy().sites[0].error, "storeFull");
    NoteStoreOutcome(options_.store, AgentStateCopy().sites);
  }
  platform::ClearFaults();
  EXPECT_EQ(AgentRound(options_), 0);
  NoteStoreOutcome(options_.store, AgentStateCopy().sites);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Tarv: the store " + options_.store + " is full: summaries are not written until space is freed\n"
            "Tarv: the store " + options_.store + " takes summaries again\n");
}

// Parsing made slow, so that a round is long enough to be stopped inside;
// the records parsed once the stop was asked for are counted.
std::atomic<bool> stopAsked{false};
std::atomic<int> recordsAfterStop{0};
void SlowRecord(const LogRecord&) {
  if (stopAsked) ++recordsAfterStop;
  std::this_thread::sleep_for(std::chrono::microseconds(300));
}

TEST_F(AgentRoundTest, StopEndsALongRoundAndStillPushes) {
  const int64_t now = platform::NowUnix();
  for (int i = 0; i < 8; ++i) Log("web/u_ex" + std::to_string(i) + ".log", now - 100, 5000);
  options_.paths = {dir_.File("web")};
  options_.pushUrl = "https://server:7789";
  options_.read.blockSize = 16384;
  SetRecordObserver(SlowRecord);
  const uint64_t roundsBefore = AgentStateCopy().lastRound.number;
  std::string error;
  ASSERT_TRUE(StartAgent(options_, error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto asked = std::chrono::steady_clock::now();
  StopAgent();
  // The logs left unbuilt show the stop; the time bound only catches a round
  // that ignored it, and leaves room for a busy machine.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_LT(seconds, 5.0);
  const AgentState state = AgentStateCopy();
  EXPECT_EQ(state.lastRound.number, roundsBefore + 1);
  EXPECT_EQ(state.lastRound.errors, 0u);
  EXPECT_LT(state.lastRound.built, 8u);
  EXPECT_EQ(ListStore(options_.store, 1).size(), state.lastRound.built);
  EXPECT_EQ(pushes, 1);
  EXPECT_EQ(contexts, 1);
  StopAgent();  // without a running agent: nothing happens
}

// With the read options the agent runs with, a whole log is one read block:
// the stop reaches its scan inside the block, whether it is summarised whole
// or extended, on the agent's one thread or on several. The scan ends within
// a stretch of lines per thread, far before the thousands of records left.
TEST_F(AgentRoundTest, StopReachesTheScanOfALargeLogWithTheAgentsOptions) {
  const int64_t now = platform::NowUnix();
  const std::string full = test::MakeAgentLog(test::LogKind::kW3c, 3, 24000);
  const std::string start = full.substr(0, full.find('\n', 4000) + 1);
  options_.paths = {dir_.File("web")};
  for (const bool extend : {false, true}) {
    for (const int threads : {0, 4}) {
      SCOPED_TRACE(std::string(extend ? "extended" : "whole") + " threads " + std::to_string(threads));
      const std::string log = dir_.File("web/u_ex260301.log");
      std::filesystem::remove_all(options_.store);
      WriteFile(log, extend ? start : full);
      SetFileModifiedUnix(log, now - 200);
      options_.read.threads = threads;
      if (extend) {
        ASSERT_EQ(AgentRound(options_), 0);
        WriteFile(log, full);
        SetFileModifiedUnix(log, now - 100);
        SetFileModifiedUnix(ListStore(options_.store, 1).at(0).path, now - 150);
      }
      const std::string stored = extend ? ListStore(options_.store, 1).at(0).path : "";
      std::string before;
      ASSERT_TRUE(stored.empty() || ReadWholeFile(stored, before));
      SetRecordObserver(SlowRecord);
      std::string error;
      ASSERT_TRUE(StartAgent(options_, error)) << error;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      recordsAfterStop = 0;
      stopAsked = true;
      const auto asked = std::chrono::steady_clock::now();
      StopAgent();
      // The records counted are the measure; the time is bounded generously,
      // for sanitizers on a busy machine (without the stop inside the block
      // the rest of the log takes over ten seconds).
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 5.0);
      stopAsked = false;
      SetRecordObserver(nullptr);
      EXPECT_LT(recordsAfterStop, 3000);
      EXPECT_EQ(AgentStateCopy().lastRound.built, 0u);
      EXPECT_EQ(AgentStateCopy().lastRound.errors, 0u);
      std::string after;
      EXPECT_TRUE(stored.empty() || (ReadWholeFile(stored, after) && after == before));
    }
  }
}

struct ForwardedRange {
  std::string file;
  uint64_t from;
  uint64_t to;
  bool operator==(const ForwardedRange&) const = default;
};
void PrintTo(const ForwardedRange& range, std::ostream* out) {
  *out << range.file << " [" << range.from << ", " << range.to << ")";
}
std::vector<ForwardedRange> forwardedRanges;

uint64_t StoredLines(const std::string& store) {
  uint64_t lines = 0;
  for (const StoredSummary& summary : ListStore(store, 1)) lines += summary.lines;
  return lines;
}

// Rotation moves a log's lines to another name, renamed and later
// compressed (and that file renamed on the next rotation), or copied before
// the log is cut short: each line is counted
// in one summary and forwarded once, as a store made afresh over the rotated
// logs counts them.
TEST_F(AgentRoundTest, RotatedLogsAreCountedAndForwardedOnce) {
  AgentEntryPoints steps = AgentSteps();
  steps.forwardEnabled = [] { return true; };
  steps.forwardFileRange = [](const SourceFile& file, uint64_t from, uint64_t to, const std::string&) {
    forwardedRanges.push_back({FileNameOf(file.path), from, to});
    return to;
  };
  RegisterAgentSteps(steps);
  const std::string first = test::MakeAgentLog(test::LogKind::kCombined, 1, 50);
  const std::string late = test::MakeAgentLog(test::LogKind::kCombined, 3, 5);  // written before the rotation
  const std::string fresh = test::MakeAgentLog(test::LogKind::kCombined, 2, 30);
  struct Case {
    const char* name;
    bool copyTruncate;
    bool compress;
    bool shift;  // access.log.1.gz becomes access.log.2.gz
    std::vector<std::string> summaries;
  };
  const Case cases[] = {
      {"rename", false, false, false, {"access.log.1.tarvsum", "access.log.tarvsum"}},
      {"rename, then gzip", false, true, false, {"access.log.1.gz.tarvsum", "access.log.tarvsum"}},
      {"rename, gzip, then shift", false, true, true, {"access.log.2.gz.tarvsum", "access.log.tarvsum"}},
      {"copytruncate", true, false, false, {"access.log.1.tarvsum", "access.log.tarvsum"}},
  };
  int64_t modified = platform::NowUnix() + 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_.File(std::string("rot-") + c.name);
    options_.store = folder + "-store";
    options_.paths = {"shop=" + folder};
    const std::string log = folder + "/access.log";
    const std::string rotated = log + ".1";
    WriteFile(log, first);
    SetFileModifiedUnix(log, modified += 10);
    forwardedRanges.clear();
    AgentRound(options_);
    if (c.copyTruncate) {
      WriteFile(rotated, first + late);
    } else {
      std::filesystem::rename(log, rotated);
      WriteFile(rotated, first + late);
    }
    WriteFile(log, fresh);
    SetFileModifiedUnix(log, modified += 10);
    SetFileModifiedUnix(rotated, modified);
    AgentRound(options_);
    const std::vector<ForwardedRange> want = {
        {"access.log", 0, first.size()}, {"access.log", 0, fresh.size()},
        {"access.log.1", first.size(), first.size() + late.size()}};
    EXPECT_EQ(forwardedRanges, want);
    if (c.compress) {
      ASSERT_EQ(test::RunCommand("gzip '" + rotated + "'"), 0);
      AgentRound(options_);
    }
    if (c.shift) {
      std::filesystem::rename(rotated + ".gz", log + ".2.gz");
      AgentRound(options_);
    }
    std::vector<std::string> names;
    for (const StoredSummary& summary : ListStore(options_.store, 1)) names.push_back(FileNameOf(summary.path));
    EXPECT_EQ(names, c.summaries);
    const uint64_t lines = StoredLines(options_.store);
    options_.store = folder + "-afresh";
    AgentRound(options_);
    EXPECT_EQ(lines, StoredLines(options_.store));
    EXPECT_EQ(lines, 85u);
  }
}

// Rotation that leaves the log empty (logrotate's create, copytruncate, and
// either with the renamed log compressed or not): the summary of the old log
// under the log's name is replaced, however long the new log stays empty, so
// the store counts the rotated lines once.
TEST_F(AgentRoundTest, ALogLeftEmptyByRotationReplacesItsOldSummary) {
  const std::string first = test::MakeAgentLog(test::LogKind::kCombined, 1, 50);
  struct Case {
    const char* name;
    const char* rotate;  // run in the logs' folder
    std::vector<std::string> summaries;
  };
  const Case cases[] = {
      {"create", "mv access.log access.log.1 && touch access.log", {"access.log.1.tarvsum", "access.log.tarvsum"}},
      {"copytruncate", "cp access.log access.log.1 && truncate -s 0 access.log",
       {"access.log.1.tarvsum", "access.log.tarvsum"}},
      {"create, gzip", "mv access.log access.log.1 && touch access.log && gzip access.log.1",
       {"access.log.1.gz.tarvsum", "access.log.tarvsum"}},
      {"create, gzip a round later", "mv access.log access.log.1 && touch access.log",
       {"access.log.1.gz.tarvsum", "access.log.tarvsum"}},
  };
  int64_t modified = platform::NowUnix() + 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_.File(std::string("emptied-") + c.name);
    options_.store = folder + "-store";
    options_.paths = {"shop=" + folder};
    WriteFile(folder + "/access.log", first);
    SetFileModifiedUnix(folder + "/access.log", modified += 10);
    AgentRound(options_);
    ASSERT_EQ(test::RunCommand("cd '" + folder + "' && " + c.rotate), 0);
    for (int round = 0; round < 2; ++round) {
      if (round == 1 && std::string(c.name) == "create, gzip a round later") {
        ASSERT_EQ(test::RunCommand("gzip '" + folder + "/access.log.1'"), 0);
      }
      AgentRound(options_);
      EXPECT_EQ(StoredLines(options_.store), 50u) << round;
    }
    std::vector<std::string> names;
    for (const StoredSummary& summary : ListStore(options_.store, 1)) names.push_back(FileNameOf(summary.path));
    EXPECT_EQ(names, c.summaries);
    EXPECT_EQ(AgentStateCopy().sites[0].files, 2u);
  }
}

std::string removedWhenForwarded;

// Compression writes the compressed log beside its log, in pieces, and
// removes the log only once it is done: a round may find both, a piece of
// the compressed one, or list both and find the log gone by the compressed
// one's turn. No round counts a line twice, once the log is gone the
// compressed one holds its lines under one summary, and a log that goes by
// that name later is summarised.
TEST_F(AgentRoundTest, ALogCaughtWhileItIsCompressedIsCountedOnce) {
  AgentEntryPoints steps = AgentSteps();
  steps.forwardEnabled = [] { return true; };
  steps.forwardFileRange = [](const SourceFile& file, uint64_t, uint64_t to, const std::string&) {
    if (FileNameOf(file.path) == "access.log" && !removedWhenForwarded.empty()) {
      std::filesystem::remove(removedWhenForwarded);
    }
    return to;
  };
  RegisterAgentSteps(steps);
  const std::string rotatedText = test::MakeAgentLog(test::LogKind::kCombined, 1, 60);
  const std::string current = test::MakeAgentLog(test::LogKind::kCombined, 2, 30);
  const std::string added = test::MakeAgentLog(test::LogKind::kCombined, 3, 5);
  struct Case {
    const char* name;
    const char* compress;  // run on the rotated log `L`
    bool goneInTheRound;   // the rotated log goes after the round listed the folder
    const char* finish;    // then the compression ends
  };
  const Case cases[] = {
      {"both there for a round", "gzip -k \"$L\"", false, "rm \"$L\""},
      {"log gone before the turn of the compressed one", "gzip -k \"$L\"", true, ""},
      {"a piece of the compressed log", "gzip -c \"$L\" | head -c 600 > \"$L.gz\"", false, "gzip -f \"$L\""},
  };
  int64_t modified = platform::NowUnix() - 3600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_.File(std::string("gz-") + c.name);
    options_.store = folder + "-store";
    options_.paths = {"shop=" + folder};
    const std::string log = folder + "/access.log";
    const std::string rotated = log + ".1";
    WriteFile(rotated, rotatedText);
    SetFileModifiedUnix(rotated, modified += 10);
    WriteFile(log, current);
    SetFileModifiedUnix(log, modified += 10);
    int errors = AgentRound(options_);
    ASSERT_EQ(StoredLines(options_.store), 90u);

    ASSERT_EQ(test::RunCommand("L='" + rotated + "'; " + c.compress), 0);
    // The round comes in a later second, as on a busy machine: the
    // compressed log then looks up to date to the rounds after it.
    const int64_t compressed = platform::NowUnix();
    while (platform::NowUnix() <= compressed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t lines = 90;
    if (c.goneInTheRound) {
      WriteFile(log, current + added);
      SetFileModifiedUnix(log, modified += 10);
      removedWhenForwarded = rotated;
      lines += 5;
    }
    errors += AgentRound(options_);
    removedWhenForwarded.clear();
    EXPECT_EQ(StoredLines(options_.store), lines);
    if (*c.finish != '\0') {
      ASSERT_EQ(test::RunCommand("L='" + rotated + "'; " + c.finish), 0);
      errors += AgentRound(options_);
    }
    std::vector<std::string> names;
    for (const StoredSummary& summary : ListStore(options_.store, 1)) names.push_back(FileNameOf(summary.path));
    EXPECT_EQ(names, (std::vector<std::string>{"access.log.1.gz.tarvsum", "access.log.tarvsum"}));
    EXPECT_EQ(StoredLines(options_.store), lines);

    // The next rotation renames the log, last written before the round the
    // old one went in, to the old one's name: it is summarised.
    std::filesystem::rename(log, rotated);
    WriteFile(log, added);
    SetFileModifiedUnix(log, modified += 10);
    errors += AgentRound(options_);
    EXPECT_EQ(StoredLines(options_.store), lines + 5);
    EXPECT_EQ(ListStore(options_.store, 1).size(), 3u);
    EXPECT_EQ(errors, 0);
  }
}

std::string renamedNext;  // the compressed log the next rotation renames, at the moment a case names

void RenameForTheNextRotation() {
  if (renamedNext.empty()) return;
  std::filesystem::rename(renamedNext, renamedNext.substr(0, renamedNext.size() - 5) + ".2.gz");
  renamedNext.clear();
}

// The next rotation renames a compressed log while a round works on it:
// while the round reads it, or as the round sends the lines its forwarder
// held from it (between the read and the write). No summary is left under
// the name it left, and the round after finds its lines under the new name,
// counted once.
TEST_F(AgentRoundTest, ACompressedLogRenamedWhileARoundWorksOnItIsCountedOnce) {
  AgentEntryPoints steps = AgentSteps();
  steps.forwardEnabled = [] { return true; };
  steps.forwardFileRange = [](const SourceFile&, uint64_t from, uint64_t, const std::string&) { return from; };
  RegisterAgentSteps(steps);
  for (const bool whileRead : {true, false}) {
    SCOPED_TRACE(whileRead ? "while it is read" : "as held lines go from it");
    const std::string folder = dir_.File(whileRead ? "read" : "given-up");
    options_.store = folder + "-store";
    options_.paths = {"shop=" + folder};
    const std::string log = folder + "/access.log";
    const int64_t modified = platform::NowUnix() - 3600;
    WriteFile(log + ".1", test::MakeAgentLog(test::LogKind::kCombined, 1, 60));
    SetFileModifiedUnix(log + ".1", modified);
    WriteFile(log, test::MakeAgentLog(test::LogKind::kCombined, 2, 30));
    SetFileModifiedUnix(log, modified + 10);
    int errors = AgentRound(options_);
    ASSERT_EQ(StoredLines(options_.store), 90u);

    ASSERT_EQ(test::RunCommand("gzip '" + log + ".1'"), 0);
    renamedNext = log + ".1.gz";
    SetRecordObserver(whileRead ? +[](const LogRecord&) { RenameForTheNextRotation(); } : nullptr);
    if (!whileRead) {
      steps.forwardFileRange = [](const SourceFile& file, uint64_t from, uint64_t, const std::string&) {
        if (FileNameOf(file.path) == "access.log.1") RenameForTheNextRotation();
        return from;
      };
    }
    RegisterAgentSteps(steps);
    errors += AgentRound(options_);
    ASSERT_TRUE(renamedNext.empty());
    errors += AgentRound(options_);
    std::vector<std::string> names;
    for (const StoredSummary& summary : ListStore(options_.store, 1)) names.push_back(FileNameOf(summary.path));
    EXPECT_EQ(names, (std::vector<std::string>{"access.log.2.gz.tarvsum", "access.log.tarvsum"}));
    EXPECT_EQ(StoredLines(options_.store), 90u);
    EXPECT_EQ(errors, 0);
  }
}

// Rotation moves a log under a name that has a summary of an older log
// (access.log to access.log.1, or access.log.1 compressed to access.log.2.gz
// later), keeping its write time, which is older than that summary: the
// file is summarised again.
TEST_F(AgentRoundTest, ALogMovedUnderASummarisedNameIsSummarisedAgain) {
  options_.paths = {"shop=" + dir_.File("web")};
  const int64_t now = platform::NowUnix();
  const std::string rotated = Log("web/access.log.1", now - 600, 20);
  const std::string log = Log("web/access.log", now - 300, 30);
  AgentRound(options_);
  ASSERT_EQ(StoredLines(options_.store), 50u);
  std::filesystem::rename(log, rotated);
  Log("web/access.log", now + 10, 5);
  AgentRound(options_);
  EXPECT_EQ(StoredLines(options_.store), 35u);
}

// Logs of one server start with the same directives: a log first summarised
// when it held them alone is told by nothing else, and a new log that starts
// with them is no rotation of it.
TEST_F(AgentRoundTest, ANewLogThatSharesOnlyItsDirectivesIsNoRotation) {
  AgentEntryPoints steps = AgentSteps();
  steps.forwardEnabled = [] { return true; };
  steps.forwardFileRange = [](const SourceFile& file, uint64_t from, uint64_t to, const std::string&) {
    forwardedRanges.push_back({FileNameOf(file.path), from, to});
    return to;
  };
  RegisterAgentSteps(steps);
  const std::string directives =
      "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n"
      "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
      "cs(Referer) sc-status sc-substatus sc-win32-status time-taken\n";
  const std::string record = "2026-09-12 07:05:00 10.0.0.1 GET / - 443 - 192.0.2.7 Mozilla/5.0 - 200 0 0 15\n";
  options_.paths = {"shop=" + dir_.File("web")};
  int64_t modified = platform::NowUnix() + 10;
  const std::string old = dir_.File("web/u_ex1.log");
  WriteFile(old, directives);
  SetFileModifiedUnix(old, modified += 10);
  AgentRound(options_);
  WriteFile(old, directives + record + record);
  SetFileModifiedUnix(old, modified += 10);
  AgentRound(options_);
  ASSERT_EQ(ListStore(options_.store, 1).size(), 1u);
  std::filesystem::remove(old);
  const std::string fresh = dir_.File("web/u_ex2.log");
  WriteFile(fresh, directives + record + record + record);
  SetFileModifiedUnix(fresh, modified += 10);
  forwardedRanges.clear();
  AgentRound(options_);
  const std::vector<ForwardedRange> want = {{"u_ex2.log", 0, directives.size() + 3 * record.size()}};
  EXPECT_EQ(forwardedRanges, want);
  EXPECT_EQ(ListStore(options_.store, 1).size(), 2u);
}

bool receiverUp = false;
std::vector<std::string> skipped;

// The lines a receiver that was away did not take wait in the log: the next
// rounds hand the forwarder the log from the first of them, whether the log
// grew or not, and one that was away longer than the store keeps a log has
// the lines held that long given up, and said.
TEST_F(AgentRoundTest, LinesTheReceiverDidNotTakeAreForwardedWhenItIsBack) {
  AgentEntryPoints steps = AgentSteps();
  steps.forwardEnabled = [] { return true; };
  steps.forwardFileRange = [](const SourceFile& file, uint64_t from, uint64_t to, const std::string&) {
    forwardedRanges.push_back({FileNameOf(file.path), from, to});
    return receiverUp ? to : from;
  };
  steps.forwardSkipped = [](const std::string& path, uint64_t lines, int days) {
    skipped.push_back(FileNameOf(path) + " " + std::to_string(lines) + " " + std::to_string(days));
  };
  RegisterAgentSteps(steps);
  forwardedRanges.clear();
  skipped.clear();
  options_.paths = {"shop=" + dir_.File("web")};
  options_.keepDays = 2;
  const std::string log = dir_.File("web/access.log");
  int64_t modified = platform::NowUnix() + 10;
  std::string text;
  const auto grow = [&](int day, size_t lines) {
    text += test::MakeAgentLog(test::LogKind::kCombined, day, lines);
    WriteFile(log, text);
    SetFileModifiedUnix(log, modified += 10);
    return text.size();
  };
  const uint64_t first = grow(1, 20);
  receiverUp = false;
  AgentRound(options_);  // the receiver is down when the agent starts
  receiverUp = true;
  AgentRound(options_);  // the log did not grow
  const uint64_t second = grow(2, 10);
  receiverUp = false;
  AgentRound(options_);
  const uint64_t third = grow(3, 5);
  receiverUp = true;
  AgentRound(options_);
  AgentRound(options_);  // nothing is held: nothing goes again
  std::vector<ForwardedRange> want = {{"access.log", 0, first},
                                      {"access.log", 0, first},
                                      {"access.log", first, second},
                                      {"access.log", first, third}};
  EXPECT_EQ(forwardedRanges, want);
  EXPECT_TRUE(skipped.empty());

  forwardedRanges.clear();
  const uint64_t fourth = grow(4, 5);
  receiverUp = false;
  AgentRound(options_);
  platform::SetClockForTesting((platform::NowUnix() + 3 * kDay) * 1000);
  modified += 3 * kDay;
  const uint64_t fifth = grow(5, 5);
  receiverUp = true;
  AgentRound(options_);
  want = {{"access.log", third, fourth}, {"access.log", fourth, fifth}};
  EXPECT_EQ(forwardedRanges, want);
  EXPECT_EQ(skipped, std::vector<std::string>{"access.log 5 2"});  // the lines of the fourth day
}

std::string forwardedBytes;

// A log compressed by rotation while its receiver was away: the lines held
// go from its unpacked text once the receiver is back, under the log's name,
// and nothing is given up or left behind in the store.
TEST_F(AgentRoundTest, LinesHeldWhenRotationCompressesTheLogGoFromTheCompressedFile) {
  AgentEntryPoints steps = AgentSteps();
  steps.forwardEnabled = [] { return true; };
  steps.forwardFileRange = [](const SourceFile& file, uint64_t from, uint64_t to, const std::string&) {
    forwardedRanges.push_back({FileNameOf(file.path), from, to});
    if (!receiverUp) return from;
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(file.path, bytes));
    forwardedBytes += bytes.substr(from, to - from);
    return to;
  };
  steps.forwardSkipped = [](const std::string& path, uint64_t lines, int days) {
    skipped.push_back(FileNameOf(path) + " " + std::to_string(lines) + " " + std::to_string(days));
  };
  RegisterAgentSteps(steps);
  skipped.clear();
  options_.paths = {"shop=" + dir_.File("web")};
  const std::string log = dir_.File("web/access.log");
  const std::string sent = test::MakeAgentLog(test::LogKind::kCombined, 1, 20);
  WriteFile(log, sent);
  receiverUp = true;
  AgentRound(options_);
  const std::string text = sent + test::MakeAgentLog(test::LogKind::kCombined, 2, 10);
  WriteFile(log, text);
  SetFileModifiedUnix(log, platform::NowUnix() + 10);
  receiverUp = false;
  AgentRound(options_);
  ASSERT_EQ(test::RunCommand("mv '" + log + "' '" + log + ".1' && gzip '" + log + ".1'"), 0);
  AgentRound(options_);  // still away: held in the compressed file
  forwardedRanges.clear();
  forwardedBytes.clear();
  receiverUp = true;
  AgentRound(options_);
  AgentRound(options_);  // taken: nothing goes again
  EXPECT_EQ(forwardedRanges, (std::vector<ForwardedRange>{{"access.log.1", sent.size(), text.size()}}));
  EXPECT_EQ(forwardedBytes, text.substr(sent.size()));
  EXPECT_TRUE(skipped.empty());
  std::vector<std::string> left;
  for (const auto& item : std::filesystem::directory_iterator(options_.store + "/shop")) {
    if (item.path().filename().string().find(".tarvsum") == std::string::npos) left.push_back(item.path());
  }
  EXPECT_TRUE(left.empty()) << left[0];
}

TEST_F(AgentRoundTest, StartFailsWithoutAStoreFolder) {
  WriteFile(dir_.File("file"), "x");
  options_.store = dir_.File("file/store");
  std::string error;
  EXPECT_FALSE(StartAgent(options_, error));
  EXPECT_EQ(error, "the agent cannot create its store folder (" + options_.store +
                       "); run it as root or give --store");
}

}  // namespace
}  // namespace tarv::net

