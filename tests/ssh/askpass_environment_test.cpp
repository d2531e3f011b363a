/*
 * Checks the environment that BuildAskpassEnvironment hands to an ssh child. Variables set
 * beforehand in mixed case must give way to the runner's own values, while unrelated ones pass
 * through, and the list must be in order when case is ignored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/processes/program_path.h"
#include "ssh/ssh_runner.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

TEST(BuildAskpassEnvironment, OnlyTheRunnersHelperVariablesReachTheChild) {
  test::ScopedEnv env;
  env.Set("ssh_askpass", "/tmp/evil");
  env.Set("Ssh_AskPass_Require", "never");
  env.Set("TARV_ASKPASS", "old");
  env.Set("TARV_TEST_KEEP", "kept");
  const std::vector<std::string> entries = BuildAskpassEnvironment("n3w pw");
  std::vector<std::string> helper;
  for (const std::string& entry : entries) {
    // The search starts at 1 because a name may itself begin with an equals sign.
    std::string name = entry.substr(0, entry.find('=', 1));
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    if (name == "ssh_askpass" || name == "ssh_askpass_require" || name == "tarv_askpass") helper.push_back(entry);
  }
  std::sort(helper.begin(), helper.end());
  // The sort is by bytes: '=' comes before '_', so SSH_ASKPASS stands ahead of
  // SSH_ASKPASS_REQUIRE. An inherited variant left in the list would make it longer and fail.
  EXPECT_EQ(helper, (std::vector<std::string>{"SSH_ASKPASS=" + platform::ProgramPath(), "SSH_ASKPASS_REQUIRE=force",
                                              "TARV_ASKPASS=n3w pw"}));
  EXPECT_NE(std::find(entries.begin(), entries.end(), "TARV_TEST_KEEP=kept"), entries.end());
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return ::tolower(x) < ::tolower(y); });
  }));
}

}  // namespace
}  // namespace tarv
