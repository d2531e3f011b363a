/*
 * Tests the route that relays a call to a paired agent, with requests built in memory and agents
 * written straight into the key store. The first test covers the listing and the lookup by name,
 * the second the answers given when no relay comes about. The one agent of the second test is
 * expected to be out of reach, so a 502 tells that a request got past the checks.
 */
#include "api/remote_relay.h"

#include <gtest/gtest.h>

#include <string>

#include "config/keys.h"
#include "tests/config/key_store_fixture.h"

namespace tarv::net {
namespace {

class RemoteRelayTest : public test::KeyStoreTest {
 protected:
  static HttpResponse Relay(const std::string& method, const std::string& agent, const std::string& path) {
    HttpRequest request;
    request.method = method;
    if (!agent.empty()) request.query["agent"] = agent;
    if (!path.empty()) request.query["path"] = path;
    return RemoteRoute(request);
  }
};

TEST_F(RemoteRelayTest, AgentsAreListedOnceAndFoundByAddressOrMachineInAnyCase) {
  std::string error;
  ASSERT_TRUE(UpsertAgentKey(AgentKey{"web01:7788", "KEY1KEY1KEY1KEY1KEY1", "AB", "Web01"}, error));
  // This address differs from the first only by case. The list shows the earlier of the two, with
  // Web01 and not other as its machine.
  ASSERT_TRUE(UpsertAgentKey(AgentKey{"WEB01:7788", "KEY2KEY2KEY2KEY2KEY2", "", "other"}, error));
  ASSERT_TRUE(UpsertAgentKey(AgentKey{"web02", "KEY3KEY3KEY3KEY3KEY3", "", ""}, error));
  EXPECT_EQ(RemoteAgentsJson(),
            "{\n  \"agents\": [\n    {\"address\":\"web01:7788\",\"machine\":\"Web01\"},\n"
            "    {\"address\":\"web02\",\"machine\":\"\"}\n  ]\n}");
  AgentSpec spec;
  std::string machine;
  ASSERT_TRUE(FindRemoteAgent("WEB01", spec, machine));
  EXPECT_EQ(spec.address, "web01:7788");
  EXPECT_EQ(spec.fingerprint, "AB");
  ASSERT_TRUE(FindRemoteAgent("Web02", spec, machine));
  EXPECT_EQ(spec.key, "KEY3KEY3KEY3KEY3KEY3");
  // The entry web02 has an empty machine name, yet an empty search does not match it.
  EXPECT_FALSE(FindRemoteAgent("", spec, machine));
  EXPECT_FALSE(FindRemoteAgent("web03", spec, machine));
}

TEST_F(RemoteRelayTest, RefusalsComeBeforeAnythingIsSent) {
  std::string error;
  ASSERT_TRUE(UpsertAgentKey(AgentKey{"127.0.0.1:1", "KEY1KEY1KEY1KEY1KEY1", "", "down"}, error));
  struct Case {
    std::string method, agent, path;
    int status;
    std::string body;
  };
  // The refused paths go to the known agent down, so the 400 is about the path; had one been sent
  // on, the answer would be 502 as in the last row. Paths are compared by case, unlike the agent,
  // which is found as DOWN.
  const Case cases[] = {
      {"GET", "", "", 200, "{\n  \"agents\": [\n    {\"address\":\"127.0.0.1:1\",\"machine\":\"down\"}\n  ]\n}"},
      {"POST", "", "", 400, R"({"error":"badBody","detail":"name the machine with ?agent="})"},
      {"GET", "down", "/api/agent/status", 400, R"({"error":"remote.badPath","detail":"/api/agent/status"})"},
      {"GET", "down", "/api/settings/all?x=1", 400, R"({"error":"remote.badPath","detail":"/api/settings/all?x=1"})"},
      {"GET", "down", "/API/HELLO", 400, R"({"error":"remote.badPath","detail":"/API/HELLO"})"},
      {"GET", "nosuch", "/api/hello", 404, R"({"error":"remote.noAgent","detail":"nosuch"})"},
      {"HEAD", "DOWN", "/api/hello", 502,
       R"({"error":"remote.noAnswer","detail":"127.0.0.1:1 cannotConnect"})"},
  };
  for (const Case& c : cases) {
    HttpResponse response = Relay(c.method, c.agent, c.path);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.agent << " " << c.path;
    EXPECT_EQ(response.body, c.body);
  }
}

}  // namespace
}  // namespace tarv::net
