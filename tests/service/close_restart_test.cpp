/*
 * Checks the step that closes running programs before an update and the one that starts them again
 * after it. CloseForUpdate leaves its log in the update store; RestartAfterUpdate works through
 * the store's worker entries and leaves the joined log under the registry value LastUpdate. The
 * plain tests cover the helpers for option matching, quoting, hiding of values and judging
 * processes. The fixture tests fill the store themselves, so restarts are checked without real
 * programs having been closed.
 */
#include "service/close_restart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/registry.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "platform/processes/process.h"
#include "platform/processes/processes.h"
#include "service/update_store.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

constexpr int64_t kNow = 1'790'000'000'000;  // 2026-09-21, in milliseconds
constexpr int64_t kHour = 3'600'000;

// Clock, option marks and update store outlive a single test, so each test starts with a pinned
// clock and a deleted store, and all three are put back afterwards.
class CloseRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockForTesting(kNow);
    DeleteUpdateStore();
    // The marks a program hands over from its option table.
    SetSecretValueOf([](std::string_view option) {
      // Whole hides the entire value, while PullKey keeps the part that names the source:
      // "web01=AGENTKEY1234" is logged as "web01=(hidden)".
      return option == "--key" ? SecretValue::Whole : option == "--pull" ? SecretValue::PullKey : SecretValue::None;
    });
  }
  void TearDown() override {
    // Without marks every value is hidden again, which LoggedArgumentsTest relies on in whatever
    // order the tests run.
    SetSecretValueOf(nullptr);
    DeleteUpdateStore();
    platform::ResetClock();
  }

  // Each worker is "kind|details". No write time is set here, so a test about a list's age must
  // set the clock before calling this. A failed assertion leaves only this helper, not the test
  // that called it.
  static void Remember(std::vector<std::string> workers, std::vector<std::string> log) {
    UpdateStore store;
    store.workers = std::move(workers);
    store.log = std::move(log);
    ASSERT_TRUE(WriteUpdateStore(store));
  }

  test::TempDir folder_;
};

