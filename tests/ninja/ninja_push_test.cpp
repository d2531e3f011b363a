/*
 * Checks the push of the fields to NinjaOne against a fake server that records the calls it gets
 * and answers as told. PushToNinja checks the settings, reads the store, takes a token, lists the
 * devices and then sends one PATCH per machine that has a device. NinjaRoundStep repeats this on a
 * timer: it needs saved settings, and its NinjaRoundState carries the time of the last push and
 * what was already said from one call to the next. The round tests therefore move the clock by
 * hand and compare what is printed to stderr.
 */
#include "ninja/ninja_push.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/cluster/cluster_fixture.h"
#include "tests/ninja/fake_ninja.h"

namespace tarv {
namespace {

using net::test::kNow;
using net::test::SummaryOf;

// Gives each test a store, a fake server and a key file path in a temporary folder. The base SetUp
// runs first, and TARV_KEYS is set after it. Members are destroyed in reverse order, so env_ goes
// before keys_, the folder its variable points into.
class NinjaPushTest : public net::test::ClusterTest {
 protected:
  void SetUp() override {
    ClusterTest::SetUp();
    env_.Set("TARV_KEYS", keys_.File("keys.json"));
  }

  // The machine name serves both as the folder and as the name inside the summary. Adding the same
  // machine twice overwrites its one file.
  void AddMachine(const std::string& machine) {
    test::WriteFile(StorePath(machine + "/shop/a.log.tarvsum"), SummaryOf(machine, "shop", "a.log"));
  }

  // Each test its own client id, so that no test meets another's token.
  NinjaSettings Settings() const {
    NinjaSettings settings;
    // The base address ends in a slash here; the calls must still arrive under paths such as
    // /v2/devices.
    settings.baseUrl = ninja_.Url() + "/";
    settings.clientId = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    settings.clientSecret = "secret";
    return settings;
  }

  test::FakeNinja ninja_;
  test::TempDir keys_;
  test::ScopedEnv env_;
};

TEST(NinjaBody, TheFieldsGoPrettyWithTheHtmlEscaped) {
  NinjaFields fields;
  fields.summary = "s";
  // The largest 64-bit count has to come out digit for digit; a detour through a double would
  // round it.
  fields.requests = 18446744073709551615ull;
  // Percentages are rounded to two decimals, 12.3456 to 12.35, but not padded: 1.5 stays 1.5 and 0
  // stays 0, as the checks further down show.
  fields.serverErrorPercent = 12.3456;
  fields.p95Ms = -1;
  fields.findings = "No findings.";
  fields.sites = "a, b";
  fields.report = "<p>R&D</p>";
  EXPECT_EQ(
      NinjaFieldsBody(fields),
      "{\n  \"tarvSummary\": \"s\",\n  \"tarvRequests\": 18446744073709551615,\n"
      "  \"tarvServerErrorPercent\": 12.35,\n  \"tarvP95Ms\": -1,\n  \"tarvFindings\": \"No findings.\",\n"
      "  \"tarvSites\": \"a, b\",\n  \"tarvReport\": \"\\u003cp\\u003eR\\u0026D\\u003c/p\\u003e\"\n}");
  fields.serverErrorPercent = 1.5;
  EXPECT_NE(NinjaFieldsBody(fields).find("\"tarvServerErrorPercent\": 1.5,"), std::string::npos);
  fields.serverErrorPercent = 0;
  EXPECT_NE(NinjaFieldsBody(fields).find("\"tarvServerErrorPercent\": 0,"), std::string::npos);
}

TEST(NinjaMatch, FirstDeviceWithTheNameIgnoringCase) {
  const std::vector<NinjaDevice> devices = {{1, {"db"}}, {2, {"Web01", "web"}}, {3, {"WEB01"}}};
  // ASSERT, since the next line dereferences the pointer.
  ASSERT_NE(FindNinjaDevice(devices, "WEB01"), nullptr);
  // Devices 2 and 3 both carry the name; the earlier one in the list wins.
  EXPECT_EQ(FindNinjaDevice(devices, "WEB01")->id, 2);
  EXPECT_EQ(FindNinjaDevice(devices, "web")->id, 2);
  EXPECT_EQ(FindNinjaDevice(devices, "web01.corp"), nullptr) << "the machine name is compared whole";
}

TEST_F(NinjaPushTest, EachMachineGetsItsLineAndOneFailureDoesNotStopTheOthers) {
  for (const char* machine : {"WEB01", "web02", "web03", "web04"}) AddMachine(machine);
  // The list covers the ways to a match: a full host name whose first part is the machine, three
  // different name properties, a name held by two devices, and web04, which nobody has.
  ninja_.SetDevices(200, R"([{"id":11,"systemName":"web01.corp.local"},{"id":12,"dnsName":"WEB02"},
                             {"id":13,"hostname":"web02"},{"id":14,"displayName":"web03"}])");
  ninja_.SetPatch(12, 400, R"({"error":")" + std::string(400, 'x') + "\"}");
  const NinjaResult result = PushToNinja(Settings(), 24);
  // Trouble with single machines goes into their lines; error stays empty because the push as a
  // whole ran.
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.machines, 4u);
  EXPECT_EQ(result.updated, 2u);
  ASSERT_EQ(result.lines.size(), 4u);
  EXPECT_EQ(result.lines[0].text, "WEB01: device 11 updated");
  // The quoted answer is cut after 300 characters: 10 for {"error":" and 290 of the 400 x.
  EXPECT_EQ(result.lines[1].text, "web02: device 12 answered 400 - " + (R"({"error":")" + std::string(290, 'x')));
  EXPECT_EQ(result.lines[2].text, "web03: device 14 updated");
  EXPECT_EQ(result.lines[3].text, "web04: no device with that name in NinjaOne");
  EXPECT_TRUE(ninja_.CallsTo("/v2/device/13/custom-fields").empty()) << "only the first device of a name";
  const std::vector<test::NinjaCall> patch = ninja_.CallsTo("/v2/device/11/custom-fields");
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0].method, "PATCH");
  EXPECT_EQ(patch[0].contentType, "application/json");
  EXPECT_EQ(patch[0].authorization, "Bearer T1");
  EXPECT_EQ(patch[0].accept, "application/json");
  // rfind with position 0 can match at the very start alone, so this tests how the body begins.
  EXPECT_EQ(patch[0].body.rfind("{\n  \"tarvSummary\": \"10 requests, server errors 0.00%", 0), 0u)
      << patch[0].body;
  EXPECT_NE(patch[0].body.find("\"tarvReport\": \"\\u003cp\\u003eWEB01: 10 requests"), std::string::npos);
}

