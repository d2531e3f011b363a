#include "cluster/pull_agent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "cluster/agent_table.h"
#include "platform/socket.h"
#include "tests/cluster/cluster_fixture.h"

namespace tarv::net::test {
namespace {

// An agent over plain HTTP on 127.0.0.1 that answers each path with a fixed
// body (404 for any other path) and closes after each answer.
class FakeAgent {
 public:
  explicit FakeAgent(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {
    std::string step;
    EXPECT_EQ(platform::ListenTcp4("127.0.0.1", 0, 16, listener_, step), 0) << step;
    port_ = platform::LocalPort(listener_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeAgent() {
    stop_ = true;
    thread_.join();
  }

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    while (!stop_) {
      platform::Socket connection;
      std::string peer;
      if (!platform::WaitReadable(listener_, 20) || platform::AcceptTcp(listener_, connection, peer) != 0)
        continue;
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos && platform::WaitReadable(connection, 2000)) {
        char buffer[4096];
        size_t got = 0;
        if (connection.Receive(buffer, sizeof buffer, got) != platform::IoStatus::Done) break;
        head.append(buffer, got);
      }
      const size_t start = head.find(' ') + 1;
      const std::string path = head.substr(start, head.find_first_of(" ?", start) - start);
      const auto found = bodies_.find(path);
      const std::string body = found != bodies_.end() ? found->second : "{}";
      connection.SendAll(std::string(found != bodies_.end() ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                         "\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
  }

  std::map<std::string, std::string> bodies_;
  platform::Socket listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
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
  // The summary it lists is asked for, and its refusal told.
  EXPECT_EQ(status.error, "http404");
  EXPECT_EQ(status.summariesReceived, 0u);
}

}  // namespace
}  // namespace tarv::net::test