// Only spaces part the words: "--agent\t--port" is one word and so does not match, nor does an
// option in quotes or one with "=1" attached.
TEST(HasOptionTest, WholeWordsIgnoringCase) {
  const struct {
    const char* arguments;
    const char* option;
    bool has;
  } cases[] = {
      {"--service --agent", "--agent", true},  {"--SERVICE", "--service", true},
      {"--agent=1", "--agent", false},         {"--agent\t--port 1", "--agent", false},
      {"\"--agent\"", "--agent", false},       {"--agent-path x", "--agent", false},
      {"", "--agent", false},                  {"--port 1 --server", "--server", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasOption(c.arguments, c.option), c.has) << c.arguments;
}

TEST(ArgumentsOfTest, KeepsEachArgumentWhole) {
  EXPECT_EQ(ArgumentsOf({"--agent", "--port", "7788"}), "--agent --port 7788");
  EXPECT_EQ(ArgumentsOf({"--agent-path", "web=/srv/my logs"}), "--agent-path \"web=/srv/my logs\"");
  EXPECT_EQ(ArgumentsOf({}), "");
}

// Before a program hands over its option table's marks, every value that
// follows an option is hidden: nothing can slip through unmarked.
TEST(LoggedArgumentsTest, WithoutTheTableEveryValueIsHidden) {
  // A word that starts another option is not taken for a value, so --agent before --pair and a
  // --key at the end stay as they are. A quoted value with a space in it is replaced as one.
  const struct {
    const char* arguments;
    const char* logged;
  } cases[] = {
      {"--server --webhook https://hooks.example/T0K3N --port 7788", "--server --webhook (hidden) --port (hidden)"},
      {"--agent --pair 12345678 --no-tls", "--agent --pair (hidden) --no-tls"},
      {"--server --pull web01:7788=AGENTKEY1234#AB12", "--server --pull (hidden)"},
      {"--agent-path \"web=/srv/my logs\" --key", "--agent-path (hidden) --key"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoggedArguments(c.arguments), c.logged) << c.arguments;
}

// An ending process can no longer show its program while it is still listed:
// only one that runs on is an instance that cannot be opened. Each is judged
// from its state when it is read, so a live one is an instance even when it
// ends a moment later, and costs the close step no wait.
TEST(StillRunningTest, OnlyAProcessThatRunsOnAtTheTimeIsAnInstance) {
  test::TempDir dir;
  platform::DetachedStart how;
  how.folder = dir.path();
  int ended = 0;
  int briefly = 0;
  int running = 0;
  ASSERT_TRUE(platform::StartDetached({"sleep", "0.1"}, how, ended));
  ASSERT_TRUE(platform::WaitForProcessEnd(ended, 5000));
  // Started only after the first process has ended, so that wait uses up none of its 0.8 seconds.
  ASSERT_TRUE(platform::StartDetached({"sleep", "0.8"}, how, briefly));
  ASSERT_TRUE(platform::StartDetached({"sleep", "30"}, how, running));
  // Asked first, while the short sleep still runs; a later check could find it ended.
  EXPECT_TRUE(StillRunning(briefly)) << "a process that runs now is judged at once, not waited out";
  EXPECT_FALSE(StillRunning(ended));
  EXPECT_TRUE(StillRunning(running));
  EXPECT_TRUE(StillRunning(platform::CurrentProcessId()));
  ASSERT_TRUE(platform::AskProcessToEnd(running));
  EXPECT_TRUE(platform::WaitForProcessEnd(running, 5000));
  EXPECT_FALSE(StillRunning(running));
  EXPECT_TRUE(platform::WaitForProcessEnd(briefly, 5000));
}

TEST_F(CloseRestartTest, NothingRunningIsLogged) {
  EXPECT_EQ(CloseForUpdate(folder_.path(), true), 0);
  UpdateStore store = ReadUpdateStore();
  EXPECT_TRUE(store.workers.empty());
  EXPECT_EQ(store.log, std::vector<std::string>{"nothing was running from " + folder_.path() + "/tarv"});
  ASSERT_TRUE(store.written.has_value());
  // A second close appends to the same log.
  EXPECT_EQ(CloseForUpdate(folder_.path(), true), 0);
  EXPECT_EQ(ReadUpdateStore().log.size(), 2u);
  // A close for a removal forgets everything.
  EXPECT_EQ(CloseForUpdate(folder_.path(), false), 0);
  EXPECT_TRUE(ReadUpdateStore().log.empty());
  // The removal emptied the store, so the restart has neither workers nor earlier log lines to
  // carry over.
  EXPECT_EQ(RestartAfterUpdate(folder_.path()), 0);
  EXPECT_EQ(ReadRegMultiString("LastUpdate"), std::vector<std::string>{"nothing to restart"});
}

TEST_F(CloseRestartTest, EveryKindOfEntryIsLogged) {
  // The system's entries name their program and working folder; one program
  // is gone, the other lies below /tmp, which anyone may write.
  const std::string present = folder_.File("tarv");
  test::WriteFile(present, "#!/bin/sh\n");
  // Three of these eight entries leave no line in the log: "no bar" has no separator, "other" is
  // not a known kind, and "system|--agent" lacks the program and folder. In the full system
  // entries the lone "/" is the working folder.
  Remember({"account|1000|--agent", "no bar", "other|x", "service|TarvServer", "service|../x",
            "system|" + folder_.File("gone") + " / --agent --port 7001", "system|--agent",
            "system|" + present + " / --agent --port 7002"},
           {"pid 9 closed  worker  --agent"});
  EXPECT_EQ(RestartAfterUpdate(folder_.path()), 0);
  // Without root both system entries are refused for the same reason. As root, the missing program
  // is reported as gone although it would lie in the same folder as the present one, so existence
  // is judged before who may change the path.
  const bool root = platform::EffectiveUserId() == 0;
  EXPECT_EQ(ReadRegMultiString("LastUpdate"),
            (std::vector<std::string>{
                "pid 9 closed  worker  --agent", "not restarted, runs under its own account: 1000|--agent",
                "service TarvServer is gone", "service ../x is gone",
                root ? "not restarted, tarv is gone: --agent --port 7001"
                     : "not restarted, this step does not run as root: --agent --port 7001",
                root ? "not restarted, /tmp may be changed by others than root: --agent --port 7002"
                     : "not restarted, this step does not run as root: --agent --port 7002"}));
  // The entries are used up even when nothing was restarted, so a second run does not handle them
  // again.
  EXPECT_TRUE(ReadUpdateStore().workers.empty());
}

TEST_F(CloseRestartTest, TheLastUpdateLogHidesKeys) {
  // The worker entries hold the real keys, since a restart needs them; they must be hidden when an
  // entry is copied into the log. The closing line arrives already hidden.
  Remember({"account|1000|--agent --key SECRETKEY1234", "system|/gone/tarv /gone --server --pull web01=AGENTKEY1234 --key K2"},
           {"pid 9 closed  worker  --agent --key (hidden)"});
  EXPECT_EQ(RestartAfterUpdate(folder_.path()), 0);
  const std::vector<std::string> log = ReadRegMultiString("LastUpdate");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "not restarted, runs under its own account: 1000|--agent --key (hidden)");
  // The start of this line depends on whether the test runs as root, so only the arguments are
  // compared.
  EXPECT_NE(log[2].find("--server --pull web01=(hidden) --key (hidden)"), std::string::npos) << log[2];
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("SECRETKEY1234"), std::string::npos) << line;
    EXPECT_EQ(line.find("AGENTKEY1234"), std::string::npos) << line;
  }
}

