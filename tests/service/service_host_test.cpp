#include "service/service_host.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "platform/processes/processes.h"
#include "service/service_manager.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

// The status the stand-in shows for the service: state, checkPoint,
// waitHint, win32ExitCode and serviceExitCode.
std::string Status() {
  JsonValue value;
  std::string error;
  // An unreadable file gives the parser's message, which the failed comparison then shows.
  if (!ParseJson(test::ReadFile(StandInFolder() + "/TarvAgent.status"), value, error, false)) return error;
  std::string text;
  for (const char* key : {"state", "checkPoint", "waitHint", "win32ExitCode", "serviceExitCode"}) {
    const JsonValue* member = value.Find(key);
    text += (text.empty() ? "" : " ") + (member != nullptr ? member->text : std::string("?"));
  }
  return text;
}

TEST(ServiceHostTest, NotStartedByTheManagerItEndsAtOnce) {
  test::ScopedEnv env;
  env.Set(kServiceHostVariable, std::nullopt);
  bool started = false;
  EXPECT_EQ(RunServiceHost(
                "TarvAgent", [&](std::string&) { return started = true; }, [] {}),
            1);
  // A manager's start under another service's name counts as no start at all.
  env.Set(kServiceHostVariable, "TarvServer");
  EXPECT_EQ(RunServiceHost(
                "TarvAgent", [&](std::string&) { return started = true; }, [] {}),
            1);
  EXPECT_FALSE(started);
}

TEST(ServiceHostTest, AFailedStartIsReportedStopped) {
  test::ScopedEnv env;
  env.Set(kServiceHostVariable, "TarvAgent");
  std::string whileStarting;
  EXPECT_EQ(RunServiceHost(
                "TarvAgent",
                [&](std::string&) {
                  whileStarting = Status();
                  return false;
                },
                [] {}),
            1);
  EXPECT_EQ(whileStarting, "2 1 5000 0 0");
  // 1066 is the Win32 code that points the reader to serviceExitCode, here 1.
  EXPECT_EQ(Status(), "1 0 0 1066 1");
}

TEST(ServiceHostTest, StartRunStopAndTheirReports) {
  test::ScopedEnv env;
  env.Set(kServiceHostVariable, "TarvAgent");
  std::string whileStarting, whileStopping;
  int stops = 0;
  const int code = RunServiceHost(
      "TarvAgent",
      [&](std::string&) {
        whileStarting = Status();
        // The manager's stop request, sent as soon as the role runs.
        return platform::AskProcessToEnd(platform::CurrentProcessId());
      },
      [&] {
        whileStopping = Status();
        ++stops;
      });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(whileStarting, "2 1 5000 0 0");
  EXPECT_EQ(whileStopping, "3 2 3000 0 0");
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(Status(), "1 0 0 0 0");
}

}  // namespace
}  // namespace tarv::net
