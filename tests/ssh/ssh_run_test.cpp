/*
 * Runs RunSsh and RunSshCapture with real child processes and checks results, error sentences,
 * output and how runs end early. Both take a finished command, so most tests pass a small shell
 * script in place of ssh. Timing tests use the steady clock with wide limits, since they only need
 * to tell a prompt end from a sleep of 30 seconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ssh/ssh_runner.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> Shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

// On failure the sentence comes from standard error without its line ends, or from the exit code
// if nothing else was written. A signal counts as 128 plus its number, so 9 gives 137. errorText
// keeps the raw bytes, also after a success, where a warning is no error.
TEST(RunSsh, TurnsTheOutcomeIntoSuccessOrASentence) {
  const struct {
    const char* script;
    bool ok;
    const char* error;
    const char* errorText;
  } cases[] = {
      {"exit 0", true, "", ""},
      {"printf 'warning\\n' >&2; exit 0", true, "", "warning\n"},
      {"printf 'Permission denied (publickey).\\r\\n' >&2; exit 255", false, "Permission denied (publickey).",
       "Permission denied (publickey).\r\n"},
      {"exit 3", false, "ssh stopped with code 3", ""},
      {"printf '\\r\\n\\n' >&2; exit 1", false, "ssh stopped with code 1", "\r\n\n"},
      {"kill -9 $$", false, "ssh stopped with code 137", ""},
  };
  for (const auto& c : cases) {
    std::string errorText, error;
    EXPECT_EQ(RunSsh(Shell(c.script), nullptr, SshOptions(), errorText, error), c.ok) << c.script;
    EXPECT_EQ(error, c.error) << c.script;
    EXPECT_EQ(errorText, c.errorText) << c.script;
  }
}

TEST(RunSsh, WritesStandardOutputStraightIntoTheFile) {
  test::TempDir dir;
  const std::string path = dir.File("out.log");
  test::WriteFile(path, "first\n");
  // The first pass adds to the file and the second opens it without append, which drops all
  // earlier content. The file object lives for one pass, so it is closed before the next opens the
  // same path.
  for (bool append : {true, false}) {
    platform::ChildOutputFile file;
    ASSERT_TRUE(file.Open(path, append));
    std::string errorText, error;
    EXPECT_TRUE(RunSsh(Shell("echo second"), &file, SshOptions(), errorText, error)) << error;
  }
  EXPECT_EQ(test::ReadFile(path), "second\n");
}

// Reading one stream to its end before the other would hang here: the child blocks on the full
// pipe that nobody reads.
TEST(RunSshCapture, CollectsBothStreamsWithoutBlocking) {
  std::string output, error;
  // More than a pipe holds on both streams at once.
  ASSERT_TRUE(RunSshCapture(Shell("head -c 300000 /dev/zero >&2 & head -c 500000 /dev/zero; wait"), SshOptions(),
                            output, error))
      << error;
  // The exact size also shows that the 300000 bytes of standard error were not mixed into the
  // output.
  EXPECT_EQ(output.size(), 500000u);
}

TEST(RunSshCapture, AMissingClientIsAStartFailure) {
  std::string output, error;
  EXPECT_FALSE(RunSshCapture({"/nonexistent/ssh", "-p", "22"}, SshOptions(), output, error));
  EXPECT_EQ(error, "cannot start ssh (notFound); install the OpenSSH client");
  // An empty command is what BuildSshCommand returns for a target it refuses, so the message
  // speaks of the target.
  EXPECT_FALSE(RunSshCapture({}, SshOptions(), output, error));
  EXPECT_EQ(error, "that is not an ssh target that can be used");
}

// A hung run ends at the deadline with its whole process group, also a child
// that holds the pipes open.
TEST(RunSshCapture, AHungRunEndsAtTheDeadlineWithItsProcessGroup) {
  test::TempDir dir;
  const std::string pidFile = dir.File("child.pid");
  SshOptions options;
  options.timeoutSeconds = 1;
  std::string output, error;
  const auto start = Clock::now();
  // The background sleep inherits the pipes. If the shell alone were ended, they would stay open
  // until the sleep finished, and a reader waiting for their end would wait as long.
  EXPECT_FALSE(RunSshCapture(Shell("sleep 30 & echo $! > " + pidFile + "; echo partial; wait"), options, output,
                             error));
  const auto took = Clock::now() - start;
  EXPECT_EQ(error, "ssh did not answer within 1 s");
  // What arrived before the deadline is still handed over.
  EXPECT_EQ(output, "partial\n");
  EXPECT_LT(took, std::chrono::seconds(5));
  const std::string child = "/proc/" + test::ReadFile(pidFile).substr(0, test::ReadFile(pidFile).find('\n'));
  // Killed and reaped by init: gone within a moment.
  for (int i = 0; i < 100 && std::filesystem::exists(child + "/stat"); ++i) {
    std::string stat = test::ReadFile(child + "/stat");
    if (stat.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Looked up afresh, because the loop may also end by running out of tries.
  const bool running =
      std::filesystem::exists(child + "/stat") && test::ReadFile(child + "/stat").find(") Z") == std::string::npos;
  EXPECT_FALSE(running);
}

TEST(RunSshCapture, ACancelledRunEndsAtOnce) {
  // Atomic because the stopper thread writes it while the run reads it through the cancelled
  // callback.
  std::atomic<bool> stop{false};
  SshOptions options;
  options.cancelled = [&] { return stop.load(); };
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  std::string output, error;
  const auto start = Clock::now();
  EXPECT_FALSE(RunSshCapture(Shell("sleep 30"), options, output, error));
  // Joined before the test ends, as destroying a running std::thread terminates the program.
  stopper.join();
  EXPECT_EQ(error, "the ssh run was stopped");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(RunSshCapture, APasswordReachesTheChildOnlyThroughItsEnvironment) {
  SshOptions options;
  options.password = "pa ss'word";
  std::string output, error;
  // The script prints its argument count last, and 0 shows that the password was not added to the
  // command line. The blank and the quote in it must arrive unchanged.
  ASSERT_TRUE(RunSshCapture(Shell("printf '%s|%s|%s' \"$SSH_ASKPASS_REQUIRE\" \"$TARV_ASKPASS\" \"$#\""), options,
                            output, error))
      << error;
  EXPECT_EQ(output, "force|pa ss'word|0");
}

}  // namespace
}  // namespace tarv
