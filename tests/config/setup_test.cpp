/*
 * Exercises the setup roles end to end: applying a role writes settings and the stored role name,
 * and the step list for a role is then computed from settings, key store, folders, services and
 * reports. The tests share the key store fixture and go through small helpers that turn results
 * into plain strings, so whole step lists compare at once. Several tests change one piece of state
 * between two step queries, so the order of statements inside a test matters.
 */
#include "config/setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/key_store.h"
#include "config/registry.h"
#include "config/settings.h"
#include "core/files.h"
#include "platform/env.h"
#include "tests/config/key_store_fixture.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using SetupTest = test::KeyStoreTest;

// Returns the error key, empty on success, and also checks that the bool result and the error text
// agree, so callers need to compare only the string.
std::string Apply(const std::string& role) {
  std::string error;
  bool applied = ApplySetupRole(role, error);
  EXPECT_EQ(applied, error.empty()) << role;
  return error;
}

// The lookup result is dereferenced unchecked, so the name must be a known setting.
std::string Value(const char* name) { return GetSettingValue(*FindSetting(name)); }

// id/done/optional/setting/action/detail of each step, one text each.
std::vector<std::string> Steps(const std::string& role) {
  std::vector<std::string> out;
  for (const SetupStep& s : SetupSteps(role)) {
    // An empty detail leaves nothing after the last bar, which keeps "[agent.paths||]" distinct
    // from a count of zero, "[agent.paths||0]".
    out.push_back(s.id + " " + (s.done ? "done" : "open") + (s.optional ? " optional" : "") + " [" +
                  s.setting + "|" + s.action + "|" + s.detail + "]");
  }
  return out;
}

TEST_F(SetupTest, RolesAreAcceptedExactlyAndStoredNamesAreRead) {
  EXPECT_EQ(SetupRoleChoices(),
            (std::vector<std::string>{"iis", "folder", "unc", "ssh", "cluster", "reports"}));
  // Two more roles exist than are offered as choices.
  EXPECT_EQ(SetupRoles().size(), 8u);
  EXPECT_EQ(Apply("server"), "setup.badRole");
  EXPECT_EQ(Apply("IIS"), "setup.badRole");
  EXPECT_EQ(Apply(""), "setup.badRole");
  // Must run before the loop below, which writes this value itself; here it proves that refused
  // roles store nothing.
  EXPECT_FALSE(RegValueExists("Setup"));
  const struct {
    const char* stored;
    const char* read;
  } stored[] = {{"one", "iis"}, {"server", "cluster"}, {"manual", "manual"}, {"agent", "agent"}, {"web", ""}};
  for (const auto& s : stored) {
    // Writes the raw value, bypassing ApplySetupRole, because that refuses names such as "server"
    // which must still be readable: "server" reads as "cluster", while the unknown "web" reads as
    // empty.
    ASSERT_TRUE(WriteRegString("Setup", s.stored));
    EXPECT_EQ(StoredSetupRole(), s.read) << s.stored;
  }
}

TEST_F(SetupTest, ApplyingWritesOnlyValuesTheUserHasNotSet) {
  std::string error;
  // Both values are set before the role is applied and must survive it.
  ASSERT_TRUE(SetSetting(*FindSetting("server.interval"), "300", error));
  ASSERT_TRUE(SetSetting(*FindSetting("alerts.event-log"), "off", error));
  EXPECT_EQ(Apply("cluster"), "");
  EXPECT_EQ(Value("server.interval"), "300");
  EXPECT_EQ(Value("alerts.event-log"), "off");
  // The test never set this one, so the role writes it. Checking that the value exists shows it
  // was really stored, which reading the setting alone would not.
  EXPECT_TRUE(RegValueExists("Tls"));
  EXPECT_EQ(Value("tls"), "on");
  EXPECT_EQ(StoredSetupRole(), "cluster");

  EXPECT_EQ(Apply("manual"), "");
  EXPECT_EQ(StoredSetupRole(), "manual");
  EXPECT_TRUE(SetupSteps("manual").empty());
  EXPECT_TRUE(SetupSteps("").empty());
  // The stored name "server" is translated only when read back; passed directly as a role it
  // yields no steps.
  EXPECT_TRUE(SetupSteps("server").empty());

  EXPECT_TRUE(ClearSetupRole(error));
  EXPECT_FALSE(RegValueExists("Setup"));
  // Clearing again with nothing stored still succeeds.
  EXPECT_TRUE(ClearSetupRole(error));
}

TEST_F(SetupTest, TheFolderRoleAddsTheDropFolderOnce) {
  std::string drop = DropFolder();
  // Stops the test on an empty path, since the paths built from it below would otherwise start at
  // the file system root.
  ASSERT_FALSE(drop.empty());
  EXPECT_EQ(Apply("folder"), "");
  EXPECT_TRUE(std::filesystem::is_directory(drop));
  EXPECT_EQ(Value("agent.paths"), drop);
  EXPECT_EQ(Value("agent.read-iis"), "off");
  // Applying again must not list the folder twice.
  EXPECT_EQ(Apply("folder"), "");
  EXPECT_EQ(Value("agent.paths"), drop);

  test::TempDir other;
  std::string error;
  // Replaces the whole list, so the drop folder is missing again and the next apply appends it
  // after the user's path, separated by a newline.
  ASSERT_TRUE(SetSetting(*FindSetting("agent.paths"), other.path(), error)) << error;
  EXPECT_EQ(Apply("folder"), "");
  EXPECT_EQ(Value("agent.paths"), other.path() + "\n" + drop);

  // An empty drop folder: detail 0; files in it: done; gone: no detail.
  EXPECT_EQ(Steps("folder")[0], "step.dropFolder open [agent.paths||0]");
  test::WriteFile(drop + "/u_ex261201.log", "x");
  // The subfolder does not count: the detail is 1, not 2.
  std::filesystem::create_directories(drop + "/sub");
  EXPECT_EQ(Steps("folder")[0], "step.dropFolder done [agent.paths||1]");
  std::filesystem::remove_all(drop);
  EXPECT_EQ(Steps("folder")[0], "step.dropFolder open [agent.paths||]");
}

