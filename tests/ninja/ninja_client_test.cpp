#include "ninja/ninja_client.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/ninja/fake_ninja.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

constexpr int64_t kNow = 1'800'000'000;

class NinjaClientTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetClockForTesting(kNow * 1000); }
  void TearDown() override { platform::ResetClock(); }

  // Settings of their own per test, so that no test meets another's cached
  // token.
  NinjaSettings Settings(const std::string& suffix = "") {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    NinjaSettings settings;
    settings.baseUrl = ninja_.Url();
    settings.clientId = std::string("client ") + test->name() + suffix;
    settings.clientSecret = "s3cr&t/+" + suffix;
    return settings;
  }

  size_t TokenCalls() { return ninja_.CallsTo("/ws/oauth/token").size(); }

  test::FakeNinja ninja_;
};

TEST(NinjaTrim, TrailingSlashesGoAndNothingElse) {
  EXPECT_EQ(TrimTrailingSlashes("https://eu.ninjarmm.com///"), "https://eu.ninjarmm.com");
  EXPECT_EQ(TrimTrailingSlashes("https://a/b/"), "https://a/b");
  EXPECT_EQ(TrimTrailingSlashes("https://a"), "https://a");
  EXPECT_EQ(TrimTrailingSlashes("///"), "");
  EXPECT_EQ(TrimTrailingSlashes(""), "");
}

TEST_F(NinjaClientTest, TheTokenRequestCarriesTheFormAndNoOtherHeader) {
  NinjaSettings settings = Settings();
  settings.baseUrl += "//";
  std::string token, error;
  ASSERT_TRUE(NinjaToken(settings, token, error)) << error;
  EXPECT_EQ(token, "T1");
  const std::vector<test::NinjaCall> calls = ninja_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "POST");
  EXPECT_EQ(calls[0].path, "/ws/oauth/token");
  EXPECT_EQ(calls[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(calls[0].authorization, "");
  EXPECT_EQ(calls[0].body,
            "grant_type=client_credentials&client_id=client%20TheTokenRequestCarriesTheFormAndNoOtherHeader"
            "&client_secret=s3cr%26t%2F%2B&scope=monitoring%20management");
}

TEST_F(NinjaClientTest, ATokenIsUsedUntilAMinuteBeforeItExpiresAndAtLeastAMinute) {
  const struct {
    const char* answer;
    int64_t usedFor;
  } cases[] = {
      {R"({"access_token":"A","expires_in":30})", 60},
      {R"({"access_token":"B"})", 3540},
      {R"({"access_token":"C","expires_in":600.9})", 540},
      {R"({"access_token":"D","expires_in":"600"})", 60},
      {R"({"access_token":"E","expires_in":-1e19})", 60},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    platform::SetClockForTesting(kNow * 1000);
    ninja_.SetToken(200, c.answer);
    const NinjaSettings settings = Settings(std::to_string(++round));
    std::string token, error;
    ninja_.Forget();
    ASSERT_TRUE(NinjaToken(settings, token, error)) << error;
    platform::SetClockForTesting((kNow + c.usedFor - 1) * 1000);
    ASSERT_TRUE(NinjaToken(settings, token, error)) << error;
    EXPECT_EQ(TokenCalls(), 1u);
    platform::SetClockForTesting((kNow + c.usedFor) * 1000);
    ASSERT_TRUE(NinjaToken(settings, token, error)) << error;
    EXPECT_EQ(TokenCalls(), 2u);
  }
}

TEST_F(NinjaClientTest, AHugeLifetimeKeepsTheTokenWithoutOverflow) {
  ninja_.SetToken(200, R"({"access_token":"H","expires_in":1e19})");
  const NinjaSettings settings = Settings();
  std::string token, error;
  ASSERT_TRUE(NinjaToken(settings, token, error)) << error;
  platform::SetClockForTesting((kNow + 100LL * 365 * 86400) * 1000);
  ASSERT_TRUE(NinjaToken(settings, token, error)) << error;
  EXPECT_EQ(TokenCalls(), 1u);
}

TEST_F(NinjaClientTest, TheCachedTokenServesOnlyTheConnectionItWasIssuedTo) {
  NinjaSettings settings = Settings();
  std::string token, error;
  ASSERT_TRUE(NinjaToken(settings, token, error));
  ninja_.SetToken(200, R"({"access_token":"T2"})");
  settings.baseUrl += "/";
  ASSERT_TRUE(NinjaToken(settings, token, error));
  EXPECT_EQ(token, "T1") << "the same address";
  EXPECT_EQ(TokenCalls(), 1u);
  settings.clientSecret = "another";
  ASSERT_TRUE(NinjaToken(settings, token, error));
  EXPECT_EQ(token, "T2");
  settings.clientId = "another";
  ninja_.SetToken(200, R"({"access_token":"T3"})");
  ASSERT_TRUE(NinjaToken(settings, token, error));
  EXPECT_EQ(token, "T3");
  EXPECT_EQ(TokenCalls(), 3u);
}

TEST_F(NinjaClientTest, TokenFailuresAreWordedAndCacheNothing) {
  const struct {
    int status;
    const char* body;
    const char* error;
  } cases[] = {
      {401, R"({"error":"invalid_client"})", "invalid_client"},
      {401, R"({"error":"invalid_client","error_description":"Invalid client credentials"})",
       "invalid_client: Invalid client credentials"},
      {400, R"({"error":"","error_description":"ignored"})", "NinjaOne answered 400"},
      {500, "", "NinjaOne answered 500"},
      {403, "<html>no</html>", "NinjaOne answered 403"},
      {200, "not json", "NinjaOne sent something that is not JSON"},
      {200, "[]", "NinjaOne sent something that is not JSON"},
      {200, R"({"access_token":""})", "NinjaOne sent no access_token"},
      {200, R"({"access_token":17})", "NinjaOne sent no access_token"},
  };
  const NinjaSettings settings = Settings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ninja_.SetToken(c.status, c.body);
    std::string token, error;
    EXPECT_FALSE(NinjaToken(settings, token, error));
    EXPECT_EQ(error, c.error);
  }
  ninja_.Forget();
  ninja_.SetToken(200, R"({"access_token":"T9"})");
  std::string token, error;
  ASSERT_TRUE(NinjaToken(settings, token, error));
  EXPECT_EQ(token, "T9");
  EXPECT_EQ(TokenCalls(), 1u);
}

