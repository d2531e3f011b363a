#include "cluster/cluster_round.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "cluster/cluster.h"
#include "cluster/duty_worker.h"
#include "cluster/entry_points.h"
#include "cluster/pull_agent.h"
#include "config/registry.h"
#include "platform/network/socket.h"
#include "tests/cluster/cluster_fixture.h"

namespace tarv::net::test {
namespace {

// Guards `calls` alone, which steps on several threads append to.
std::mutex callsLock;
std::vector<std::string> calls;
std::vector<AgentSeen> seen;
int64_t seenNow = 0;

void Called(const std::string& what) {
  std::lock_guard<std::mutex> hold(callsLock);
  calls.push_back(what);
}

// The calls so far; the pulls run side by side, so each run of them is put
// in order.
std::vector<std::string> Calls() {
  // Works on a copy, so the recorded order itself is kept.
  std::lock_guard<std::mutex> hold(callsLock);
  std::vector<std::string> sorted = calls;
  auto isPull = [](const std::string& call) { return call.starts_with("pull "); };
  for (auto run = sorted.begin(); run != sorted.end(); ++run) {
    if (!isPull(*run)) continue;
    const auto end = std::find_if_not(run, sorted.end(), isPull);
    std::sort(run, end);
    // The loop's increment then lands on `end`. The run holds at least one pull, so `end - 1` is
    // never before its start. For "pull b", "pull a", "alerts" the pulls are swapped and the
    // search goes on at "alerts".
    run = end - 1;
  }
  return sorted;
}

// An agent that takes one connection and answers it a byte a second until
// the client leaves or the test ends.
class DrippingAgent {
 public:
  DrippingAgent() {
    std::string step;
    // Port 0 lets the system choose a free one; Address() reads back which it was.
    EXPECT_EQ(platform::ListenTcp4("127.0.0.1", 0, 4, listener_, step), 0) << step;
    // Started last, once the listener it uses is open.
    thread_ = std::thread([this] { Serve(); });
  }
  ~DrippingAgent() {
    // Set before the join, which would otherwise wait for a thread that has no reason to end.
    // Serve looks at the flag about every 100 ms.
    stop_ = true;
    thread_.join();
  }
  // The thread holds `this`, so the object must stay where it was made.
  DrippingAgent(const DrippingAgent&) = delete;
  DrippingAgent& operator=(const DrippingAgent&) = delete;

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(platform::LocalPort(listener_)); }

 private:
  void Serve() {
    while (!stop_ && !platform::WaitReadable(listener_, 100)) {
    }
    platform::Socket connection;
    std::string peer;
    if (stop_ || platform::AcceptTcp(listener_, connection, peer) != 0) return;
    // 72 bytes, so at one a second the full answer takes over a minute, far longer than the test
    // needs.
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    for (char c : answer) {
      if (platform::PeerHasClosed(connection) || platform::SendWhole(connection, std::string(1, c)) != 0)
        return;
      // The second is slept in tenths so that a stop is noticed quickly.
      for (int tenth = 0; tenth < 10 && !stop_; ++tenth)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (stop_) return;
    }
  }

  platform::Socket listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ClusterRoundTest : public ClusterTest {
 protected:
  void SetUp() override {
    ClusterTest::SetUp();
    // These are globals and would otherwise carry over from the test before.
    calls.clear();
    seen.clear();
    ClusterEntryPoints steps;
    // Notes the call before throwing, so a failing pull still appears in the list.
    steps.pullAgent = [](const AgentSpec& spec) {
      Called("pull " + spec.address);
      if (spec.address == "bad") throw std::runtime_error("broken");
    };
    steps.configureAlerts = [](const AlertOptions& options, const std::string& store) {
      Called("configure " + options.webhook + " " + (store.empty() ? "none" : "store"));
    };
    steps.evaluateAlerts = [](const std::vector<AgentSeen>& agents, int64_t now) {
      Called("alerts");
      seen = agents;
      seenNow = now;
    };
    steps.runDueReports = [] { Called("reports"); };
    steps.ninjaRound = [] { Called("ninja"); };
    steps.dailyReviewJob = [] { Called("review"); };
    RegisterClusterSteps(steps);
  }
  void TearDown() override {
    // The cluster is stopped while the steps are still registered and the state is still in place;
    // only then are both cleared.
    StopCluster();
    RegisterClusterSteps({});
    ClusterTest::TearDown();
  }
};

TEST_F(ClusterRoundTest, ARoundRunsEveryStepInOrderWhatEverFails) {
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster().options.pulls = {{"bad", "K", ""}, {"web02", "K", ""}};
  }
  // The pull of "bad" throws, and still the second agent and every later step must appear.
  ClusterRound();
  DutyRound();
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"pull bad", "pull web02", "alerts", "reports", "ninja", "review"}));
}

