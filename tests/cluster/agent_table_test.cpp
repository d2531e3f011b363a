/*
 * Checks the table in which a cluster server keeps what it knows of its agents: how entries are
 * found or added, when an agent counts as silent, and what the readers of the table return. Tests
 * fill the shared state through Entry while holding ClusterLock, then release it before calling
 * the functions that read the table. The fixture's fixed clock makes ages and printed times exact.
 */
#include "cluster/agent_table.h"

#include <gtest/gtest.h>

#include <mutex>

#include "cluster/cluster.h"
#include "tests/cluster/cluster_fixture.h"

namespace tarv::net::test {
namespace {

class AgentTableTest : public ClusterTest {
 protected:
  // Adds an entry when none matches. The result refers into the shared table, so the caller holds
  // ClusterLock while using it.
  AgentStatus& Entry(const std::string& address, const std::string& machine) {
    return FindAgentStatus(address, machine);
  }
};

TEST_F(AgentTableTest, APulledAndAPushingAgentOfOneMachineAreTwoEntries) {
  std::lock_guard<std::mutex> hold(ClusterLock());
  AgentStatus& pulled = Entry("web01:7788", "");
  pulled.mode = "pull";
  pulled.machine = "web01";
  Entry("", "web01").mode = "push";
  // With an address given, the address alone decides, so the machine name "other" changes nothing.
  EXPECT_EQ(&Entry("web01:7788", "other"), &Cluster().agents[0]);
  // The pulled entry is also named web01 by now, yet a lookup without an address passes it over.
  EXPECT_EQ(&Entry("", "web01"), &Cluster().agents[1]);
  // A machine is matched byte for byte among the pushing entries only.
  Entry("", "WEB01");
  ASSERT_EQ(Cluster().agents.size(), 3u);
  EXPECT_EQ(Cluster().agents[2].mode, "");
}

TEST_F(AgentTableTest, SilenceFollowsTheAgentsIntervalElseTheServers) {
  // Silence begins after three intervals, but not before 15 seconds, and the limit itself still
  // counts as in touch. An agent interval of 0 means the server's is used: 3 x 60 gives 180, so
  // 180 seconds is fine and 181 is silent. With intervals of 2 and 1 the limit is 15, so 16 is
  // silent.
  struct Case {
    int64_t lastContact;
    int32_t agentInterval;
    int32_t serverInterval;
    bool silent;
    const char* minute = "60";  // seconds of a round's minute
  };
  const Case cases[] = {
      {0, 60, 60, true},                // never heard
      {kNow - 900, 300, 60, false},     // 3 x 300 s: not yet
      {kNow - 901, 300, 60, true},
      {kNow - 180, 0, 60, false},       // the server's interval counts
      {kNow - 181, 0, 60, true},
      {kNow - 15, 0, 1, false},         // never less than 15 seconds
      {kNow - 16, 2, 1, true},
      {kNow + 50, 0, 60, false},        // a contact "in the future" is not silence
      {kNow - 36, 0, 60, false, "12"},  // a check's minute of 12 s: 180 s last 36 s
      {kNow - 37, 0, 60, true, "12"},
  };
  tarv::test::ScopedEnv env;
  for (const Case& c : cases) {
    env.Set("TARV_TEST_MINUTE_SECONDS", c.minute);
    AgentStatus agent;
    agent.lastContact = c.lastContact;
    agent.intervalSeconds = c.agentInterval;
    EXPECT_EQ(AgentIsSilent(agent, c.serverInterval, kNow), c.silent) << c.lastContact << " " << c.agentInterval;
  }
}

TEST_F(AgentTableTest, TheAgentsDocumentHasItsLayout) {
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster().options.intervalSeconds = 30;
    Entry("web01:7788", "").mode = "pull";
    // The quote in the name has to come out escaped in the JSON.
    AgentStatus& pushed = Entry("", "web\"02");
    pushed.mode = "push";
    pushed.version = "1.4";
    // 100 seconds is within 3 x 60, the agent's own interval. By the server's interval of 30 the
    // limit would be 90 and the entry would read as silent.
    pushed.lastContact = kNow - 100;
    pushed.skewKnown = true;
    pushed.clockSkewSeconds = -3;
    pushed.summariesReceived = 7;
    pushed.error = "http500";
    pushed.intervalSeconds = 60;
  }
  // Fields without a value are left out, as version and error are for the pulled entry, but
  // lastContact is written as an empty string.
  EXPECT_EQ(AgentsStatusJson(),
            "{\n"
            "  \"time\": \"2027-01-15T08:00:00Z\",\n"
            "  \"intervalSeconds\": 30,\n"
            "  \"agents\": [\n"
            "    {\"address\":\"web01:7788\",\"machine\":\"\",\"mode\":\"pull\",\"lastContact\":\"\","
            "\"silent\":true,\"summariesReceived\":0,\"upToDateLastRound\":0},\n"
            "    {\"address\":\"\",\"machine\":\"web\\\"02\",\"mode\":\"push\",\"version\":\"1.4\","
            "\"lastContact\":\"2027-01-15T07:58:20Z\",\"secondsSinceContact\":100,\"silent\":false,"
            "\"clockSkewSeconds\":-3,\"summariesReceived\":7,\"upToDateLastRound\":0,\"error\":\"http500\"}\n"
            "  ]\n"
            "}");
}

TEST_F(AgentTableTest, AServerWithoutAgentsStillWritesTimeAndInterval) {
  EXPECT_EQ(AgentsStatusJson(),
            "{\n  \"time\": \"2027-01-15T08:00:00Z\",\n  \"intervalSeconds\": 60,\n  \"agents\": []\n}");
}

TEST_F(AgentTableTest, ClockSkewsAreFoundIgnoringCaseAndOnlyWhenMeasured) {
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    Entry("", "web01").skewKnown = false;
    AgentStatus& measured = Entry("", "web02");
    measured.mode = "push";
    measured.skewKnown = true;
    measured.clockSkewSeconds = 42;
  }
  // Of the three names, web01 has no measured skew and web03 has no entry. The result carries the
  // table's spelling, not the one asked for.
  const std::vector<ClockSkew> skews = MachineClockSkews({"WEB02", "web01", "web03"});
  ASSERT_EQ(skews.size(), 1u);
  EXPECT_EQ(skews[0].machine, "web02");
  EXPECT_EQ(skews[0].skewSeconds, 42);
}

