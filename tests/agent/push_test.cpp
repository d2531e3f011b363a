/*
 * Drives PushToServer, and once a whole AgentRound, against an HTTP server in the same process
 * that answers from the global script and notes what it was asked. SetUp resets the state that
 * outlives a test, makes five logs and runs a round without a push address, so a test starts with
 * five summaries that were not sent. The test then changes the script or the options, pushes, and
 * compares the agent's push status with the requests the server saw. The script is read and
 * written under scriptLock, since requests may be answered on another thread.
 */
#include "agent/push.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent.h"
#include "agent/entry_points.h"
#include "agent/store.h"
#include "analysis/summary_file.h"
#include "config/keys.h"
#include "core/files.h"
#include "core/json.h"
#include "net/http_server.h"
#include "platform/clock.h"
#include "platform/fault.h"
#include "tests/agent/log_maker.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

// What the scripted server answers and what it was asked.
struct Script {
  int pairStatus = 200;
  // A 405 is what an accepted probe gets: the token check comes first in ScriptedServer, so a
  // wrong key ends in 401 and a good one reaches the refusal of GET.
  int probeStatus = 405;
  int failUpload = 0;  // the n-th summary upload (1-based) gets 500; 0: none
  bool olderServer = false;  // every summary is refused as of another version
  int uploads = 0;
  std::string pairedMachine = "web01";  // the name the pairing answer gives
  std::vector<std::string> asked;       // "METHOD path"
  std::vector<std::string> delivered;   // the machine of each upload and heartbeat
};
// Not recursive, and the server takes it for each request: a test must let go of its own hold
// before it pushes or calls Asked().
std::mutex scriptLock;
Script script;

HttpResponse ScriptedServer(const HttpRequest& request) {
  std::lock_guard<std::mutex> hold(scriptLock);
  script.asked.push_back(request.method + " " + request.path);
  // Pairing is answered ahead of the token check, because an agent that pairs has no key yet.
  if (request.path == "/api/pair") {
    if (script.pairStatus != 200) return JsonErrorResponse(script.pairStatus, "badPairingKey", "");
    return JsonResponse(R"({"key":"PAIREDKEY0123456789A","machine":")" + script.pairedMachine + R"("})");
  }
  // GOODKEY is what SetUp puts in the options; the other key is had through pairing, so a push
  // that gets past this check after pairing uses the key it was just given.
  if (request.Header("x-tarv-token") != "PAIREDKEY0123456789A" && request.Header("x-tarv-token") != "GOODKEY") {
    return JsonErrorResponse(401, "badToken", "");
  }
  if (request.path == "/api/ingest" && request.method == "GET") {
    return JsonErrorResponse(script.probeStatus, "methodNotAllowed", "");
  }
  if (request.path == "/api/agent/heartbeat") {
    JsonValue status;
    std::string error;
    ParseJson(request.body, status, error, false);
    script.delivered.push_back(JsonValue::StringOr(status.Find("machine")));
  }
  if (request.path == "/api/ingest") {
    Analysis analysis;
    ScanStats stats;
    SummaryHeader header;
    std::string error;
    ReadSummary(request.body, analysis, stats, header, error);
    script.delivered.push_back(header.machine);
    // Counted before the answer is chosen, refused uploads included: with failUpload at 2 the
    // second upload gets 500 and its repeat, by then the third, is stored.
    ++script.uploads;
    if (script.olderServer) return JsonErrorResponse(400, "summaryVersion", "");
    if (script.uploads == script.failUpload) return JsonErrorResponse(500, "cannotWrite", "");
    return JsonResponse(R"({"stored":true})");
  }
  return JsonResponse(R"({"ok":true})");
}

class PushTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(ListenHttp(0, false, ScriptedServer, error)) << error;
  }
  static void TearDownTestSuite() { StopHttp(); }

  void SetUp() override {
    env_.Set("TARV_PLATFORM_ROOT", dir_.File("root"));
    env_.Set("TARV_KEYS", std::nullopt);
    env_.Set("TARV_IIS_CONFIG", dir_.File("no-iis.config"));
    // Steps and agent state outlive a test in the same process. With the steps emptied, the round
    // below does not run a push that an earlier test registered.
    RegisterAgentSteps(AgentEntryPoints());
    ForgetPushedContextDays();
    UpdateAgentState([](AgentState& state) { state = AgentState(); });
    {
      std::lock_guard<std::mutex> hold(scriptLock);
      script = Script();
    }
    options_.store = dir_.File("store");
    options_.readIis = false;
    options_.machine = "web01";
    options_.cpuPercent = 0;
    options_.context = false;
    const int64_t now = platform::NowUnix();
    for (int i = 1; i <= 5; ++i) {
      const std::string path = dir_.File("web/u_ex" + std::to_string(i) + ".log");
      test::WriteFile(path, test::MakeAgentLog(test::LogKind::kW3c, i, 40));
      SetFileModifiedUnix(path, now - 100);
    }
    options_.paths = {"shop=" + dir_.File("web") + "/"};
    // Summaries made after the second in which the logs were written: a log
    // changed in that second is summarised again.
    const int64_t written = platform::NowUnix();
    while (platform::NowUnix() <= written) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(AgentRound(options_), 0);
    options_.pushUrl = "http://127.0.0.1:" + std::to_string(ListeningPort());
    options_.pushKey = "GOODKEY";
  }

  static Script Asked() {
    std::lock_guard<std::mutex> hold(scriptLock);
    return script;
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  AgentOptions options_;
};