// What the dripping agent's entry in the table said when the alerts ran.
std::string dripAtAlerts;

TEST_F(ClusterRoundTest, AnAgentThatDripsHoldsNeitherTheOtherStepsNorTheOtherAgents) {
  DrippingAgent dripping;
  DrippingAgent other;
  // Starts from the steps the fixture registered, so only the pull and the alerts are exchanged.
  // The real PullAgent writes nothing to `calls`, which is why no pull is listed below.
  ClusterEntryPoints steps = ClusterSteps();
  steps.pullAgent = PullAgent;
  steps.evaluateAlerts = [](const std::vector<AgentSeen>&, int64_t) {
    Called("alerts");
    // The step takes the lock itself, so the round must not hold it while calling the step.
    std::lock_guard<std::mutex> hold(ClusterLock());
    for (const AgentStatus& agent : Cluster().agents) {
      dripAtAlerts += agent.address.substr(agent.address.rfind(':') + 1) + "=" +
                      (agent.lastContact == 0 && agent.error.empty() ? "pulling " : agent.error + " ");
    }
  };
  RegisterClusterSteps(steps);
  dripAtAlerts.clear();
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster().options.pulls = {{dripping.Address(), "K", ""}, {other.Address(), "K", ""}};
    // The entries are made beforehand so that the alert step finds both, in this order.
    for (const AgentSpec& spec : Cluster().options.pulls) FindAgentStatus(spec.address, "").mode = "pull";
  }
  ClusterRound();
  DutyRound();
  // Both agents are still being pulled, side by side, while the alerts, the
  // due reports and the review have run.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"alerts", "reports", "ninja", "review"}));
  const std::string port = dripping.Address().substr(dripping.Address().rfind(':') + 1);
  const std::string otherPort = other.Address().substr(other.Address().rfind(':') + 1);
  EXPECT_EQ(dripAtAlerts, port + "=pulling " + otherPort + "=pulling ");
}

TEST_F(ClusterRoundTest, AStepNobodyRegisteredDoesNothing) {
  RegisterClusterSteps({});
  ClusterRound();
  DutyRound();
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ClusterRoundTest, TheAlertStepSeesTheTableWithItsSilence) {
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    // Its last contact stays 0, never heard, so it must be handed over as silent.
    FindAgentStatus("web01:7788", "").mode = "pull";
    AgentStatus& pushed = FindAgentStatus("", "web02");
    pushed.lastContact = kNow - 10;
  }
  AlertRound();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seenNow, kNow);
  EXPECT_EQ(seen[0].address, "web01:7788");
  EXPECT_TRUE(seen[0].silent);
  EXPECT_EQ(seen[1].machine, "web02");
  EXPECT_EQ(seen[1].lastContact, kNow - 10);
  EXPECT_FALSE(seen[1].silent);

  // A process that collects nothing evaluates nothing.
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster().store.clear();
  }
  calls.clear();
  AlertRound();
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ClusterRoundTest, ThePullRoundPrunesOldSummariesButNotContexts) {
  const std::string old = StorePath("web01/shop/a.log.tarvsum");
  const std::string context = StorePath("web01/_context/context-20200101.json");
  const std::string fresh = StorePath("web01/shop/b.log.tarvsum");
  for (const std::string& path : {old, context, fresh}) {
    ASSERT_TRUE(CreateDirectories(path.substr(0, path.rfind('/'))));
    tarv::test::WriteFile(path, "x");
  }
  // Ages of 8, 30 and 6 days: the first summary is past the limit, the last is not, and the
  // context stays although it is the oldest.
  SetFileModifiedUnix(old, kNow - 8 * 86400);
  SetFileModifiedUnix(context, kNow - 30 * 86400);
  SetFileModifiedUnix(fresh, kNow - 6 * 86400);
  PullRound();
  // A time of 0 means that the file is gone.
  EXPECT_EQ(FileModifiedUnix(old), 0);
  EXPECT_NE(FileModifiedUnix(context), 0);
  EXPECT_NE(FileModifiedUnix(fresh), 0);
}

