#include "cluster/pull_agent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "cluster/agent_table.h"
#include "cluster/ingest.h"
#include "net/http_server.h"
#include "tests/cluster/cluster_fixture.h"

namespace tarv::net::test {
namespace {

// An agent over plain HTTP on 127.0.0.1, served by the program's own HTTP
// server, that answers each path with a fixed body (404 for any other path).
class FakeAgent {
 public:
  explicit FakeAgent(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {
    std::string error;
    EXPECT_TRUE(ListenHttp(0, false, [this](const HttpRequest& request) { return Answer(request); }, error))
        << error;
  }
  ~FakeAgent() { StopHttp(); }
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(ListeningPort()); }

  void Set(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> hold(mutex_);
    bodies_[path] = body;
  }

 private:
  HttpResponse Answer(const HttpRequest& request) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = bodies_.find(request.path);
    if (found == bodies_.end()) return JsonErrorResponse(404, "noSuchRoute", request.path);
    return JsonResponse(found->second);
  }

  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
};

// Pulls keep what they learn in the key store: each test starts without it.
class PullAgentTest : public ClusterTest {
 protected:
  void TearDown() override {
    std::string error;
    EXPECT_TRUE(SaveKeyStore(KeyStore(), error)) << error;
    ClusterTest::TearDown();
  }
};

TEST_F(PullAgentTest, AnAgentsHugeNumbersSaturateInsteadOfOverflowing) {
  FakeAgent agent({
      {"/api/agent/status", R"({"machine":"web01","version":"1","intervalSeconds":1e10,"timeUnix":-1e300})"},
      {"/api/agent/summaries",
       R"({"summaries":[{"site":"shop","file":"a.log","modified":1e300,"bytes":-1e300}]})"},
      {"/api/agent/context", R"({"days":[{"day":"2027-01-15","modified":-1e300}]})"},
  });
  PullAgent(AgentSpec{agent.Address(), "KEY", ""});

  std::lock_guard<std::mutex> hold(ClusterLock());
  ASSERT_EQ(Cluster().agents.size(), 1u);
  const AgentStatus& status = Cluster().agents[0];
  EXPECT_EQ(status.machine, "web01");
  EXPECT_EQ(status.intervalSeconds, 2147483647);
  EXPECT_TRUE(status.skewKnown);
  EXPECT_EQ(status.clockSkewSeconds, -(int64_t{1} << 62));
  // The summary it lists with a time no store window holds is not asked for,
  // and that is told.
  EXPECT_EQ(status.error, "summaryModified");
  EXPECT_EQ(status.summariesReceived, 0u);
}

AgentStatus RowOf(const std::string& address) {
  std::lock_guard<std::mutex> hold(ClusterLock());
  return FindAgentStatus(address, "");
}

TEST_F(PullAgentTest, AStatusNamingAMachineThatPushesIsRefusedAndItsSummariesStay) {
  const std::string pushed = StorePath("box7/_/access.log.tarvsum");
  std::string error;
  ASSERT_TRUE(CreateDirectories(StorePath("box7/_")));
  ASSERT_TRUE(WriteFileAtomic(pushed, SummaryOf("box7", "", "access.log"), error));
  ASSERT_EQ(HandleAgentHeartbeat(Post(R"({"machine":"box7"})")).status, 200);
  for (const std::string name : {"box7", "BOX7", "box7.", "box7 ", "Box7. "}) {
    FakeAgent agent({{"/api/agent/status", R"({"machine":")" + name + R"(","keepDays":7})"},
                     {"/api/agent/summaries", R"({"summaries":[]})"}});
    const AgentSpec spec{agent.Address(), "KEY", ""};
    PullAgent(spec);
    const AgentStatus row = RowOf(spec.address);
    EXPECT_EQ(row.error, "otherMachine") << name;
    EXPECT_EQ(row.machine, "") << name;
    EXPECT_EQ(row.lastContact, 0) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(pushed));
}

TEST_F(PullAgentTest, APulledAgentIsTheMachineItWasAtItsFirstContact) {
  FakeAgent agent({{"/api/agent/status", R"({"machine":"web01"})"}, {"/api/agent/summaries", R"({"summaries":[]})"}});
  const AgentSpec spec{agent.Address(), "KEY", ""};
  PullAgent(spec);
  EXPECT_EQ(RowOf(spec.address).machine, "web01");
  EXPECT_EQ(RowOf(spec.address).error, "");
  for (const std::string name : {"web02", "WEB01", "web01."}) {
    agent.Set("/api/agent/status", R"({"machine":")" + name + R"("})");
    PullAgent(spec);
    EXPECT_EQ(RowOf(spec.address).error, "otherMachine") << name;
    EXPECT_EQ(RowOf(spec.address).machine, "web01") << name;
  }
  agent.Set("/api/agent/status", R"({"machine":"web01"})");
  PullAgent(spec);
  EXPECT_EQ(RowOf(spec.address).error, "");
}

TEST_F(PullAgentTest, TheMachineLearnedIsKeptWithTheAgentsEntry) {
  FakeAgent agent({{"/api/agent/status", R"({"machine":"web05"})"}, {"/api/agent/summaries", R"({"summaries":[]})"}});
  const AgentSpec spec{agent.Address(), "KEY0123456789", ""};
  std::string error;
  ASSERT_TRUE(UpsertAgentKey(AgentKey{spec.address, spec.key, "", ""}, error)) << error;
  PullAgent(spec);
  EXPECT_EQ(KeptAgentMachine(spec.address), "web05");
  // After a restart the kept name decides, before the agent said anything.
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster().agents.clear();
  }
  agent.Set("/api/agent/status", R"({"machine":"web06"})");
  PullAgent(spec);
  EXPECT_EQ(RowOf(spec.address).error, "otherMachine");
}

// A store upgraded from a build that kept no names: the folder of an agent
// pulled before is its own when the address's certificate was pinned before
// this pull; a first contact, or a name another agent claims, stays refused.
TEST_F(PullAgentTest, AnAgentPulledBeforeNamesWereKeptKeepsItsFolder) {
  struct Case {
    const char* what;
    bool pinned;
    bool otherClaims;
    const char* error;
  };
  for (const Case& c : {Case{"pinned before", true, false, ""}, Case{"first contact", false, false, "otherMachine"},
                        Case{"claimed by a pushing agent", true, true, "otherMachine"}}) {
    std::string error;
    ASSERT_TRUE(CreateDirectories(StorePath("web09/_"))) << c.what;
    ASSERT_TRUE(WriteFileAtomic(StorePath("web09/_/access.log.tarvsum"), SummaryOf("web09", "", "access.log"), error));
    if (c.otherClaims) {
      ASSERT_EQ(HandleAgentHeartbeat(Post(R"({"machine":"web09"})")).status, 200) << c.what;
    }
    FakeAgent agent({{"/api/agent/status", R"({"machine":"web09"})"}, {"/api/agent/summaries", R"({"summaries":[]})"}});
    const AgentSpec spec{agent.Address(), "KEY", c.pinned ? std::string(64, 'A') : ""};
    PullAgent(spec);
    EXPECT_EQ(RowOf(spec.address).error, c.error) << c.what;
    EXPECT_EQ(KeptAgentMachine(spec.address), *c.error ? "" : "web09") << c.what;
    EXPECT_TRUE(SaveKeyStore(KeyStore(), error)) << error;
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster().agents.clear();
  }
}

}  // namespace
}  // namespace tarv::net::test
