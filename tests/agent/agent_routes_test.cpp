/*
 * Calls the agent's route functions directly with a hand-built HttpRequest and compares status,
 * body and headers, with no server in between. Tests that need data first run a real AgentRound
 * over logs in a temporary folder; the routes then answer from the agent record and the store
 * folder that round filled. Optional parts of the answers come from steps a test registers as
 * lambdas. Clock, steps and agent record outlive a single test: the first two are reset after each
 * one, the record is not.
 */
#include "agent/agent_routes.h"

#include <gtest/gtest.h>

#include "agent/agent.h"
#include "agent/entry_points.h"
#include "agent/store.h"
#include "core/files.h"
#include "core/text.h"
#include "platform/clock.h"
#include "tests/agent/log_maker.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

using test::TempDir;
using test::WriteFile;

constexpr int64_t kNow = 1'772'400'000;  // 2026-03-01T21:20:00Z

class AgentRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test clock takes milliseconds while kNow is in seconds, hence the factor.
    platform::SetClockForTesting(kNow * 1000);
    env_.Set("TARV_TEST_CLOCK_OFFSET", std::nullopt);
    // Names a file that no test creates, so the machine's own IIS configuration cannot add sites
    // to the expected output.
    env_.Set("TARV_IIS_CONFIG", dir_.File("none.config"));
  }
  void TearDown() override {
    platform::ResetClock();
    // Puts empty steps back, so that a lambda registered by one test does not answer in the next.
    RegisterAgentSteps(AgentEntryPoints());
  }

  // One round over a folder with two logs.
  void Round(const std::string& pushUrl = "") {
    // Writes two logs of 100 lines and summarises them under the site "web". The second source,
    // "gone", names a folder that is never created, which gives the status its site with an error.
    // A failed ASSERT here leaves only this helper, and the calling test still runs on.
    WriteFile(dir_.File("logs/u_ex1.log"), test::MakeAgentLog(test::LogKind::kW3c, 1, 100));
    WriteFile(dir_.File("logs/u_ex2.log"), test::MakeAgentLog(test::LogKind::kW3c, 2, 100));
    AgentOptions options;
    options.store = dir_.File("store");
    options.readIis = false;
    options.machine = "web01";
    options.paths = {"web=" + dir_.File("logs"), "gone=" + dir_.File("gone")};
    options.pushUrl = pushUrl;
    ASSERT_EQ(AgentRound(options), 0);
  }

  TempDir dir_;
  test::ScopedEnv env_;
};

// First in this file: the agent record is the process's, and no round ran yet.
TEST_F(AgentRoutesTest, StatusBeforeTheFirstRound) {
  // No round has copied its options into the record yet, so the machine name is set by hand; the
  // other settings in the expected text are the defaults.
  UpdateAgentState([](AgentState& state) { state.options.machine = "web01"; });
  EXPECT_EQ(AgentStatusJson(),
            "{\n"
            "  \"role\": \"agent\",\n"
            "  \"version\": \"1.7.3\",\n"
            "  \"machine\": \"web01\",\n"
            "  \"time\": \"2026-03-01T21:20:00Z\",\n"
            "  \"timeUnix\": 1772400000,\n"
            "  \"mode\": \"pull\",\n"
            "  \"intervalSeconds\": 60,\n"
            "  \"keepDays\": 7,\n"
            "  \"cpuPercent\": 10,\n"
            "  \"store\": \"\",\n"
            "  \"lastRound\": {\"number\":0,\"started\":\"\",\"finished\":\"\",\"seconds\":0,\"built\":0,"
            "\"upToDate\":0,\"errors\":0,\"prunedTotal\":0},\n"
            "  \"sites\": []\n"
            "}");
  const HttpResponse response = AgentSummariesRoute(HttpRequest());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\n  \"machine\": \"web01\",\n  \"timeUnix\": 1772400000,\n  \"summaries\": []\n}");
}

