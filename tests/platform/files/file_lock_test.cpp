#include "platform/files/file_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

// Two opens of one lock file exclude each other as two processes would.
TEST(FileLock, TimedAcquireGivesUpWhileAnotherHoldsTheLockAndGetsItAfter) {
  test::TempDir dir;
  std::string path = dir.File("x.lock");
  auto holder = std::make_unique<platform::FileLock>();
  ASSERT_TRUE(holder->Acquire(path));

  platform::FileLock waiter;
  std::string error;
  double start = platform::MonotonicSeconds();
  EXPECT_FALSE(waiter.AcquireWithin(path, 200, 0644, &error));
  EXPECT_EQ(error, "timeout");
  EXPECT_GE(platform::MonotonicSeconds() - start, 0.19);

  holder.reset();
  EXPECT_TRUE(waiter.AcquireWithin(path, 200, 0644, &error));

  platform::FileLock nowhere;
  EXPECT_FALSE(nowhere.AcquireWithin(dir.File("missing/x.lock"), 10, 0644, &error));
  EXPECT_EQ(error, "notFound");
}

}  // namespace
}  // namespace tarv
