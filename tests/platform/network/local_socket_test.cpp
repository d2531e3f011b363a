/*
 * A listener takes short messages over a named local socket while another thread waits in Next,
 * and these tests cover delivery, waking, name conflicts and the runtime folder. Listen claims the
 * path, Wake ends the reader's loop, and Close removes the socket file.
 */
#include "platform/network/local_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "tests/support/test_support.h"

namespace tarv::platform {
namespace {

TEST(LocalSocketTest, MessagesArriveUntilWoken) {
  test::TempDir dir;
  const std::string path = dir.File("s.sock");
  LocalListener listener;
  ASSERT_TRUE(listener.Listen(path));
  std::vector<std::string> got;
  std::thread reader([&] {
    std::string message;
    while (listener.Next(message)) got.push_back(message);
  });
  EXPECT_TRUE(SendLocalMessage(path, "stop"));
  // The newline at the end isn't part of the message: "close" arrives.
  EXPECT_TRUE(SendLocalMessage(path, "close\n"));
  // Both messages were sent before this, so Next must still deliver them before it returns false.
  listener.Wake();
  // Only after the join may this thread read got, which the reader fills without a lock.
  reader.join();
  EXPECT_EQ(got, (std::vector<std::string>{"stop", "close"}));
  listener.Close();
  FileInfo info;
  EXPECT_FALSE(GetFileInfo(path, info, false)) << "the socket file goes with the listener";
  EXPECT_FALSE(SendLocalMessage(path, "stop"));
}

TEST(LocalSocketTest, ALiveListenerKeepsItsNameAndAFileIsNotReplaced) {
  test::TempDir dir;
  const std::string path = dir.File("s.sock");
  {
    LocalListener first;
    ASSERT_TRUE(first.Listen(path));
    LocalListener second;
    EXPECT_FALSE(second.Listen(path)) << "a live listener keeps its name";
  }
  // The first listener is gone and its socket file with it, so a plain file can take the path.
  test::WriteFile(path, "not a socket");
  LocalListener listener;
  EXPECT_FALSE(listener.Listen(path));
  EXPECT_EQ(test::ReadFile(path), "not a socket");
}

TEST(LocalSocketTest, TheRuntimeFolderIsPrivate) {
  const std::string folder = RuntimeFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder, RuntimeFolderOf(EffectiveUserId()));
  FileOwnerMode owner;
  ASSERT_TRUE(ReadFolderOwner(folder, owner));
  EXPECT_EQ(owner.mode, 0700u);
  test::ScopedEnv env;
  // Without this variable there is no service manager to notify, and the call returns false.
  env.Set("NOTIFY_SOCKET", std::nullopt);
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
}

}  // namespace
}  // namespace tarv::platform