TEST_F(ClusterRoundTest, StartListsTheConfiguredAgentsAndRunsARoundAtOnce) {
  ClusterOptions options;
  options.store = StorePath("cluster");
  // Below the minimum, to show that the wait is raised to 5 seconds and does not become a loop
  // without pause.
  options.intervalSeconds = 0;
  options.alerts.webhook = "hook";
  options.pulls = {{"web01:7788", "K", ""}, {"web01:7788", "K", ""}, {"web02", "K", ""}};
  std::string error;
  ASSERT_TRUE(StartCluster(options, error)) << error;
  // Seven calls make up the start and one round: the alert configuration, two pulls, the alerts
  // and three duties. The wait gives up after about 2 seconds.
  for (int i = 0; i < 200 && Calls().size() < 7; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // An address listed twice is pulled once a round: two pulls of one agent
  // would write the same files at once.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"configure hook store", "pull web01:7788", "pull web02",
                                               "alerts", "reports", "ninja", "review"}));
  EXPECT_EQ(ClusterFolder(), options.store);
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    ASSERT_EQ(Cluster().agents.size(), 2u);
    EXPECT_EQ(Cluster().agents[0].mode, "pull");
    EXPECT_EQ(Cluster().agents[0].machine, "");
    EXPECT_EQ(Cluster().agents[0].lastContact, 0);
  }
  // An interval below 5 seconds waits 5: the stop ends the wait at once.
  const auto stopAt = std::chrono::steady_clock::now();
  StopCluster();
  // Under the 5 second interval, so a stop that sat out the wait would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(2));
  // Still seven, so stopping has not set off another round.
  EXPECT_EQ(Calls().size(), 7u);
  EXPECT_TRUE(ClusterStopRequested());
}

// Atomic because the test clears it while the worker is reading it.
std::atomic<bool> ninjaHangs{false};

size_t CallsOf(const std::string& what) {
  const std::vector<std::string> all = Calls();
  return static_cast<size_t>(std::count(all.begin(), all.end(), what));
}

// A NinjaOne that does not answer holds its own worker, never the rounds:
// the alert rules run every round meanwhile, and the duties run again once
// it answers.
TEST_F(ClusterRoundTest, AHangingNinjaOneHoldsNoAlertRound) {
  tarv::test::ScopedEnv env;
  env.Set("TARV_TEST_MINUTE_SECONDS", "6");  // the shortest wait of 5 s lasts 1 s
  ClusterEntryPoints steps = ClusterSteps();
  steps.ninjaRound = [] {
    // Noted before the wait, so a hanging call is already counted.
    Called("ninja");
    while (ninjaHangs) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  RegisterClusterSteps(steps);
  ninjaHangs = true;
  ClusterOptions options;
  options.store = StorePath("cluster");
  options.intervalSeconds = 5;
  std::string error;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(StartCluster(options, error)) << error;
  // Four alert rounds must come while the first ninja call still hangs; the limit is about 10
  // seconds.
  for (int i = 0; i < 1000 && CallsOf("alerts") < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(CallsOf("alerts"), 4u);
  // One call only: later rounds do not start a second pass while the first is running. The review
  // comes after it in the same pass and so has not run.
  EXPECT_EQ(CallsOf("ninja"), 1u);
  EXPECT_EQ(CallsOf("review"), 0u);
  // Lets the first pass go on to the review and a further pass begin.
  ninjaHangs = false;
  for (int i = 0; i < 500 && CallsOf("ninja") < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Stopped before the captured text is taken, so messages written up to the stop are included.
  StopCluster();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_GE(CallsOf("ninja"), 2u);
  EXPECT_GE(CallsOf("review"), 1u);
  // Late once, however many rounds came meanwhile, and caught up once.
  EXPECT_EQ(said.find("are late"), said.rfind("are late")) << said;
  // Needed beside the comparison above, which also holds when the text is missing altogether, as
  // both searches then return npos.
  EXPECT_NE(said.find("are late: their last pass has been running for"), std::string::npos) << said;
  EXPECT_NE(said.find("have caught up"), std::string::npos) << said;
}

TEST_F(ClusterRoundTest, AStoreThatCannotBeMadeStopsTheStart) {
  // A regular file stands where the parent folder would have to be, so creating the folder fails
  // whatever rights the test runs with.
  tarv::test::WriteFile(StorePath("file"), "x");
  ClusterOptions options;
  options.store = StorePath("file/cluster");
  std::string error;
  EXPECT_FALSE(StartCluster(options, error));
  EXPECT_EQ(error, "the server cannot create its cluster folder (" + options.store +
                       "); run it as root or give --store");
  // Not even the alerts were configured, so the failed start ran none of the steps.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ClusterRoundTest, TheFolderIsTheDataFoldersClusterUntilSet) {
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    // An empty store means that none was set; the fixture had filled it in.
    Cluster().store.clear();
  }
  EXPECT_EQ(ClusterFolder(), DataFolder("cluster"));
  SetClusterFolder("/srv/cluster");
  EXPECT_EQ(ClusterFolder(), "/srv/cluster");
}

}  // namespace
}  // namespace tarv::net::test
