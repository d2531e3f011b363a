/*
 * Registers the real ssh steps, puts a fake ssh that sleeps first in PATH, and raises the stop
 * signal from a second thread while the fetch waits on it.
 */
#include "agent/ssh_steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "agent/agent_state.h"
#include "agent/entry_points.h"
#include "platform/env.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

// A stopping agent does not wait for an ssh that hangs.
TEST(RegisterSshSteps, AStopEndsAHungFetchAtOnce) {
  test::TempDir tools, cache;
  // exec makes the sleep take over the shell's process, so ending that one process ends the sleep
  // too.
  test::WriteFile(tools.File("ssh"), "#!/bin/sh\nexec sleep 60\n");
  std::filesystem::permissions(tools.File("ssh"), std::filesystem::perms::owner_all);
  test::ScopedEnv env;
  // The old PATH stays behind the fake, which needs it to find sleep.
  env.Set("PATH", tools.path() + ":" + platform::GetEnv("PATH").value_or("/bin"));
  RegisterSshSteps();
  const AgentEntryPoints steps = AgentSteps();
  ASSERT_NE(steps.fetchSshLogs, nullptr);
  ASSERT_NE(steps.sshCacheDir, nullptr);

  ArmStop();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SignalStop();
  });
  const auto start = std::chrono::steady_clock::now();
  std::string folder, error;
  uint64_t bytes = 0;
  EXPECT_FALSE(steps.fetchSshLogs(SshTarget{"deploy", "web03", 22, "/var/log"}, cache.path(), SshFetchOptions(),
                                  folder, bytes, error));
  stopper.join();
  DisarmStop();
  RegisterAgentSteps(AgentEntryPoints());
  EXPECT_EQ(error, "the ssh run was stopped");
  // Far below the 60 seconds the fake would sleep, so a fetch that waited it out fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace tarv::net