TEST_F(PushTest, AProbeThatIsNotAcceptedUploadsNothingAndCountsThePending) {
  options_.pushKey = "WRONGKEY";
  PushToServer(options_, options_.store);
  const PushStatus push = AgentStateCopy().push;
  EXPECT_EQ(push.error, "http401");
  // All five count as pending because the refused probe ended the push before the first upload.
  EXPECT_EQ(push.pending, 5u);
  EXPECT_EQ(push.sent, 0u);
  EXPECT_EQ(push.lastOk, 0);
  EXPECT_EQ(Asked().asked, std::vector<std::string>{"GET /api/ingest"});
}

TEST_F(PushTest, AFailedUploadEndsTheRoundAndTheRestFollowsNextTimeOnlyOnce) {
  {
    std::lock_guard<std::mutex> hold(scriptLock);
    script.failUpload = 2;
  }
  PushToServer(options_, options_.store);
  PushStatus push = AgentStateCopy().push;
  EXPECT_EQ(push.error, "http500");
  EXPECT_EQ(push.sent, 1u);
  // One, though four of the five are still unsent: the failed upload is counted, the three the
  // round did not reach are not.
  EXPECT_EQ(push.pending, 1u);
  // Index 0 is the probe, so the heartbeat goes out ahead of the summaries.
  EXPECT_EQ(Asked().asked[1], "POST /api/agent/heartbeat");

  PushToServer(options_, options_.store);
  push = AgentStateCopy().push;
  EXPECT_EQ(push.error, "");
  // Covers both rounds: 1 from the first and 4 now. The server saw 2 and then 4 uploads, which
  // makes the 6 below.
  EXPECT_EQ(push.sent, 5u);
  EXPECT_EQ(push.pending, 0u);
  EXPECT_GT(push.lastOk, 0);
  EXPECT_EQ(Asked().uploads, 6);

  // Nothing changed: only the probe and the heartbeat go out.
  const size_t before = Asked().asked.size();
  PushToServer(options_, options_.store);
  EXPECT_EQ(Asked().asked.size(), before + 2);
  EXPECT_EQ(Asked().uploads, 6);

  // A summary rewritten after its upload loses its marker and goes again.
  const std::string log = dir_.File("web/u_ex3.log");
  test::WriteFile(log, test::MakeAgentLog(test::LogKind::kW3c, 9, 60));
  EXPECT_EQ(AgentRound(options_), 0);
  PushToServer(options_, options_.store);
  EXPECT_EQ(Asked().uploads, 7);
}

// A server older than the agent refuses its summaries: the status names the
// summary refused and the server's answer, until a push goes through.
TEST_F(PushTest, ARefusedSummaryIsNamedWithTheServersAnswer) {
  {
    std::lock_guard<std::mutex> hold(scriptLock);
    script.olderServer = true;
  }
  PushToServer(options_, options_.store);
  PushStatus push = AgentStateCopy().push;
  EXPECT_EQ(push.error, "http400");
  // The first summary in path order, named by its source and its log, without the suffix it has in
  // the store.
  EXPECT_EQ(push.refusedFile, "shop/u_ex1.log");
  EXPECT_EQ(push.refusedAnswer, "summaryVersion");
  // AgentStatusJson builds its text from the shared state, not from options_, so the push address
  // is put there first.
  UpdateAgentState([&](AgentState& state) { state.options.pushUrl = options_.pushUrl; });
  const std::string status = AgentStatusJson(nullptr);
  EXPECT_NE(status.find(R"("refusedFile":"shop/u_ex1.log","refusedAnswer":"summaryVersion")"), std::string::npos)
      << status;

  {
    std::lock_guard<std::mutex> hold(scriptLock);
    script.olderServer = false;
  }
  PushToServer(options_, options_.store);
  push = AgentStateCopy().push;
  EXPECT_EQ(push.error, "");
  EXPECT_EQ(push.refusedFile, "");
  EXPECT_EQ(AgentStatusJson(nullptr).find("refusedFile"), std::string::npos);
}

