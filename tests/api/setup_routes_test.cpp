/*
 * Drives the setup and update routes as plain function calls, without a listening server, and
 * compares their answers with the expected JSON text. The fixture switches configuration changes
 * on for each test and off again afterwards, because that switch outlives the fixture object.
 * Applying a role goes through the request body into the settings store, and the tests look at
 * both ends: the returned document and what was stored. Role refusals and a failed update check
 * are pinned down word for word.
 */
#include "api/setup_routes.h"

#include <gtest/gtest.h>

#include <string>

#include "api/config_allowed.h"
#include "config/registry.h"
#include "config/setup.h"
#include "core/json.h"
#include "tests/config/key_store_fixture.h"
#include "tests/net/net_test_support.h"

namespace tarv::net {
namespace {

class SetupRoutesTest : public test::KeyStoreTest {
 protected:
  SetupRoutesTest() { SetConfigAllowed(true); }
  ~SetupRoutesTest() override { SetConfigAllowed(false); }
};

// Calls the route handler directly, so only the method and body are filled in; nothing here passes
// through HTTP parsing or a key check.
HttpResponse Post(const std::string& body) {
  HttpRequest request;
  request.method = "POST";
  request.body = body;
  return SetupApplyRoute(request);
}

TEST_F(SetupRoutesTest, TheDocumentOfAMachineWithoutARole) {
  // The folder choice carries a path that differs from machine to machine, so it is spliced into
  // the expected text. It goes in unescaped, which matches only while the path holds no character
  // that JSON escapes.
  std::string drop = DropFolder();
  EXPECT_EQ(SetupJson(),
            "{\n  \"writable\": true,\n  \"role\": \"\",\n  \"choices\": [\n"
            "    {\"id\":\"iis\",\"sets\":[{\"name\":\"agent.read-iis\",\"value\":\"on\"}]},\n"
            "    "
            "{\"id\":\"folder\",\"sets\":[{\"name\":\"agent.read-iis\",\"value\":\"off\"},{\"name\":\"agent."
            "paths\",\"value\":\"" +
                drop +
                "\"}]},\n"
                "    {\"id\":\"unc\",\"sets\":[{\"name\":\"agent.read-iis\",\"value\":\"off\"}]},\n"
                "    {\"id\":\"ssh\",\"sets\":[{\"name\":\"agent.read-iis\",\"value\":\"off\"}]},\n"
                "    "
                "{\"id\":\"cluster\",\"sets\":[{\"name\":\"tls\",\"value\":\"on\"},{\"name\":\"server."
                "interval\",\"value\":\"60\"},{\"name\":\"alerts.event-log\",\"value\":\"on\"}]},\n"
                "    "
                "{\"id\":\"reports\",\"sets\":[{\"name\":\"agent.read-iis\",\"value\":\"on\"},{\"name\":"
                "\"alerts.event-log\",\"value\":\"on\"}]}\n"
                "  ],\n  \"steps\": []\n}");
  // The same document is asked for again with changes switched off: it must still be produced, but
  // now say that it is not writable.
  SetConfigAllowed(false);
  JsonValue locked;
  std::string error;
  ASSERT_TRUE(ParseJson(SetupJson(), locked, error, false));
  EXPECT_FALSE(locked.Find("writable")->boolean);
  EXPECT_TRUE(locked.Find("remoteLocked")->boolean);
}

TEST_F(SetupRoutesTest, ApplyingAndClearingARole) {
  // An unknown member is ignored, and of two role members the last one counts: iis is sent first,
  // yet cluster is what gets applied.
  HttpResponse applied = Post(R"({"role": "iis", "other": 1, "role": "cluster"})");
  EXPECT_EQ(applied.status, 200);
  // The line break and two-space indent tie the match to the top-level member.
  EXPECT_NE(applied.body.find("\n  \"role\": \"cluster\",\n"), std::string::npos) << applied.body;
  EXPECT_NE(
      applied.body.find(
          "\n    "
          "{\"id\":\"step.service\",\"done\":false,\"action\":\"service\",\"detail\":\"TarvServer\"},\n"),
      std::string::npos)
      << applied.body;
  EXPECT_NE(applied.body.find("{\"id\":\"step.tls\",\"done\":true,\"optional\":true,\"setting\":\"tls\"}"),
            std::string::npos);
  // Read back from the store, so that an answer that merely echoes the request would not pass.
  EXPECT_EQ(StoredSetupRole(), "cluster");

  HttpResponse cleared = Post(R"({"role": ""})");
  EXPECT_EQ(cleared.status, 200);
  EXPECT_NE(cleared.body.find("\"role\": \"\""), std::string::npos);
  EXPECT_NE(cleared.body.find("\"steps\": []"), std::string::npos);
  // Clearing removes the stored value altogether instead of leaving an empty string behind.
  EXPECT_FALSE(RegValueExists("Setup"));

  // The first four bodies hold no role that is a string: nothing, an array, a number, another
  // member. They share one answer showing the expected shape. The last is well formed but names no
  // id from the choices list, so it gets its own code, with the rejected name as detail.
  const struct {
    const char* body;
    int status;
    const char* answer;
  } refused[] = {
      {"", 400, R"({"error":"badBody","detail":"send {\"role\": \"server\"}"})"},
      {"[]", 400, R"({"error":"badBody","detail":"send {\"role\": \"server\"}"})"},
      {R"({"role": 5})", 400, R"({"error":"badBody","detail":"send {\"role\": \"server\"}"})"},
      {R"({"name": "iis"})", 400, R"({"error":"badBody","detail":"send {\"role\": \"server\"}"})"},
      {R"({"role": "server"})", 400, R"({"error":"setup.badRole","detail":"server"})"},
  };
  for (const auto& c : refused) {
    HttpResponse response = Post(c.body);
    EXPECT_EQ(response.status, c.status) << c.body;
    EXPECT_EQ(response.body, c.answer) << c.body;
  }
  // Relies on the clearing above: the value was gone before the refusals, so its absence shows
  // that none of them stored anything.
  EXPECT_FALSE(RegValueExists("Setup"));

  // The role sent is valid, so the error can only come from the settings file, which no longer
  // parses.
  test::WriteFile(SettingsKeyFile(), "{damaged");
  EXPECT_EQ(Post(R"({"role": "iis"})").body, R"({"error":"settingsUnreadable","detail":"iis"})");
}

TEST_F(SetupRoutesTest, AFailedUpdateCheckIsStillADocument) {
  test::ScopedEnv env;
  // With nothing listening on the chosen port the check fails on this machine, without reaching
  // the network. The host is kept because the error text repeats it.
  std::string host = "127.0.0.1:" + std::to_string(test::FreePort());
  env.Set("TARV_TEST_UPDATE_HOST", host);
  EXPECT_EQ(UpdateRoute(), "{\n  \"current\": \"1.7.3\",\n  \"ok\": false,\n  \"error\": \"" + host +
                               " could not be reached\"\n}");
}

}  // namespace
}  // namespace tarv::net
