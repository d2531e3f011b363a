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

// A pin decides no name: a folder the store holds belongs to the agent at an
// address only when that address's name was kept (by an earlier build that
// kept names, or at an accepted first contact), whether or not its
// certificate was pinned by an administrator or left by an earlier contact.
// A refused contact leaves no entry behind.
TEST_F(PullAgentTest, OnlyAKeptNameMakesAStoredFolderAPulledAgentsOwn) {
  struct Case {
    const char* what;
    bool pinnedInSpec;
    AgentKey kept;  // the key store's entry for the address, with the address filled in below
    const char* error;
  };
  const std::string pin(40, 'A');
  for (const Case& c : {Case{"first contact", false, {}, "otherMachine"},
                        Case{"pinned by the administrator", true, {}, "otherMachine"},
                        Case{"pin left by an earlier contact", true, {"", "KEY", pin, ""}, "otherMachine"},
                        Case{"name kept before", true, {"", "KEY", pin, "web09"}, ""},
                        Case{"other name kept before", false, {"", "KEY", "", "web10"}, "otherMachine"}}) {
    std::string error;
    ASSERT_TRUE(CreateDirectories(StorePath("web09/_"))) << c.what;
    const std::string stored = StorePath("web09/_/access.log.tarvsum");
    ASSERT_TRUE(WriteFileAtomic(stored, SummaryOf("web09", "", "access.log"), error));
    FakeAgent agent({{"/api/agent/status", R"({"machine":"web09","keepDays":7})"},
                     {"/api/agent/summaries", R"({"summaries":[]})"}});
    const AgentSpec spec{agent.Address(), "KEY", c.pinnedInSpec ? pin : ""};
    if (!c.kept.key.empty()) {
      AgentKey kept = c.kept;
      kept.address = spec.address;
      ASSERT_TRUE(UpsertAgentKey(kept, error)) << error;
    }
    for (int round = 0; round < 3; ++round) PullAgent(spec);
    EXPECT_EQ(RowOf(spec.address).error, c.error) << c.what;
    if (*c.error != 0) {
      // A refused agent's list, which names nothing, drops nothing.
      EXPECT_TRUE(std::filesystem::exists(stored)) << c.what;
      const AgentKey after = [&] {
        for (const AgentKey& key : ListAgentKeys()) {
          if (key.address == spec.address) return key;
        }
        return AgentKey{};
      }();
      AgentKey want = c.kept;
      if (!want.key.empty()) want.address = spec.address;
      EXPECT_EQ(after, want) << c.what;
    }
    EXPECT_TRUE(SaveKeyStore(KeyStore(), error)) << error;
    std::filesystem::remove_all(StorePath("web09"));
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster().agents.clear();
  }
}

// What the server keeps in its cluster folder, and names the name rule
// refuses, are no agent's name at its first contact.
TEST_F(PullAgentTest, ANameOfTheServersFilesOrAgainstTheNameRuleIsRefused) {
  // As JSON writes them: a NUL, a reordering mark, a no-break space, a
  // full-width letter, a zero-width space, a blank.
  for (const std::string name : {"alerts.json", "ALERTS.JSON.", "alerts.json.lock", "integrity.json", "_context", ".x",
                                 R"(v\u0000m)", R"(web\u202e7)", R"(\u00a0web7)", R"(\uff57eb7)", R"(web\u200b7)", " "}) {
    FakeAgent agent({{"/api/agent/status", R"({"machine":")" + name + R"("})"},
                     {"/api/agent/summaries", R"({"summaries":[]})"}});
    const AgentSpec spec{agent.Address(), "KEY", ""};
    PullAgent(spec);
    EXPECT_EQ(RowOf(spec.address).error, "otherMachine") << name;
    EXPECT_EQ(KeptAgentMachine(spec.address), "") << name;
  }
}

}  // namespace
}  // namespace tarv::net::test