// The cases follow the order of the checks. Incomplete settings are reported first, even though
// the store is empty too, and both of these stop the push before a call is made. Then come a
// refused token and a failing device list.
TEST_F(NinjaPushTest, APushThatCannotStartSendsNothing) {
  NinjaSettings settings = Settings();
  settings.clientSecret.clear();
  EXPECT_EQ(PushToNinja(settings, 24).error, "no NinjaOne connection is set up; use tarv --ninja-setup");
  EXPECT_EQ(PushToNinja(Settings(), 24).error,
            "this server has no summaries yet, so there is nothing to send");
  EXPECT_TRUE(ninja_.Calls().empty());
  AddMachine("web01");
  ninja_.SetToken(401, R"({"error":"invalid_client"})");
  NinjaResult result = PushToNinja(Settings(), 24);
  EXPECT_EQ(result.error, "invalid_client");
  // The machines are counted before the token is asked for, so the count is there although nothing
  // was sent.
  EXPECT_EQ(result.machines, 1u);
  EXPECT_TRUE(result.lines.empty());
  // A refused request for a token leaves nothing behind: the next push asks again and gets as far
  // as the device list.
  ninja_.SetToken(200, R"({"access_token":"T1"})");
  ninja_.SetDevices(502, "");
  result = PushToNinja(Settings(), 24);
  EXPECT_EQ(result.error, "NinjaOne answered 502 on /v2/devices");
  EXPECT_TRUE(result.lines.empty());
}

