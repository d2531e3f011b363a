/*
 * Runs the process calls against live programs instead of fakes: the test binary looks itself up
 * in the process list, and standard tools such as sleep, printf and seq are started, read back and
 * ended. The entry from the list and the one from a single read have to agree on the arguments.
 * Captured output is checked for its size cap and its deadline, with the exit status read beside
 * it.
 */
#include "platform/processes/processes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/private_file.h"
#include "platform/processes/process.h"
#include "platform/processes/program_path.h"
#include "tests/support/test_support.h"

namespace tarv::platform {
namespace {

TEST(ProcessesTest, ThisProcessIsListedWithItsProgramAndArguments) {
  std::vector<ProcessEntry> processes;
  ASSERT_TRUE(ListProcesses(processes));
  const ProcessEntry* self = nullptr;
  for (const ProcessEntry& entry : processes) {
    // self points into processes, so the vector must stay unchanged until the last check on it.
    if (entry.pid == CurrentProcessId()) self = &entry;
  }
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->exe, ProgramPath());
  EXPECT_EQ(self->uid, EffectiveUserId());
  EXPECT_FALSE(self->name.empty());
  ProcessEntry again;
  ASSERT_TRUE(ReadProcess(CurrentProcessId(), again));
  EXPECT_EQ(again.args, self->args);
  EXPECT_FALSE(ReadProcess(0, again));
}

TEST(ProcessesTest, ADetachedProgramRunsUntilAskedToEnd) {
  test::TempDir dir;
  int pid = 0;
  DetachedStart how;
  how.folder = dir.path();
  how.environment = {"TARV_DETACHED_CHECK=1"};
  ASSERT_TRUE(StartDetached({"sleep", "30"}, how, pid));
  ProcessEntry entry;
  ASSERT_TRUE(ReadProcess(pid, entry));
  // args leaves out the program's own name: starting sleep with 30 yields just 30.
  EXPECT_EQ(entry.args, std::vector<std::string>{"30"});
  EXPECT_TRUE(ProcessAlive(pid));
  EXPECT_FALSE(WaitForProcessEnd(pid, 50));
  ASSERT_TRUE(AskProcessToEnd(pid));
  // Adopted by init, it is reaped there and never lingers as this one's zombie.
  EXPECT_TRUE(WaitForProcessEnd(pid, 5000));
  EXPECT_FALSE(StartDetached({"/no/such/program"}, how, pid));
}

TEST(ProcessesTest, ProgramOutputIsKept) {
  int status = -1;
  std::string output;
  ASSERT_TRUE(RunProgramOutput({"printf", "a=%s\\n", "b c"}, status, output));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, "a=b c\n");
  // The cap of 10 keeps five lines of two bytes, and status 0 shows that seq still ended normally
  // although the rest was dropped.
  ASSERT_TRUE(RunProgramOutput({"seq", "100000"}, status, output, nullptr, 10));
  EXPECT_EQ(output, "1\n2\n3\n4\n5\n");
  EXPECT_EQ(status, 0);
}

// A program that never ends, or leaves a child holding its output open, is
// killed with its group at the deadline instead of holding the caller.
TEST(ProcessesTest, ProgramOutputEndsAtTheDeadline) {
  int status = -1;
  std::string output;
  ASSERT_TRUE(RunProgramOutput({"sh", "-c", "echo started; sleep 30 & sleep 30"}, status, output, nullptr,
                               1 << 20, 0.3));
  EXPECT_EQ(output, "started\n");
  // Signal 9 is SIGKILL, reported the way a shell does it: 128 + 9 = 137.
  EXPECT_EQ(status, 128 + 9);
}

TEST(ProcessesTest, Accounts) {
  uint32_t uid = 99;
  EXPECT_TRUE(LookUpAccount("root", uid));
  EXPECT_EQ(uid, 0u);
  EXPECT_TRUE(LookUpAccount("0", uid));
  EXPECT_FALSE(LookUpAccount("no-such-user-here", uid));
  EXPECT_FALSE(LookUpAccount("", uid));
}

}  // namespace
}  // namespace tarv::platform
