#include "cluster/pull_agent.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "cluster/agent_table.h"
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

 private:
  HttpResponse Answer(const HttpRequest& request) const {
    const auto found = bodies_.find(request.path);
    if (found == bodies_.end()) return JsonErrorResponse(404, "noSuchRoute", request.path);
    return JsonResponse(found->second);
  }

  const std::map<std::string, std::string> bodies_;
};

class PullAgentTest : public ClusterTest {};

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

}  // namespace
}  // namespace tarv::net::test
