/*
 * Starts the real server inside the test process on loopback ports and asks it over HTTP how it
 * presents itself. The tests follow a start from options to key, listening port and agent, and
 * check what is left after a stop or a failed start. Key, audit flag and analysis job are
 * process-wide, so each test stops its server and turns auditing off before the next one runs.
 * Ports are picked at random, hence the retry loops around each first start.
 */
#include "api/start_server.h"

#include <gtest/gtest.h>

#include <string>

#include "agent/agent.h"
#include "api/api_handler.h"
#include "api/role_state.h"
#include "compliance/audit.h"
#include "net/http_client.h"
#include "net/http_server.h"
#include "platform/crypto/random.h"
#include "platform/files/files.h"
#include "platform/network/socket.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

// Gives a port from 30000 to 49999: a random 65535, for example, leaves 5535 and becomes 35535.
// The port may be taken, so callers must be ready to try another.
int SomePort() {
  uint16_t value = 0;
  platform::RandomBytes(&value, sizeof value);
  return 30000 + value % 20000;
}

std::string Hello(int port) {
  return HttpGet("http://127.0.0.1:" + std::to_string(port) + "/api/hello", {}, 10000, {}).body;
}

TEST(StartServer, EveryRoleRunsWithAKeyAndStopsCleanly) {
  struct Case {
    bool serve;
    bool agent;
    const char* role;
  };
  // The role follows from two flags: without serve it is page, and with serve the agent flag
  // decides between agent and server. The page case runs first, before a serving role has turned
  // auditing on.
  const Case cases[] = {{false, false, "page"}, {true, true, "agent"}, {true, false, "server"}};
  for (const Case& c : cases) {
    ServerOptions options;
    options.serve = c.serve;
    options.agent = c.agent;
    options.configOnly = !c.serve;
    options.tls = false;
    options.bindAddress = "127.0.0.1";
    std::string error;
    int port = 0;
    // StartServer returns the port it listens on, or 0 with a reason in error, so the loop ends at
    // the first success or after five ports.
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
      options.port = SomePort();
      port = StartServer(options, error);
    }
    ASSERT_NE(port, 0) << error;
    // No key was given, so the start has made one of 20 characters.
    EXPECT_EQ(ServerKeyWide().size(), 20u) << c.role;
    EXPECT_EQ(Hello(port), std::string(R"({"tool":"Tarv","version":"1.7.3","auth":true,"role":")") + c.role +
                               R"(","tls":false})");
    EXPECT_FALSE(TlsActive());
    // Only the serving roles write an audit trail; the page role must leave it off.
    EXPECT_EQ(AuditActive(), c.serve) << c.role;
    StopServer();
    EXPECT_EQ(ListeningPort(), 0);
    EXPECT_EQ(analysisJob, nullptr);
  }
  SetAuditActive(false);
}

TEST(StartServer, AGivenKeyIsTheKeyAndAPortInUseFailsTheStart) {
  ServerOptions options;
  options.serve = true;
  options.agent = true;
  options.tls = false;
  options.bindAddress = "127.0.0.1";
  options.key = "GIVENKEYGIVENKEY1234";
  std::string error;
  int port = 0;
  for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
    options.port = SomePort();
    port = StartServer(options, error);
  }
  ASSERT_NE(port, 0) << error;
  EXPECT_EQ(ServerKeyWide(), "GIVENKEYGIVENKEY1234");
  EXPECT_TRUE(LargeBodyKeyCheck("GIVENKEYGIVENKEY1234"));
  // Differs from the key in the last character alone, so a comparison of just a prefix or the
  // length would be caught.
  EXPECT_FALSE(LargeBodyKeyCheck("GIVENKEYGIVENKEY1235"));
  std::string second;
  // The options still hold the port that the running server occupies, so a second start must
  // return 0 and give a reason.
  EXPECT_EQ(StartServer(options, second), 0);
  EXPECT_FALSE(second.empty());
  StopServer();
  SetAuditActive(false);
}

// The agent starts after the port listens, and a failed agent start closes
// the port again; what came before (cache, key) stays, as a start leaves it.
// A port that cannot be had stops the start before the agent: its store
// folder, which StartAgent makes, is never made.
TEST(StartServer, TheAgentStartsAfterThePortAndItsFailureClosesThePort) {
  test::TempDir dir;
  // An ordinary file, used below as if it were a folder: no store can be made beneath it, not even
  // by root, so the agent's start fails reliably.
  test::WriteFile(dir.File("file"), "x");
  ServerOptions options;
  options.serve = true;
  options.agent = true;
  options.tls = false;
  options.bindAddress = "127.0.0.1";
  options.key = "GIVENKEYGIVENKEY1234";

  // Holds the port from outside the server until it is closed, so the first start finds it in use.
  platform::Socket taken;
  std::string step;
  int port = 0;
  for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
    port = SomePort();
    // A result other than 0 means the port could not be had; setting port back to 0 keeps the loop
    // going.
    if (platform::ListenTcp4("127.0.0.1", port, 4, taken, step) != 0) port = 0;
  }
  ASSERT_NE(port, 0);
  options.port = port;
  options.agentOptions.store = dir.File("store");
  std::string error;
  EXPECT_EQ(StartServer(options, error), 0);
  EXPECT_EQ(error, "port " + std::to_string(port) + " is in use by another program");
  platform::FileInfo info;
  EXPECT_FALSE(platform::GetFileInfo(dir.File("store"), info));
  EXPECT_EQ(ListeningPort(), 0);

  // With the port free again, the next start gets past listening and can fail only at the agent.
  taken.Close();
  options.agentOptions.store = dir.File("file/store");
  error.clear();
  EXPECT_EQ(StartServer(options, error), 0);
  EXPECT_EQ(error, "the agent cannot create its store folder (" + dir.File("file/store") +
                       "); run it as root or give --store");
  EXPECT_EQ(ListeningPort(), 0);
  // Status 0 means that no HTTP answer came at all, so the port really is closed, not merely
  // forgotten by ListeningPort.
  EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(port) + "/api/hello", {}, 2000, {}).status, 0);
  EXPECT_EQ(ServerKeyWide(), "GIVENKEYGIVENKEY1234");
  EXPECT_NE(analysisJob, nullptr);

  // Starting again on the same port with a usable store shows that the failed attempt left nothing
  // in the way. This time the folder does get made.
  options.agentOptions.store = dir.File("store");
  error.clear();
  ASSERT_EQ(StartServer(options, error), port) << error;
  EXPECT_TRUE(platform::GetFileInfo(dir.File("store"), info));
  StopServer();
  SetAuditActive(false);
}

}  // namespace
}  // namespace tarv::net