TEST_F(AgentRoutesTest, StatusAfterARoundInPushMode) {
  Round("https://server:7789");
  // A round's measured duration varies, so a fixed one replaces it; 0.12345 also shows the
  // rounding to three decimals, 0.123.
  UpdateAgentState([](AgentState& state) {
    state.lastRound.seconds = 0.12345;
    state.push.pending = 2;
  });
  // Set only after the round: the status time moves back an hour, 1772400000 - 3600 = 1772396400,
  // while the round's recorded start and finish stay at 21:20.
  env_.Set("TARV_TEST_CLOCK_OFFSET", "-3600");
  const std::string store = dir_.File("store");
  // The round number is read from the record instead of written out, because rounds of earlier
  // tests in the same process count too.
  EXPECT_EQ(AgentStatusRoute(HttpRequest()).body,
            "{\n"
            "  \"role\": \"agent\",\n"
            "  \"version\": \"1.7.3\",\n"
            "  \"machine\": \"web01\",\n"
            "  \"time\": \"2026-03-01T20:20:00Z\",\n"
            "  \"timeUnix\": 1772396400,\n"
            "  \"mode\": \"push\",\n"
            "  \"intervalSeconds\": 60,\n"
            "  \"keepDays\": 7,\n"
            "  \"cpuPercent\": 10,\n"
            "  \"store\": \"" + store + "\",\n"
            "  \"lastRound\": {\"number\":" + std::to_string(AgentStateCopy().lastRound.number) +
                ",\"started\":\"2026-03-01T21:20:00Z\",\"finished\":\"2026-03-01T21:20:00Z\",\"seconds\":0.123,"
                "\"built\":2,\"upToDate\":0,\"errors\":0,\"prunedTotal\":0},\n"
            "  \"sites\": [\n"
            "    {\"name\":\"web\",\"path\":\"" + dir_.File("logs") + "\",\"fromIis\":false,\"files\":2,"
                "\"builtLastRound\":2},\n"
            "    {\"name\":\"gone\",\"path\":\"" + dir_.File("gone") + "\",\"fromIis\":false,\"files\":0,"
                "\"builtLastRound\":0,\"error\":\"folderNotFound\"}\n"
            "  ],\n"
            "  \"push\": {\"url\":\"https://server:7789\",\"lastOk\":\"\",\"pending\":2,\"sent\":0}\n"
            "}");
}

TEST_F(AgentRoutesTest, ForwardAndEtwShowWhileTheyRun) {
  AgentEntryPoints steps;
  // Down since 120 seconds before 21:20:00, which must print as 21:18:00.
  steps.forwardStatus = [] { return ForwardStatus{true, 12, 1, "cannot send to siem", kNow - 120}; };
  steps.etwStatus = [] { return EtwStatus{true, 0, kNow - 60}; };
  RegisterAgentSteps(steps);
  const std::string status = AgentStatusJson();
  // One search string spans both objects and the start of "sites", so it also pins their order.
  // Zero events bring the note.
  EXPECT_NE(status.find("  \"forward\": {\"lines\":12,\"failures\":1,\"lastError\":\"cannot send to siem\","
                        "\"downSince\":\"2026-03-01T21:18:00Z\"},\n"
                        "  \"etw\": {\"events\":0,\"since\":\"2026-03-01T21:19:00Z\",\"note\":\"nothing yet: no line has "
                        "been written to the event feed\"},\n  \"sites\""),
            std::string::npos)
      << status;
  // With the first field false the whole "forward" object must vanish, although its counts are
  // still 12 and 1.
  steps.forwardStatus = [] { return ForwardStatus{false, 12, 1, ""}; };
  steps.etwStatus = [] { return EtwStatus{true, 3, kNow - 60}; };
  RegisterAgentSteps(steps);
  const std::string later = AgentStatusJson();
  EXPECT_EQ(later.find("\"forward\""), std::string::npos);
  // The brace directly after "since" proves that the note is gone once events have arrived.
  EXPECT_NE(later.find("\"etw\": {\"events\":3,\"since\":\"2026-03-01T21:19:00Z\"},"), std::string::npos);
}