// A marker that cannot be written is reported: the summary was sent but goes
// again next round, and the push does not say all went well.
TEST_F(PushTest, AMarkerThatCannotBeWrittenIsReported) {
  std::vector<std::string> summaries;
  // ListStore gives path order, the order in which the summaries are sent, so summaries[1] is the
  // one whose marker fails.
  for (const StoredSummary& summary : ListStore(options_.store, 1)) summaries.push_back(summary.path);
  ASSERT_EQ(summaries.size(), 5u);
  // The second marker's atomic replacement fails.
  platform::InjectFault(platform::FaultPoint::Rename, 1, EIO);
  testing::internal::CaptureStderr();
  PushToServer(options_, options_.store);
  const std::string printed = testing::internal::GetCapturedStderr();
  platform::ClearFaults();
  PushStatus push = AgentStateCopy().push;
  EXPECT_EQ(push.error, "cannotWrite");
  // The second summary counts twice: as sent, since the server stored it, and as pending, since
  // without its marker it is uploaded again next round. lastOk stays 0 for the same reason.
  EXPECT_EQ(push.sent, 2u);
  EXPECT_EQ(push.pending, 1u);
  EXPECT_EQ(push.lastOk, 0);
  EXPECT_NE(printed.find(summaries[1] + ".sent"), std::string::npos) << printed;
}

TEST_F(PushTest, PairingTradesTheCodeOnceAndARefusalStopsThePush) {
  options_.pushKey.clear();
  options_.pairCode = "CODE";
  {
    std::lock_guard<std::mutex> hold(scriptLock);
    script.pairStatus = 401;
  }
  PushToServer(options_, options_.store);
  EXPECT_EQ(AgentStateCopy().push.error,
            "the server refused the pairing code: it was used already, has run out or was never made there; make a "
            "new one on the server with tarv --pair-key and start this agent with --pair and that code");
  // The refused code ends the push before the probe: no key is stored and the pairing is the one
  // request made.
  EXPECT_EQ(Asked().asked, std::vector<std::string>{"POST /api/pair"});
  EXPECT_EQ(GetServerKey(), "");

  {
    std::lock_guard<std::mutex> hold(scriptLock);
    script = Script();
  }
  PushToServer(options_, options_.store);
  const AgentState state = AgentStateCopy();
  // The key must reach the running state and the stored keys as well: a restarted agent could not
  // trade the used code again.
  EXPECT_EQ(state.options.pushKey, "PAIREDKEY0123456789A");
  EXPECT_EQ(state.push.error, "");
  EXPECT_EQ(state.push.sent, 5u);
  EXPECT_EQ(GetServerKey(), "PAIREDKEY0123456789A");
  EXPECT_EQ(GetServerThumbprint(), "");  // plain HTTP: no certificate to keep
}

TEST_F(PushTest, TheAgentTakesTheNameItsPairingGaveAndSaysSo) {
  {
    std::lock_guard<std::mutex> hold(scriptLock);
    script.pairedMachine = "web03";
  }
  options_.pushKey.clear();
  options_.pairCode = "CODE";
  // From here AgentRound itself runs the pairing and the push, so the test does not call
  // PushToServer.
  RegisterPushSteps();
  // A log the round summarises after the pairing, beside the five summaries
  // made before it under the agent's own name.
  const std::string log = dir_.File("web/u_ex6.log");
  test::WriteFile(log, test::MakeAgentLog(test::LogKind::kW3c, 6, 40));
  testing::internal::CaptureStderr();
  EXPECT_EQ(AgentRound(options_), 0);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Tarv: the server knows this agent as web03, not web01: it goes by that name from now on"),
            std::string::npos)
      << printed;
  const Script asked = Asked();
  EXPECT_EQ(asked.asked.front(), "POST /api/pair");
  // Seven is one heartbeat and six uploads. The five summaries made as web01 must also arrive as
  // web03, since the server reads the machine from the header of the bytes it received.
  EXPECT_EQ(asked.delivered, std::vector<std::string>(7, "web03"));
  const AgentState state = AgentStateCopy();
  EXPECT_EQ(state.push.error, "");
  EXPECT_EQ(state.push.sent, 6u);
  EXPECT_EQ(state.options.machine, "web03");
  EXPECT_EQ(GetPairedMachine(), "web03");
  for (const StoredSummary& summary : ListStore(options_.store, 1)) {
    if (summary.file == "u_ex6.log") {
      EXPECT_EQ(summary.machine, "web03");
    }
  }
}

}  // namespace
}  // namespace tarv::net
