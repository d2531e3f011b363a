/*
 * Calls the handlers of the Ninja settings directly, with requests built in memory, and compares
 * whole answers and the key store behind them. Changes go in through Put, and Stored reads the
 * result back past the routes, because the document a route gives shows the secret as set and not
 * its text. Store writes past the routes as well, so a test can begin from settings that the
 * routes would refuse.
 */
#include "api/ninja_routes.h"

#include <gtest/gtest.h>

#include <string>

#include "api/config_allowed.h"
#include "config/key_store.h"
#include "tests/config/key_store_fixture.h"

namespace tarv::net {
namespace {

class NinjaRoutesTest : public tarv::test::KeyStoreTest {
 protected:
  // The permission lives outside the fixture, so the destructor has to turn it off again, or later
  // tests in the same process would start with it on.
  NinjaRoutesTest() { SetConfigAllowed(true); }
  ~NinjaRoutesTest() override { SetConfigAllowed(false); }

  static HttpResponse Put(const std::string& body) {
    HttpRequest request;
    request.method = "PUT";
    request.body = body;
    return NinjaSetRoute(request);
  }

  static HttpResponse Check(const std::string& body) {
    HttpRequest request;
    request.method = "POST";
    request.body = body;
    return NinjaCheckRoute(request);
  }

  static NinjaSettings Stored() {
    KeyStore store;
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(LoadKeyStore(store));
    return store.ninja;
  }