TEST_F(AgentRoutesTest, ManifestAndSummaryBytes) {
  Round();
  // Has a summary's extension but only seven bytes of content, so the manifest must skip it.
  WriteFile(dir_.File("store/web/broken.tarvsum"), "TARVSUM");
  const std::string manifest = AgentSummariesRoute(HttpRequest()).body;
  EXPECT_NE(manifest.find("\"summaries\": [\n    {\"site\":\"web\",\"file\":\"u_ex1.log\",\"bytes\":"),
            std::string::npos)
      << manifest;
  EXPECT_EQ(manifest.find("broken"), std::string::npos);

  HttpRequest request;
  request.query = {{"site", "web"}, {"file", "u_ex2.log"}};
  const HttpResponse found = AgentSummaryRoute(request);
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.contentType, "application/octet-stream");
  // Compared inside EXPECT_TRUE so that a mismatch does not print the binary bodies.
  EXPECT_TRUE(found.body == test::ReadFile(dir_.File("store/web/u_ex2.log.tarvsum")));
  ASSERT_EQ(found.headers.size(), 1u);
  EXPECT_EQ(found.headers[0].first, "X-Tarv-Summary-Modified");
  EXPECT_EQ(found.headers[0].second, std::to_string(kNow));

  // Site and file must match exactly, case included. An empty file name and the unreadable summary
  // get the same 404, and the detail repeats the request as site/file, so the empty name gives
  // "web/".
  for (const auto& [site, file] : std::vector<std::pair<std::string, std::string>>{
           {"web", "U_EX2.LOG"}, {"WEB", "u_ex2.log"}, {"web", ""}, {"web", "broken"}}) {
    request.query = {{"site", site}, {"file", file}};
    const HttpResponse missing = AgentSummaryRoute(request);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "{\"error\":\"noSuchSummary\",\"detail\":\"" + site + "/" + file + "\"}");
  }
}

// A summary is found by what its header names, not by its file's name: a log
// in a subfolder is stored under its path, and a file at a log's name that
// holds another log's summary is not that log's.
TEST_F(AgentRoutesTest, SummaryFoundByItsHeader) {
  // Must exist before the round, which then summarises it along with its own two logs.
  WriteFile(dir_.File("logs/sub/u_ex3.log"), test::MakeAgentLog(test::LogKind::kW3c, 3, 100));
  Round();
  std::string inSubfolder;
  // The stored name is not assumed; the listing gives the path of the summary whose log is
  // u_ex3.log.
  for (const StoredSummary& summary : ListStore(dir_.File("store"), 1)) {
    if (summary.file == "u_ex3.log") inSubfolder = summary.path;
  }
  ASSERT_FALSE(inSubfolder.empty());
  // Guards the test itself: under the plain name, a lookup by file name would pass as well.
  ASSERT_NE(FileNameOf(inSubfolder), "u_ex3.log.tarvsum");
  // The copy's header still names u_ex1.log, so asking for u_ex9.log must give 404 despite the
  // matching file name.
  WriteFile(dir_.File("store/web/u_ex9.log.tarvsum"), test::ReadFile(dir_.File("store/web/u_ex1.log.tarvsum")));

  HttpRequest request;
  request.query = {{"site", "web"}, {"file", "u_ex3.log"}};
  const HttpResponse found = AgentSummaryRoute(request);
  EXPECT_EQ(found.status, 200);
  EXPECT_TRUE(found.body == test::ReadFile(inSubfolder));
  request.query = {{"site", "web"}, {"file", "u_ex9.log"}};
  EXPECT_EQ(AgentSummaryRoute(request).status, 404);
}

TEST_F(AgentRoutesTest, ContextComesFromTheContextStep) {
  // Gives the agent record its store path, which the route later hands to the context step.
  Round();
  HttpRequest request;
  request.query = {{"day", "2099-01-01"}};
  // This test has registered no context step yet, and the route answers as for an unknown day.
  HttpResponse response = AgentContextRoute(request);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "{\"error\":\"noSuchDay\",\"detail\":\"2099-01-01\"}");

  AgentEntryPoints steps;
  // Covers three outcomes: no day gives the list of days, the known day echoes the store path it
  // was passed, and an empty string stands for a day without data, which the route turns into 404.
  steps.storedContextJson = [](const std::string& store, const std::string& day) -> std::string {
    if (day.empty()) return "{\"days\":[]}";
    return day == "2026-03-01" ? "{\"store\":\"" + store + "\"}" : "";
  };
  RegisterAgentSteps(steps);
  request.query = {{"day", "2026-03-01"}};
  response = AgentContextRoute(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\"store\":\"" + dir_.File("store") + "\"}");
  // A request without a "day" parameter reaches the step as an empty day.
  EXPECT_EQ(AgentContextRoute(HttpRequest()).body, "{\"days\":[]}");
  request.query = {{"day", "2099-01-01"}};
  EXPECT_EQ(AgentContextRoute(request).status, 404);
}

}  // namespace
}  // namespace tarv::net
