#include "service/close_window.h"

#include <gtest/gtest.h>

#include "platform/files/private_file.h"
#include "platform/network/local_socket.h"
#include "platform/processes/processes.h"

namespace tarv::net {
namespace {

// The whole cycle in this process: its own socket takes the stop message,
// the wait ends, and a later cycle starts afresh.
TEST(CloseWindowTest, AskRunningToStopReachesThisProcess) {
  EXPECT_EQ(AskRunningToStop(), 0);
  for (int cycle = 0; cycle < 2; ++cycle) {
    StartCloseWindow();
    StartCloseWindow();  // a second start while one runs does nothing
    EXPECT_EQ(AskRunningToStop(), 1);
    WaitForCloseRequest();
    EXPECT_EQ(AskRunningToStop(), 0) << "the socket is gone after the wait";
  }
}

TEST(CloseWindowTest, UnknownMessagesAreIgnored) {
  StartCloseWindow();
  const std::string socket = CloseSocketPath(platform::EffectiveUserId(), platform::CurrentProcessId());
  EXPECT_TRUE(platform::SendLocalMessage(socket, "hello"));
  EXPECT_TRUE(platform::SendLocalMessage(socket, "stop"));
  WaitForCloseRequest();
}

}  // namespace
}  // namespace tarv::net
