#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/private_file.h"
#include "platform/processes/program_path.h"
#include "platform/processes/root_only_path.h"
#include "service/service_manager.h"
#include "service/services.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

namespace fs = std::filesystem;

// The stand-in is this process's manager: the test support sets a platform
// root, so no test reaches the machine's systemd.
TEST(ServiceControlTest, TheStandInIsChosenUnderAPlatformRoot) { EXPECT_FALSE(UsingSystemd()); }

TEST(ServiceControlTest, ErrorCodesAndTheirSentences) {
  const struct {
    uint32_t number;
    const char* code;
    const char* sentence;
  } cases[] = {
      {5, "noRights", "no rights; run this as root"},
      {1056, "svc.alreadyRunning", "it is already running"},
      {1057, "svc.badAccount", "that account cannot be used for a service"},
      {1060, "svc.notInstalled", "that service is not installed"},
      {1062, "svc.notRunning", "it is not running"},
      {1069, "svc.logonFailed", "the account was refused"},
      {1072, "svc.beingRemoved", "it is being removed; try again in a moment"},
      {1073, "svc.exists", "that service is already installed"},
      {1066, "svc.error 1066", nullptr},
      {0, "svc.error 0", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServiceErrorCode(c.number), c.code);
    const char* sentence = ServiceErrorSentence(c.code);
    EXPECT_EQ(sentence == nullptr ? std::string("(none)") : std::string(sentence),
              c.sentence == nullptr ? std::string("(none)") : std::string(c.sentence));
  }
  EXPECT_STREQ(ServiceErrorSentence("svc.slowStart"), "it did not start within thirty seconds");
  EXPECT_STREQ(ServiceErrorSentence("svc.slowStop"), "it did not stop within thirty seconds");
  EXPECT_STREQ(ServiceErrorSentence("svc.noLogonRight"), "that account cannot run a service here");
}

TEST(ServiceControlTest, StateAndStartTypeWords) {
  const char* states[] = {"unknown", "stopped", "starting", "stopping", "running", "unknown", "unknown", "paused"};
  for (int state = 0; state < 8; ++state) EXPECT_STREQ(ServiceStateWord(state), states[state]) << state;
  EXPECT_STREQ(ServiceStartTypeWord(2), "auto");
  EXPECT_STREQ(ServiceStartTypeWord(3), "manual");
  EXPECT_STREQ(ServiceStartTypeWord(4), "disabled");
  EXPECT_STREQ(ServiceStartTypeWord(0), "unknown");
  EXPECT_STREQ(ServiceStartTypeWord(1), "unknown");
}

// A folder of root's own, below the first of these parents that only root
// may change, holding a copy of this test program; empty when none could be
// made.
std::string RootOnlyCopyOfThisProgram() {
  for (const char* parent : {"/opt", "/var/lib", "/root", "/usr/local/lib"}) {
    std::string resolved, offender;
    if (!platform::RootOnlyPath(parent, resolved, offender)) continue;
    std::string folder = resolved + "/tarv-service-test-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) continue;
    const fs::path copy = fs::path(folder) / fs::path(platform::ProgramPath()).filename();
    std::error_code error;
    fs::permissions(folder, fs::perms(0755), error);
    fs::copy_file(platform::ProgramPath(), copy, error);
    if (!error) fs::permissions(copy, fs::perms(0755), error);
    if (!error) return copy.string();
    fs::remove_all(folder, error);
  }
  return "";
}

class InstalledServiceTest : public ::testing::Test {
 protected:
  // Root installs only a program that root alone may change; a test program
  // built in a clone below /tmp or a home folder is not one. There the case
  // runs in a copy of this program in a folder of root's own, and this run
  // takes its result.
  void SetUp() override {
    std::vector<std::string> command{platform::ProgramPath()};
    if (platform::EffectiveUserId() != 0 || ProgramSafeForRoot(command)) return;
    ranInCopy_ = true;
    const std::string copy = RootOnlyCopyOfThisProgram();
    ASSERT_FALSE(copy.empty()) << "no folder that only root may change to copy the test program into";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    EXPECT_EQ(test::RunCommand("'" + copy + "' --gtest_filter=" + filter), 0) << filter << " in " << copy;
    std::error_code error;
    fs::remove_all(fs::path(copy).parent_path(), error);
  }
  void TearDown() override {
    if (ranInCopy_) return;
    for (const char* name : {kAgentServiceName, kServerServiceName}) {
      std::string error;
      RemoveService(name, error);
    }
  }
  // Set: the case ran in the copy.
  bool ranInCopy_ = false;
};