// A token NinjaOne refuses before its time is dropped and a new one taken,
// once: the push goes through with it, and later pushes keep it.
TEST_F(NinjaPushTest, ATokenRefusedBeforeItsTimeIsRenewedOnce) {
  AddMachine("web01");
  ninja_.IssueNumberedTokens();
  ninja_.SetDevices(200, R"([{"id":5,"systemName":"web01"}])");
  ninja_.RefuseToken("T1");
  NinjaResult result = PushToNinja(Settings(), 24);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.updated, 1u);
  // The first token is T1, which the server refuses, and the second T2. The refusal already came
  // on the device list, so just one PATCH is recorded, with T2.
  EXPECT_EQ(ninja_.CallsTo("/ws/oauth/token").size(), 2u);
  const std::vector<test::NinjaCall> patches = ninja_.CallsTo("/v2/device/5/custom-fields");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].authorization, "Bearer T2");
  result = PushToNinja(Settings(), 24);
  EXPECT_EQ(result.updated, 1u);
  // Still two: the second push used T2 again without asking for a token.
  EXPECT_EQ(ninja_.CallsTo("/ws/oauth/token").size(), 2u);

  // A new token refused as well is not renewed again: one renewal a push.
  ninja_.RefuseToken("T2");
  // The push starts with the kept T2, is refused, takes T3 and is refused again, which ends it
  // with the 401.
  ninja_.RefuseToken("T3");
  // Clears the recorded calls, so that the count below covers this push alone.
  ninja_.Forget();
  result = PushToNinja(Settings(), 24);
  EXPECT_EQ(result.error, "NinjaOne answered 401 on /v2/devices");
  EXPECT_EQ(ninja_.CallsTo("/ws/oauth/token").size(), 1u);
}

// Two failing devices: each failure is said once, not in turn every round,
// and each recovery once.
TEST_F(NinjaPushTest, TheRoundSaysEachDevicesFailureAndRecoveryOnce) {
  AddMachine("web01");
  AddMachine("web02");
  NinjaSettings settings = Settings();
  // Zero does not mean a push on every call; the rounds below are 300 seconds apart, which makes
  // each of them due.
  settings.intervalMinutes = 0;
  std::string error;
  ASSERT_TRUE(SaveNinjaSettings(settings, error)) << error;
  ninja_.SetDevices(200, R"([{"id":5,"systemName":"web01"},{"id":6,"systemName":"web02"}])");
  ninja_.SetPatch(5, 500, "");
  ninja_.SetPatch(6, 500, "");
  NinjaRoundState state;
  // A last push one interval ago makes the first round send. With a fresh state it would merely
  // start the interval.
  state.lastPush = kNow - 300;
  std::string printed;
  for (int round = 1; round <= 4; ++round) {
    // From the fourth round on device 5 accepts the fields, while device 6 goes on failing and is
    // not mentioned again.
    if (round == 4) ninja_.SetPatch(5, 204, "");
    platform::SetClockForTesting((kNow + 300 * (round - 1)) * 1000);
    ::testing::internal::CaptureStderr();
    NinjaRoundStep(state);
    printed += ::testing::internal::GetCapturedStderr();
  }
  // The count is printed at each push; the lines under it appear only when a machine's state
  // changes. Rounds 2 and 3 therefore print the count alone.
  EXPECT_EQ(printed,
            "Tarv: NinjaOne: 0 of 2 machines updated\n"
            "Tarv: NinjaOne: web01: device 5 answered 500\n"
            "Tarv: NinjaOne: web02: device 6 answered 500\n"
            "Tarv: NinjaOne: 0 of 2 machines updated\n"
            "Tarv: NinjaOne: 0 of 2 machines updated\n"
            "Tarv: NinjaOne: 1 of 2 machines updated\n"
            "Tarv: NinjaOne: web01: device 5 updated again\n");
}

TEST_F(NinjaPushTest, TheRoundPushesOneIntervalAfterItFirstFindsAConnection) {
  AddMachine("web01");
  ninja_.SetDevices(200, R"([{"id":5,"systemName":"web01"}])");
  NinjaRoundState state;
  NinjaRoundStep(state);
  // The interval does not start to run while there is no connection.
  EXPECT_EQ(state.lastPush, 0) << "no connection yet";
  NinjaSettings settings = Settings();
  settings.intervalMinutes = 1;  // a push every five minutes at the most
  std::string error;
  ASSERT_TRUE(SaveNinjaSettings(settings, error)) << error;
  NinjaRoundStep(state);
  // The first round that finds the settings notes the time and sends nothing.
  EXPECT_EQ(state.lastPush, kNow);
  EXPECT_TRUE(ninja_.Calls().empty());
  // One second short of the five minutes nothing is sent; at 300 seconds the push goes out and its
  // time becomes the new start.
  platform::SetClockForTesting((kNow + 299) * 1000);
  NinjaRoundStep(state);
  EXPECT_TRUE(ninja_.Calls().empty());
  platform::SetClockForTesting((kNow + 300) * 1000);
  ::testing::internal::CaptureStderr();
  NinjaRoundStep(state);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tarv: NinjaOne: 1 of 1 machines updated\n");
  EXPECT_EQ(state.lastPush, kNow + 300);
  EXPECT_EQ(ninja_.CallsTo("/v2/device/5/custom-fields").size(), 1u);
}