TEST_F(AgentTableTest, AgentsWithKeysAreThePulledAgentsReached) {
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster().options.pulls = {{"web01:7788", "K1", "AB"}, {"web02:7788", "K2", ""}};
    // Entries are added in the opposite order to the configured pulls. The result below follows
    // the configuration, which supplies the keys, while the machine names come from the table.
    Entry("web02:7788", "").machine = "web02";
    Entry("web01:7788", "").machine = "web01";
    Entry("", "web03").mode = "push";
  }
  // Called without the lock held. Besides the error, the entry reads as "pull" afterwards, a mode
  // this test never set.
  SetAgentError({"web02:7788", "K2", ""}, "timeout");
  const std::vector<AgentWithKey> agents = AgentsWithKeys();
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(agents[0].address, "web01:7788");
  EXPECT_EQ(agents[0].key, "K1");
  EXPECT_EQ(agents[0].fingerprint, "AB");
  EXPECT_EQ(agents[0].machine, "web01");
  EXPECT_EQ(agents[1].machine, "web02");
  std::lock_guard<std::mutex> hold(ClusterLock());
  EXPECT_EQ(Cluster().agents[0].error, "timeout");
  EXPECT_EQ(Cluster().agents[0].mode, "pull");
}

}  // namespace
}  // namespace tarv::net::test