  void Store(const std::string& url, const std::string& id, const std::string& secret,
             int32_t interval = 60) {
    std::string error;
    ASSERT_TRUE(SaveNinjaSettings({url, id, secret, interval, false}, error)) << error;
  }
};

void ExpectError(const HttpResponse& response, int status, const std::string& code,
                 const std::string& detail) {
  EXPECT_EQ(response.status, status) << response.body;
  EXPECT_EQ(response.body, R"({"error":")" + code + R"(","detail":")" + detail + "\"}");
}

TEST_F(NinjaRoutesTest, TheDocumentShowsTheSecretOnlyAsSet) {
  EXPECT_EQ(NinjaRoute(),
            "{\n  \"writable\": true,\n  \"connected\": false,\n  \"url\": \"\",\n  \"clientId\": \"\",\n"
            "  \"secret\": \"\",\n  \"intervalMinutes\": 60,\n  \"documents\": false\n}");
  Store("https://eu.ninjarmm.example", "client", "hunter2", 30);
  EXPECT_EQ(NinjaRoute(),
            "{\n  \"writable\": true,\n  \"connected\": true,\n  \"url\": \"https://eu.ninjarmm.example\",\n"
            "  \"clientId\": \"client\",\n  \"secret\": \"set\",\n  \"intervalMinutes\": 30,\n"
            "  \"documents\": false\n}");
  SetConfigAllowed(false);
  EXPECT_NE(NinjaRoute().find("\"writable\": false"), std::string::npos);
}

TEST_F(NinjaRoutesTest, AKeyStoreThatCannotBeReadShowsItsError) {
  Store("https://eu.ninjarmm.example", "client", "hunter2");
  tarv::test::WriteFile(KeysPath(), "{ not a key store");
  // The wording of the read error is taken from a refused change instead of being written out
  // here, so the test asks only that both routes tell the same.
  const HttpResponse change = Put(R"({"url":"https://eu.ninjarmm.example","clientId":"c","clientSecret":"s"})");
  const std::string prefix = R"({"error":"noRights","detail":")";
  ASSERT_EQ(change.body.rfind(prefix, 0), 0u) << change.body;
  // The body is the prefix, the detail and a closing quote and brace; the 2 takes those last two
  // characters off.
  const std::string detail = change.body.substr(prefix.size(), change.body.size() - prefix.size() - 2);
  EXPECT_EQ(NinjaRoute(),
            "{\n  \"writable\": true,\n  \"connected\": false,\n  \"error\": \"" + detail +
                "\",\n  \"url\": \"\",\n  \"clientId\": \"\",\n  \"secret\": \"\",\n  \"intervalMinutes\": 60,\n"
                "  \"documents\": false\n}");
}

TEST_F(NinjaRoutesTest, ChangesAreRefusedInTheirOrder) {
  Store("https://eu.ninjarmm.example", "client", "hunter2");
  const std::string badBody = "send an object with url, clientId and clientSecret";
  const std::string badUrl = "the address of NinjaOne starts with https://";
  const std::string badRange = "the round takes 5 to 1440 minutes";
  const std::string urlUser =
      "the address of NinjaOne holds no user name or password; the client id and secret sign in";
  // The rows tell the order of the checks: a plain http address with 1 minute is wrong twice and
  // answers bad.url, so the address is looked at before the range. The scheme is compared by case,
  // and a number sent as text counts as out of range. Emptying address and client, which otherwise
  // removes the connection, does not excuse a wrong interval.
  const struct {
    const char* body;
    const char* code;
    const std::string& detail;
  } cases[] = {
      {"", "badBody", badBody},
      {"[1]", "badBody", badBody},
      {"{\"url\":", "badBody", badBody},
      {R"({"url":"http://eu.ninjarmm.example"})", "bad.url", badUrl},
      {R"({"url":"HTTPS://eu.ninjarmm.example"})", "bad.url", badUrl},
      {R"({"url":"http://x","intervalMinutes":1})", "bad.url", badUrl},
      {R"({"url":"https://u:pw@eu.ninjarmm.example"})", "bad.urlUser", urlUser},
      {R"({"intervalMinutes":4})", "bad.range", badRange},
      {R"({"intervalMinutes":1441})", "bad.range", badRange},
      {R"({"intervalMinutes":"60"})", "bad.range", badRange},
      {R"({"intervalMinutes":1e30})", "bad.range", badRange},
      {R"({"url":"","clientId":"","intervalMinutes":2})", "bad.range", badRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ExpectError(Put(c.body), 400, c.code, c.detail);
  }
  // Equal to what Store wrote before the loop: none of the refused bodies changed a part of the
  // settings.
  EXPECT_EQ(Stored(), (NinjaSettings{"https://eu.ninjarmm.example", "client", "hunter2", 60, false}));
}

TEST_F(NinjaRoutesTest, AChangeKeepsTheSecretOnlyForItsOwnAddressAndClient) {
  Store("https://eu.ninjarmm.example", "client", "hunter2");
  // Members left out keep their stored value, an empty secret counts as left out, and 90.7 minutes
  // are cut to 90.
  HttpResponse response = Put(R"({"intervalMinutes":90.7,"documents":true,"clientSecret":""})");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(Stored(), (NinjaSettings{"https://eu.ninjarmm.example", "client", "hunter2", 90, true}));
  EXPECT_EQ(response.body, NinjaRoute());
  // A closing slash does not make it another address, so the secret stays, though the address is
  // stored as sent. The 1 is not taken for true, so documents turns off.
  Put(R"({"url":"https://eu.ninjarmm.example/","clientId":"client","documents":1})");
  EXPECT_EQ(Stored(), (NinjaSettings{"https://eu.ninjarmm.example/", "client", "hunter2", 90, false}));

  // Another address or client without a secret of its own: the stored one
  // is not sent there, so it goes.
  response = Put(R"({"url":"https://attacker.example","clientId":"client"})");
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(response.body.find("\"secret\": \"\""), std::string::npos);
  EXPECT_EQ(Stored().clientSecret, "");
  // Puts a secret back, so that the change of client after it has one to drop.
  Put(R"({"clientSecret":"second"})");
  Put(R"({"clientId":"other"})");
  EXPECT_EQ(Stored().clientSecret, "");
  Put(R"({"url":"https://us.ninjarmm.example","clientId":"new","clientSecret":"third"})");
  EXPECT_EQ(Stored(), (NinjaSettings{"https://us.ninjarmm.example", "new", "third", 90, false}));
}

TEST_F(NinjaRoutesTest, AnEmptyAddressAndClientRemoveTheConnection) {
  Store("https://eu.ninjarmm.example", "client", "hunter2");
  EXPECT_EQ(Put(R"({"url":"","clientId":""})").status, 200);
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  // Equality with default settings covers the interval too; the search through the raw file then
  // shows that the section is gone, not left with empty values.
  EXPECT_EQ(store.ninja, NinjaSettings());
  EXPECT_EQ(tarv::test::ReadFile(KeysPath()).find("ninja"), std::string::npos);
}

TEST_F(NinjaRoutesTest, TheCheckIsIncompleteWithoutAllThreeAndRefusesPlainHttp) {
  const std::string incomplete = "{\n  \"ok\": false,\n  \"code\": \"ninja.incomplete\"\n}";
  EXPECT_EQ(Check("").body, incomplete);
  Store("https://eu.ninjarmm.example", "client", "hunter2");
  // The stored secret goes only to the address and client it was stored with.
  EXPECT_EQ(Check(R"({"url":"https://attacker.example"})").body, incomplete);
  EXPECT_EQ(Check(R"({"clientId":"other"})").body, incomplete);
  // The body brings its own secret and the client comes from the store, so the three are complete
  // and the check gets as far as the scheme.
  ExpectError(Check(R"({"url":"http://eu.ninjarmm.example","clientSecret":"x"})"), 400, "bad.url",
              "the address of NinjaOne starts with https://");
  // Store does not pass the address check of the routes, so a plain http address can lie in the
  // key store; it is refused from there too.
  Store("http://eu.ninjarmm.example", "client", "hunter2");
  ExpectError(Check(""), 400, "bad.url", "the address of NinjaOne starts with https://");
}

}  // namespace
}  // namespace tarv::net