// A check's shorter minute shortens the interval and nothing else: the push
// still waits the whole of it.
TEST_F(NinjaPushTest, TheRoundCountsTheIntervalInTheCheckSMinutes) {
  env_.Set("TARV_TEST_MINUTE_SECONDS", "2");
  AddMachine("web01");
  ninja_.SetDevices(200, R"([{"id":5,"systemName":"web01"}])");
  NinjaSettings settings = Settings();
  settings.intervalMinutes = 5;
  std::string error;
  ASSERT_TRUE(SaveNinjaSettings(settings, error)) << error;
  NinjaRoundState state;
  NinjaRoundStep(state);
  EXPECT_EQ(state.lastPush, kNow);
  // Five minutes of 2 seconds are 10 seconds: at 9 the push still waits, at 10 it is sent.
  platform::SetClockForTesting((kNow + 9) * 1000);
  NinjaRoundStep(state);
  EXPECT_TRUE(ninja_.Calls().empty());
  platform::SetClockForTesting((kNow + 10) * 1000);
  ::testing::internal::CaptureStderr();
  NinjaRoundStep(state);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tarv: NinjaOne: 1 of 1 machines updated\n");
  EXPECT_EQ(ninja_.CallsTo("/v2/device/5/custom-fields").size(), 1u);
}

TEST_F(NinjaPushTest, TheRoundPrintsEachDistinctErrorOnce) {
  AddMachine("web01");
  NinjaSettings settings = Settings();
  settings.intervalMinutes = 0;
  std::string error;
  ASSERT_TRUE(SaveNinjaSettings(settings, error)) << error;
  NinjaRoundState state;
  state.lastPush = kNow - 300;
  ninja_.SetToken(401, R"({"error":"invalid_client"})");
  std::string printed;
  for (int round = 1; round <= 4; ++round) {
    // Rounds 1 and 2 meet the same error and print it once; the different text from round 3 on is
    // news and is printed once as well.
    if (round == 3) ninja_.SetToken(401, R"({"error":"unauthorized_client"})");
    platform::SetClockForTesting((kNow + 300 * (round - 1)) * 1000);
    ::testing::internal::CaptureStderr();
    NinjaRoundStep(state);
    printed += ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(printed, "Tarv: NinjaOne: invalid_client\nTarv: NinjaOne: unauthorized_client\n");
  // Silence does not mean that nothing was tried: each of the four rounds asked for a token.
  EXPECT_EQ(ninja_.CallsTo("/ws/oauth/token").size(), 4u);

  // A machine without a device is a line of its own, told once as well.
  ninja_.SetToken(200, R"({"access_token":"T1"})");
  printed.clear();
  // The round numbers carry on from the loop above, so the clock keeps moving forward and each
  // round is due.
  for (int round = 5; round <= 6; ++round) {
    platform::SetClockForTesting((kNow + 300 * (round - 1)) * 1000);
    ::testing::internal::CaptureStderr();
    NinjaRoundStep(state);
    printed += ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(
      printed,
      "Tarv: NinjaOne: 0 of 1 machines updated\nTarv: NinjaOne: web01: no device with that name in NinjaOne\n"
      "Tarv: NinjaOne: 0 of 1 machines updated\n");

  // A refusal is told even when NinjaOne's answer says "updated".
  ninja_.SetDevices(200, R"([{"id":5,"systemName":"web01"}])");
  // This answer makes the line end in "updated", just like the line of a success. A round that
  // judged by that ending would drop the message.
  ninja_.SetPatch(5, 409, "fields not updated");
  platform::SetClockForTesting((kNow + 300 * 6) * 1000);
  ::testing::internal::CaptureStderr();
  NinjaRoundStep(state);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Tarv: NinjaOne: 0 of 1 machines updated\n"
            "Tarv: NinjaOne: web01: device 5 answered 409 - fields not updated\n");
}

}  // namespace
}  // namespace tarv
