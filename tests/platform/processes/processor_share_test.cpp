#include "platform/processes/processor_share.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace tarv::platform {
namespace {

// Keeps one processor busy until this process has used the given processor
// time (however busy the machine is).
void Spin(double seconds) {
  const double end = ProcessCpuSeconds() + seconds;
  volatile uint64_t sink = 0;
  while (ProcessCpuSeconds() < end) sink = sink + 1;
}

TEST(ProcessorShareTest, DutyCyclePausesInProportionToTheWorkDone) {
  const double processors = std::max(1u, std::thread::hardware_concurrency());
  const double started = MonotonicSeconds();
  DutyCycle cycle(5);
  Spin(0.2);
  const double wall = MonotonicSeconds() - started;
  // 0.2 s of processor time at 5 % of all processors takes 4 / processors s
  // of wall time; the pause is what of it has not passed yet.
  const double pause = cycle.PauseSeconds();
  EXPECT_NEAR(pause, std::max(0.0, 0.2 / (0.05 * processors) - wall), 0.05);
  // Idle since: nothing more to pause for once the pause has passed.
  std::this_thread::sleep_for(std::chrono::duration<double>(pause + 0.05));
  EXPECT_EQ(cycle.PauseSeconds(), 0.0);
}

TEST(ProcessorShareTest, CapRefusesSharesOutsideOneToNinetyNine) {
  for (int percent : {0, 100, -5, 150}) {
    std::string error;
    EXPECT_FALSE(CapProcessorShare(percent, &error)) << percent;
    EXPECT_EQ(error, "badShare");
  }
}

// A machine of cgroup v1 mounts a plain tmpfs where cgroup v2 would be: a cap
// written there as files would hold nothing, so none is claimed or made and
// the caller keeps to its duty cycle.
TEST(ProcessorShareTest, CapRefusesAFolderThatIsNoCgroupFileSystem) {
  test::TempDir mount;
  std::string error;
  EXPECT_FALSE(CapProcessorShareUnder(mount.path(), 25, &error));
  EXPECT_EQ(error, "noCgroup");
  std::string listing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(mount.path())) {
    listing += entry.path().string() + "\n";
  }
  EXPECT_EQ(listing, "");
}

}  // namespace
}  // namespace tarv::platform