TEST_F(SetupTest, ADamagedSettingsFileRefusesTheRoleAndKeepsItsBytes) {
  test::WriteFile(SettingsKeyFile(), "{broken");
  EXPECT_EQ(Apply("cluster"), "settingsUnreadable");
  // The refusal must leave the unparsable file byte for byte as it was, so nothing in it is lost.
  EXPECT_EQ(test::ReadFile(SettingsKeyFile()), "{broken");
}

TEST_F(SetupTest, StepsFollowTheRoleAndAreReadAfresh) {
  // No role is applied in this test; the steps depend on the argument and the current state, not
  // on the stored role.
  EXPECT_EQ(Steps("cluster"), (std::vector<std::string>{
                                  "step.service open [|service|TarvServer]",
                                  "step.connect open [server.agents|pair|0]",
                                  "step.tls done optional [tls||]",
                                  "step.reports open optional [|reports|0]",
                                  "step.alerts open optional [alerts.webhook||]",
                              }));
  EXPECT_EQ(Steps("ssh"), (std::vector<std::string>{
                              "step.sshTarget open [|ssh|0]",
                              "step.sshKey open optional [agent.ssh-key||]",
                              "step.reports open optional [|reports|0]",
                              "step.alerts open optional [alerts.webhook||]",
                          }));
  EXPECT_EQ(Steps("agent"), (std::vector<std::string>{
                                "step.logs open [agent.paths||]",
                                "step.connect open [agent.server-url||]",
                                "step.service open [|service|TarvAgent]",
                                "step.tls done optional [tls||]",
                            }));
  // The reports step is required here, while the cluster and ssh roles mark it optional.
  EXPECT_EQ(Steps("reports"), (std::vector<std::string>{
                                  "step.logs open [agent.paths||]",
                                  "step.reports open [|reports|0]",
                                  "step.service open [|service|TarvServer]",
                              }));

  // Three lines in the setting and two agents in keys.json count 3.
  std::string error;
  ASSERT_TRUE(SetSetting(*FindSetting("server.agents"),
                         "a:1 KEY-OF-A-12345\nb:1 KEY-OF-B-12345\nc:1 KEY-OF-C-12345", error));
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  store.agents.resize(2);
  // One stored SSH password is what turns the ssh target step to done with detail 1 below.
  store.ssh.push_back(SshPassword{"deploy@web03:22", "pw"});
  ASSERT_TRUE(SaveKeyStore(store, error)) << error;
  // The two sources are not added up, which would give 5. The same number appears as the detail of
  // the cluster connect step.
  EXPECT_EQ(CountPullAgents(), 3);
  ASSERT_TRUE(SetSetting(*FindSetting("agent.server-url"), "https://server.example:7788", error));
  // Setting syslog is enough to complete the alerts step, although that step names alerts.webhook
  // as its setting.
  ASSERT_TRUE(SetSetting(*FindSetting("alerts.syslog"), "siem:514", error));
  // Stands in for the real service lookup: both services are installed, but only TarvAgent runs.
  SetServiceQuery([](const std::string& name, bool& installed, std::string& state) {
    installed = true;
    state = name == "TarvAgent" ? "running" : "stopped";
  });
  SetScheduledReportCount([] { return 2; });
  // The server-key step was absent from the first agent list and appears now that a server URL is
  // set; the logs step stays open because no log source was added.
  EXPECT_EQ(Steps("agent"), (std::vector<std::string>{
                                "step.logs open [agent.paths||]",
                                "step.connect done [agent.server-url||]",
                                "step.server-key open [agent.server-key||]",
                                "step.service done [|service|TarvAgent]",
                                "step.tls done optional [tls||]",
                            }));
  EXPECT_EQ(Steps("ssh")[0], "step.sshTarget done [|ssh|1]");
  EXPECT_EQ(Steps("cluster")[1], "step.connect done [server.agents|pair|3]");
  EXPECT_EQ(Steps("cluster")[3], "step.reports done optional [|reports|2]");
  EXPECT_EQ(Steps("cluster")[4], "step.alerts done optional [alerts.webhook||]");
  // The replacements outlive the test body, so they are removed for later tests. Only EXPECT
  // checks follow their installation, so a failed comparison cannot skip this reset.
  SetServiceQuery(nullptr);
  SetScheduledReportCount(nullptr);
}

// A machine without IIS whose nginx writes where Debian puts it has its logs
// found: the agent reads that folder without a setting.
TEST_F(SetupTest, TheFoldersOfNginxAndApacheAreFoundLogs) {
  // Checks the starting state first, so that the change below can only come from the new folder.
  EXPECT_EQ(Steps("agent")[0], "step.logs open [agent.paths||]");
  const std::string nginx = platform::PlatformRoot() + "/var/log/nginx";
  ASSERT_TRUE(CreateDirectories(nginx));
  // The test puts no file in the folder, yet the detail is 1: this step counts found folders,
  // unlike the drop folder step, which counts files.
  EXPECT_EQ(Steps("agent")[0], "step.logs done [agent.paths||1]");
}

}  // namespace
}  // namespace tarv