TEST_F(NinjaClientTest, NoAnswerGivesTheClientsWord) {
  NinjaSettings settings = Settings();
  settings.baseUrl = "http://127.0.0.1:1";
  EXPECT_EQ(CheckNinjaConnection(settings), "cannotConnect");
}

TEST_F(NinjaClientTest, TheDeviceListIsOnePageAskedWithTheToken) {
  const NinjaSettings settings = Settings();
  ninja_.SetDevices(200, R"([{"id":7,"systemName":"WEB01"}])");
  std::vector<NinjaDevice> devices;
  std::string error;
  ASSERT_TRUE(NinjaDevices(settings, "TOK", devices, error)) << error;
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, 7);
  const std::vector<test::NinjaCall> calls = ninja_.CallsTo("/v2/devices");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "GET");
  EXPECT_EQ(calls[0].pageSize, "1000");
  EXPECT_EQ(calls[0].authorization, "Bearer TOK");
  EXPECT_EQ(calls[0].accept, "application/json");
  EXPECT_EQ(calls[0].body, "");
  EXPECT_EQ(NinjaHeaders("x"),
            (net::HeaderList{{"Authorization", "Bearer x"}, {"Accept", "application/json"}}));

  ninja_.SetDevices(403, R"({"error":"forbidden"})");
  EXPECT_FALSE(NinjaDevices(settings, "TOK", devices, error));
  EXPECT_EQ(error, "NinjaOne answered 403 on /v2/devices");
  ninja_.SetDevices(200, R"({"devices":[]})");
  EXPECT_FALSE(NinjaDevices(settings, "TOK", devices, error));
  EXPECT_EQ(error, "the device list of NinjaOne is not a JSON array");
}

TEST(NinjaDeviceList, ShortNamesAreDistinctAndDevicesWithoutIdOrNameAreLeftOut) {
  std::vector<NinjaDevice> devices;
  std::string error;
  ASSERT_TRUE(ReadNinjaDeviceList(
      R"([{"id":1,"systemName":"Web01.corp.local","dnsName":"web01.corp.local","hostname":"WEB01","displayName":"Web01"},
          {"id":2,"systemName":"","dnsName":null,"hostname":".hidden"},
          {"id":0,"systemName":"zero"},
          {"id":"3","systemName":"text-id"},
          {"systemName":"no-id"},
          17, "x", null,
          {"id":4.9,"displayName":"db.example"},
          {"id":5,"dnsName":"db","displayName":"db.other"}])",
      devices, error));
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].id, 1);
  EXPECT_EQ(devices[0].names, (std::vector<std::string>{"Web01", "web01", "WEB01"}));
  EXPECT_EQ(devices[1].id, 4);
  EXPECT_EQ(devices[1].names, (std::vector<std::string>{"db"}));
  EXPECT_EQ(devices[2].names, (std::vector<std::string>{"db"}));
  devices.clear();
  EXPECT_TRUE(ReadNinjaDeviceList("[]", devices, error));
  EXPECT_TRUE(devices.empty());
}

TEST_F(NinjaClientTest, TheCheckNeedsAllThreeCredentialsAndBothRequests) {
  NinjaSettings settings = Settings();
  settings.clientSecret.clear();
  EXPECT_EQ(CheckNinjaConnection(settings), "no NinjaOne connection is set up; use tarv --ninja-setup");
  EXPECT_TRUE(ninja_.Calls().empty());
  settings = Settings();
  EXPECT_EQ(CheckNinjaConnection(settings), "");
  ninja_.SetDevices(500, "");
  EXPECT_EQ(CheckNinjaConnection(settings), "NinjaOne answered 500 on /v2/devices");
  EXPECT_EQ(TokenCalls(), 1u) << "the second check uses the cached token";
}

}  // namespace
}  // namespace tarv
