#include "platform/files/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A lock file opens for its owner alone, also under umask 000 and when an
// older one was made wider; the holder of a busy lock is named.
TEST(FileLock, TheLockFileIsTheOwnersAndAWaitNamesTheHolder) {
  test::TempDir dir;
  const std::string fresh = dir.File("fresh.lock");
  const std::string wide = dir.File("wide.lock");
  test::WriteFile(wide, "");
  ASSERT_EQ(test::RunCommand("chmod 666 '" + wide + "'"), 0);
  const mode_t before = ::umask(0);
  {
    platform::FileLock a;
    platform::FileLock b;
    ASSERT_TRUE(a.Acquire(fresh));
    ASSERT_TRUE(b.Acquire(wide));
  }
  ::umask(before);
  for (const std::string& path : {fresh, wide}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
  }
  // flock(1) in a child holds the lock as another process would.
  ASSERT_EQ(test::RunCommand("flock -o '" + fresh + "' sleep 20 & echo $! > '" + dir.File("pid") +
                             "'; for i in $(seq 100); do flock -n '" + fresh + "' true || exit 0; sleep 0.05; done; exit 1"),
            0);
  const std::string pid = test::ReadFile(dir.File("pid"));
  platform::FileLock waiter;
  std::string error;
  EXPECT_FALSE(waiter.AcquireWithin(fresh, 50, 0600, &error));
  EXPECT_EQ(error, "timeout");
  const std::string sentence = platform::LockHolderSentence(fresh);
  EXPECT_EQ(sentence.rfind(fresh + " is held by process ", 0), 0u) << sentence;
  EXPECT_NE(sentence.find(" of user "), std::string::npos) << sentence;
  EXPECT_NE(sentence.find(" (flock) "), std::string::npos) << sentence;
  test::RunCommand("kill " + pid.substr(0, pid.find('\n')));
  EXPECT_TRUE(waiter.AcquireWithin(fresh, 5000, 0600, &error)) << error;
  EXPECT_EQ(platform::LockHolderSentence(dir.File("nobody.lock")), dir.File("nobody.lock") + " is held by another process");
}

}  // namespace
}  // namespace tarv