TEST_F(InstalledServiceTest, InstallQueryAndRemove) {
  if (ranInCopy_) return;
  ServiceInfo missing = QueryService(kAgentServiceName);
  EXPECT_FALSE(missing.installed);
  EXPECT_EQ(missing.error, "");
  EXPECT_EQ(missing.state, "");
  std::string error;
  ASSERT_TRUE(CanOpenServiceManager());
  ASSERT_TRUE(InstallService(kAgentServiceName, true, 7788, "", "", error)) << error;
  ServiceInfo info = QueryService(kAgentServiceName);
  EXPECT_TRUE(info.installed);
  EXPECT_EQ(info.state, "stopped");
  EXPECT_EQ(info.startType, "auto");
  EXPECT_EQ(info.account, "");
  EXPECT_EQ(info.binaryPath, JoinCommandLine({platform::ProgramPath(), "--service", "--agent", "--port", "7788"}));
  EXPECT_FALSE(InstallService(kAgentServiceName, true, 0, "", "", error));
  EXPECT_EQ(error, "svc.exists");
  EXPECT_TRUE(RemoveService(kAgentServiceName, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_FALSE(QueryService(kAgentServiceName).installed);
  EXPECT_FALSE(RemoveService(kAgentServiceName, error));
  EXPECT_EQ(error, "svc.notInstalled");
  EXPECT_FALSE(StartStopService(kAgentServiceName, true, error));
  EXPECT_EQ(error, "svc.notInstalled");
}

TEST_F(InstalledServiceTest, NoPortForZeroOrLessAndTheServerHasNoAgentOption) {
  if (ranInCopy_) return;
  std::string error;
  ASSERT_TRUE(InstallService(kServerServiceName, false, -5, "", "", error)) << error;
  EXPECT_EQ(QueryService(kServerServiceName).binaryPath, JoinCommandLine({platform::ProgramPath(), "--service"}));
  ASSERT_TRUE(RemoveService(kServerServiceName, error));
  ASSERT_TRUE(InstallService(kServerServiceName, false, 0, "", "", error)) << error;
  EXPECT_EQ(QueryService(kServerServiceName).binaryPath, JoinCommandLine({platform::ProgramPath(), "--service"}));
}

TEST_F(InstalledServiceTest, StoppingAStoppedServiceSucceedsAtOnce) {
  if (ranInCopy_) return;
  std::string error;
  ASSERT_TRUE(InstallService(kServerServiceName, false, 0, "", "", error)) << error;
  EXPECT_TRUE(StartStopService(kServerServiceName, false, error)) << error;
  EXPECT_EQ(error, "");
}

TEST_F(InstalledServiceTest, Accounts) {
  if (ranInCopy_) return;
  std::string error;
  // LocalSystem is the system account: nothing is granted, no user is set.
  ASSERT_TRUE(InstallService(kAgentServiceName, true, 0, "LocalSystem", "", error)) << error;
  EXPECT_EQ(QueryService(kAgentServiceName).account, "");
  // Any other spelling is an account like any other, looked up first.
  EXPECT_FALSE(InstallService(kServerServiceName, false, 0, "localsystem", "", error));
  EXPECT_EQ(error, "svc.noLogonRight unknown account: no user of that name on this machine");
  EXPECT_FALSE(QueryService(kServerServiceName).installed);
  // A local account by its Windows-style name runs the service as that user;
  // its password is neither needed nor kept.
  ASSERT_TRUE(InstallService(kServerServiceName, false, 0, ".\\root", "pw", error)) << error;
  ServiceInfo info = QueryService(kServerServiceName);
  EXPECT_EQ(info.account, "root");
  EXPECT_EQ(info.binaryPath.find("pw"), std::string::npos);
}

TEST(ServiceControlTest, GrantServiceLogonRight) {
  std::string error;
  EXPECT_FALSE(GrantServiceLogonRight("", error));
  EXPECT_EQ(error, "no account given");
  EXPECT_FALSE(GrantServiceLogonRight("no-such-user-here", error));
  EXPECT_EQ(error, "unknown account: no user of that name on this machine");
  EXPECT_TRUE(GrantServiceLogonRight("root", error)) << error;
  EXPECT_EQ(error, "");
}

TEST(ServiceControlTest, OnlyTheTwoServicesReachAManager) {
  std::string error;
  for (const char* name : {"../TarvAgent", "TarvAgent/../x", "tarvagent", ""}) {
    EXPECT_FALSE(QueryService(name).installed) << name;
    EXPECT_FALSE(InstallService(name, true, 0, "", "", error)) << name;
  }
}

}  // namespace
}  // namespace tarv::net