TEST_F(CloseRestartTest, OnlyAFreshListCounts) {
  const std::string ignored = "ignored a list left behind by an earlier installation";
  // A list exactly one hour old is already too old, and one written a second in the future is
  // refused as well. Only its workers are dropped: the closing log is still carried over.
  for (int64_t later : {kHour, kHour + 1000, int64_t{-1000}}) {
    platform::SetClockForTesting(kNow);
    Remember({"account|1000|--agent"}, {"closed"});
    platform::SetClockForTesting(kNow + later);
    EXPECT_EQ(RestartAfterUpdate(folder_.path()), 0);
    EXPECT_EQ(ReadRegMultiString("LastUpdate"), (std::vector<std::string>{"closed", ignored, "nothing to restart"}))
        << later;
  }
  platform::SetClockForTesting(kNow);
  Remember({"account|1000|--agent"}, {"closed"});
  // At 3,599,000 ms, one second under the hour, the list counts and its entry is handled.
  platform::SetClockForTesting(kNow + kHour - 1000);
  RestartAfterUpdate(folder_.path());
  EXPECT_EQ(ReadRegMultiString("LastUpdate")[1], "not restarted, runs under its own account: 1000|--agent");
}

TEST_F(CloseRestartTest, AStoreOthersCouldChangeIsNotRead) {
  Remember({"system|--agent"}, {"closed"});
  const std::string path = UpdateStoreFolder() + "/update.json";
  // Mode 644 lets others only read the file, yet that is enough for the store to be refused. Next
  // the file is private again and the folder alone is too open.
  ASSERT_EQ(test::RunCommand("chmod 644 '" + path + "'"), 0);
  EXPECT_TRUE(ReadUpdateStore().workers.empty());
  ASSERT_EQ(test::RunCommand("chmod 600 '" + path + "' && chmod 755 '" + UpdateStoreFolder() + "'"), 0);
  EXPECT_TRUE(ReadUpdateStore().workers.empty());
  ASSERT_EQ(test::RunCommand("chmod 700 '" + UpdateStoreFolder() + "'"), 0);
  // With both modes private the same entry is back, so the refused reads did not delete or empty
  // the store.
  EXPECT_EQ(ReadUpdateStore().workers, std::vector<std::string>{"system|--agent"});
}

TEST_F(CloseRestartTest, TheUserStoreIsChosenByTheVariable) {
  const std::string machine = UpdateStoreFolder();
  test::ScopedEnv env;
  // An empty value counts as not set and keeps the machine's folder.
  env.Set("TARV_UPDATE_HKCU", "");
  EXPECT_EQ(UpdateStoreFolder(), machine);
  env.Set("TARV_UPDATE_HKCU", "1");
  EXPECT_NE(UpdateStoreFolder(), machine);
}

}  // namespace
}  // namespace tarv::net
