/*
 * Runs the per-minute sampling of processor load, request queues and worker processes at chosen
 * times and checks which minute slot each value lands in. The queue tests write a queue file, call
 * SampleCounters and read the context, where -1 means no value. The worker test starts a busy
 * process, samples it twice, kills it and samples again. Some values are differences to an earlier
 * sample, so the order of the samples matters and both fixtures reset the collection state around
 * each test.
 */
#include "context/counters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "context/collection.h"
#include "context/workers.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/files/files.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

constexpr int64_t kNoon = 1772884800;  // 2026-03-07 12:00:00, minute 720

void Queues(const std::string& text) { WriteFile(platform::ProgramDataFolder() + "/httpsys/request-queues", text); }

class CounterTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetContextCollectionForTesting(); }
  void TearDown() override { ResetContextCollectionForTesting(); }
  ServerContext context_;
};

TEST_F(CounterTest, FirstSampleFillsItsMinuteFromTwoReadingsAndLaterOnesFillTheirs) {
  Queues("DefaultAppPool 3 10\nShop 4 0\n_Total 7 10\n");
  SampleCounters(context_, kNoon);
  EXPECT_GE(context_.cpuPermille[720], 0);
  EXPECT_LE(context_.cpuPermille[720], 1000);
  // 3 + 4 = 7: the _Total line is left out of the sum, or the queue would read 14.
  EXPECT_EQ(context_.queue[720], 7);
  // Both readings of the first sample see a total of 10, so the difference is 10 - 10 = 0.
  EXPECT_EQ(context_.rejected[720], 0);

  Queues("DefaultAppPool 3 15\nShop 4 0\n_Total 7 15\n");
  // Long enough for the machine's processor ticks to move on.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  SampleCounters(context_, kNoon + 60);
  EXPECT_GE(context_.cpuPermille[721], 0);
  EXPECT_LE(context_.cpuPermille[721], 1000);
  EXPECT_EQ(context_.queue[721], 7);
  // 15 - 10 = 5 since the sample before; counting _Total as well would give 10.
  EXPECT_EQ(context_.rejected[721], 5);

  // A total that went down is a restart: no value, a new base.
  Queues("DefaultAppPool 0 2\n");
  SampleCounters(context_, kNoon + 120);
  EXPECT_EQ(context_.rejected[722], -1);
  EXPECT_EQ(context_.queue[722], 0);
  Queues("DefaultAppPool 0 6\n_Total 0 6\nbroken line\n");
  SampleCounters(context_, kNoon + 180);
  // 6 - 2 = 4: the total seen after the restart served as the base, and the line that does not
  // parse changes nothing.
  EXPECT_EQ(context_.rejected[723], 4);
}

TEST_F(CounterTest, WithoutAQueueFileThereAreNoQueueValues) {
  platform::RemoveFile(platform::ProgramDataFolder() + "/httpsys/request-queues");
  SampleCounters(context_, kNoon);
  SampleCounters(context_, kNoon + 60);
  EXPECT_EQ(context_.queue, std::vector<int32_t>(kMinutesPerDay, -1));
  EXPECT_EQ(context_.rejected, std::vector<int32_t>(kMinutesPerDay, -1));
  bool valid = true;
  // With _Total as the only instance nothing is left to sum. The 0 alone would look like an empty
  // queue, so valid turns false.
  EXPECT_EQ(SumCounterInstances({{"_Total", 7, 7}}, &platform::RequestQueueCounters::currentQueueSize, valid), 0);
  EXPECT_FALSE(valid);
}

TEST(AppPool, IsReadFromTheCommandLine) {
  struct Case {
    const char* line;
    const char* pool;
  };
  // The switch has to stand as a word of its own: x-ap is passed over and a later -ap is still
  // found. Spaces before the name are skipped, and a quote that is never closed gives an empty
  // name.
  for (const Case c : {Case{"w3wp.exe -ap \"My Pool\" -v 4", "My Pool"}, {"w3wp.exe -ap   Shop -v", "Shop"},
                       {"-ap Shop\"\"", "Shop"}, {"w3wp.exe -ap \"My Pool", ""}, {"w3wp.exe x-ap Shop", ""},
                       {"w3wp.exe x-ap Shop -ap Real", "Real"}, {"w3wp.exe -ap ", ""}, {"w3wp.exe", ""}}) {
    EXPECT_EQ(AppPoolFromCommandLine(c.line), c.pool) << c.line;
  }
}

// A real process of /proc named as a worker process, busy for the test.
class WorkerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetContextCollectionForTesting();
    name_ = "tarvw3wp" + FileNameOf(dir_.path()).substr(FileNameOf(dir_.path()).size() - 6);
    const std::string pidFile = dir_.File("pid");
    // The shell writes its own pid and then replaces itself by exec, which keeps the pid, so the
    // file names the busy loop. The escaped quotes reach the process as part of its last argument.
    ASSERT_EQ(test::RunCommand("bash -c 'echo $$ > " + pidFile + "; exec -a " + name_ +
                               " sh -c \"while :; do :; done\" sh -ap \\\"My\\ Pool\\\"' &"),
              0);
    // The command runs in the background, so the file may be missing or empty at first; this waits
    // up to 100 x 20 ms = 2 s.
    for (int i = 0; i < 100 && pid_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pid_ = test::ReadFile(pidFile);
      while (!pid_.empty() && pid_.back() == '\n') pid_.pop_back();
    }
    ASSERT_FALSE(pid_.empty());
    env_.Set("TARV_TEST_WORKER_PROCESS", name_);
  }
  void TearDown() override {
    if (!pid_.empty()) test::RunCommand("kill " + pid_);
    ResetContextCollectionForTesting();
  }
  TempDir dir_;
  ScopedEnv env_;
  std::string name_;
  std::string pid_;
};

TEST_F(WorkerProcessTest, PoolGetsProcessorShareAndMemoryOfItsWorker) {
  std::string line;
  for (int i = 0; i < 100 && line.find("-ap") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    line = WorkerCommandLine(static_cast<uint32_t>(std::stoul(pid_)));
  }
  EXPECT_EQ(line, name_ + " -c while :; do :; done sh -ap \"My Pool\"");
  ServerContext context;
  context.day = "2026-03-07";
  SampleWorkerProcesses(context, kNoon);
  ASSERT_EQ(context.pools.size(), 1u);
  EXPECT_EQ(context.pools[0].name, "My Pool");
  EXPECT_EQ(context.pools[0].day, "2026-03-07");
  EXPECT_EQ(context.pools[0].cpuPermille[720], 0);  // no earlier sample of the process
  EXPECT_GE(context.pools[0].memoryMb[720], 0);
  // Gives the loop time to use the processor, so that the second sample finds a difference above
  // zero.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  SampleWorkerProcesses(context, kNoon + 60);
  ASSERT_EQ(context.pools.size(), 1u);
  EXPECT_GT(context.pools[0].cpuPermille[721], 0);
  EXPECT_LE(context.pools[0].cpuPermille[721], 1000);

  test::RunCommand("kill " + pid_ + "; sleep 0.2");
  // Cleared so that TearDown does not send a kill to a pid that is no longer this process.
  pid_.clear();
  SampleWorkerProcesses(context, kNoon + 120);
  EXPECT_EQ(context.pools[0].cpuPermille[722], -1);  // a pool without workers gets no value
}

}  // namespace
}  // namespace tarv::net
