/*
 * Checks the routes that list, change and try settings and that describe the running role, mostly
 * by comparing their JSON answers. Settings are really written to the store the fixture provides,
 * so a test can read back what a route left there. Permission to change settings, the role
 * summary, the server key and the page sessions are process-wide; tests that touch them put them
 * back before they end.
 */
#include "api/settings_routes.h"

#include <gtest/gtest.h>

#include <string>

#include "api/config_allowed.h"
#include "api/page_sessions.h"
#include "api/role_state.h"
#include "config/key_store.h"
#include "config/registry.h"
#include "config/settings.h"
#include "core/json.h"
#include "tests/config/key_store_fixture.h"

namespace tarv::net {
namespace {

// Changes are permitted for as long as a test object lives. The destructor withdraws the
// permission, also after a test that has already switched it off itself.
class SettingsRoutesTest : public test::KeyStoreTest {
 protected:
  SettingsRoutesTest() { SetConfigAllowed(true); }
  ~SettingsRoutesTest() override { SetConfigAllowed(false); }
};

HttpRequest Request(const std::string& method, const std::string& body) {
  HttpRequest request;
  request.method = method;
  request.body = body;
  return request;
}

JsonValue Parse(const std::string& text) {
  JsonValue value;
  std::string error;
  // A failure here is reported together with the text but does not end the test; the caller still
  // gets a value.
  EXPECT_TRUE(ParseJson(text, value, error, false)) << error << "\n" << text;
  return value;
}

TEST_F(SettingsRoutesTest, TheDocumentListsEveryRowWithItsMembers) {
  std::string error;
  ASSERT_TRUE(SetSetting(*FindSetting("key"), "A-STORED-KEY-1234", error));
  std::string text = SettingsAllJson();
  // The stored key must not appear anywhere in the document; its row shows the word "set" instead.
  EXPECT_EQ(text.find("A-STORED-KEY-1234"), std::string::npos);
  EXPECT_EQ(text.substr(0, 50), "{\n  \"writable\": true,\n  \"settings\": [\n    {\"name\":");
  // Members that do not apply are left out rather than sent empty or false: mask has no
  // restartService, key has no default, and low and high come with agent.interval but not with
  // page-port. The own member tells a stored value from a default, so of these rows only key has
  // it true.
  const struct {
    const char* name;
    const char* line;
  } rows[] = {
      {"agent.interval",
       R"({"name":"agent.interval","kind":"number","scope":"agent","value":"60","own":false,"low":5,"high":86400,"default":"60","restartService":true})"},
      {"tls",
       R"({"name":"tls","kind":"switch","scope":"machine","value":"on","own":false,"default":"on","restartService":true})"},
      {"mask",
       R"({"name":"mask","kind":"switch","scope":"machine","value":"off","own":false,"default":"off"})"},
      {"key",
       R"({"name":"key","kind":"secret","scope":"machine","value":"set","own":true,"restartService":true})"},
      {"agent.forward-format",
       R"({"name":"agent.forward-format","kind":"choice","scope":"agent","value":"","own":false,"choices":"raw,cef","restartService":true})"},
      {"server.agents",
       R"({"name":"server.agents","kind":"agents","scope":"server","value":"","own":false,"restartService":true,"canTry":true})"},
      {"page-port",
       R"({"name":"page-port","kind":"port","scope":"machine","value":"7668","own":false,"default":"7668","restartService":true})"},
  };
  for (const auto& row : rows) {
    // The line break and four blanks in front require each row to start on a line of its own.
    EXPECT_NE(text.find(std::string("\n    ") + row.line), std::string::npos) << row.name << "\n" << text;
  }
  JsonValue document = Parse(text);
  // The total has to be raised along with each setting that is added.
  EXPECT_EQ(document.Find("settings")->items.size(), 25u);
  EXPECT_EQ(document.Find("remoteLocked"), nullptr);

  // Without permission the document is still served, but writable turns false and remoteLocked,
  // absent before, appears.
  SetConfigAllowed(false);
  document = Parse(SettingsAllJson());
  EXPECT_FALSE(document.Find("writable")->boolean);
  EXPECT_TRUE(document.Find("remoteLocked")->boolean);
}

TEST_F(SettingsRoutesTest, ANewKeyEndsThePageSessionsTradedForTheOldOne) {
  std::string error;
  ASSERT_TRUE(SetSetting(*FindSetting("key"), "OLD-STORED-KEY-12345", error));
  const SessionValues old = PageSessions().Open("OLD-STORED-KEY-12345");
  // Opened for a key that is not the stored one. It has to survive the change, since only sessions
  // of the replaced key end.
  const SessionValues perRun = PageSessions().Open("A-SCREENS-OWN-KEY-12");
  // Writing the same key again must leave its sessions alone, so the mere presence of the member
  // is not enough to end them.
  SettingsChangeRoute(Request("PUT", R"({"key": "OLD-STORED-KEY-12345", "mask": "on"})"));
  EXPECT_EQ(PageSessions().KeyOf(old.cookie, old.header), "OLD-STORED-KEY-12345") << "the same key again";
  SettingsChangeRoute(Request("PUT", R"({"key": "NEW-STORED-KEY-12345"})"));
  EXPECT_EQ(PageSessions().KeyOf(old.cookie, old.header), "");
  EXPECT_EQ(PageSessions().KeyOf(perRun.cookie, perRun.header), "A-SCREENS-OWN-KEY-12");
  PageSessions().Clear();
}

// A role that runs with the stored key answers to a new one at once; one
// started with --key refuses the change, since it would not count.
TEST_F(SettingsRoutesTest, AKeyChangeCountsAtOnceOrIsRefusedForAGivenKey) {
  std::string error;
  ASSERT_TRUE(SetSetting(*FindSetting("key"), "OLD-STORED-KEY-12345", error));
  serverOptions.serve = true;
  // The running key equals the stored one here, as it does for a role started without a key of its
  // own.
  SetServerKey("OLD-STORED-KEY-12345");
  RoleSummary summary;
  summary.role = "server";
  SetRoleSummary(summary);
  const SessionValues old = PageSessions().Open("OLD-STORED-KEY-12345");
  JsonValue answer = Parse(SettingsChangeRoute(Request("PUT", R"({"key": "NEW-STORED-KEY-12345"})")).body);
  EXPECT_TRUE(answer.Find("results")->items[0].Find("ok")->boolean);
  EXPECT_EQ(ServerKey(), "NEW-STORED-KEY-12345");
  EXPECT_EQ(PageSessions().KeyOf(old.cookie, old.header), "");
  // Set back to its default, the key is made anew, as a start would.
  SettingsChangeRoute(Request("PUT", R"({"key": ""})"));
  // The value cannot be known in advance, so only its length and its being new are checked.
  const std::string made = ServerKey();
  EXPECT_EQ(made.size(), 20u);
  EXPECT_NE(made, "NEW-STORED-KEY-12345");

  // From here on the role counts as started with a given key. The change must then fail in its own
  // result row and leave the key in use as it was.
  summary.keyGiven = true;
  SetRoleSummary(summary);
  SetServerKey("A-GIVEN-KEY-12345678");
  answer = Parse(SettingsChangeRoute(Request("PUT", R"({"key": "THIRD-STORED-KEY-123"})")).body);
  const JsonValue& row = answer.Find("results")->items[0];
  EXPECT_FALSE(row.Find("ok")->boolean);
  EXPECT_EQ(row.Find("error")->text, "keyGiven");
  EXPECT_NE(row.Find("detail")->text.find("--key"), std::string::npos);
  EXPECT_FALSE(answer.Find("changed")->boolean);
  EXPECT_EQ(ServerKey(), "A-GIVEN-KEY-12345678");
  // The store still holds the key made above; reading the setting gives "set" and not the key.
  EXPECT_EQ(GetSettingValue(*FindSetting("key")), "set");

  // The role summary, options and key outlive the test object, so they are put back here by hand.
  SetRoleSummary(RoleSummary());
  serverOptions = ServerOptions();
  SetServerKey("");
  PageSessions().Clear();
}

TEST_F(SettingsRoutesTest, AChangeIsHandledMemberByMemberAndPartlySucceeds) {
  // One bad member does not stop the others: the answer is 200 with one result per member, in the
  // order sent. Names match without regard to case and come back as written. Here changed is true
  // because two members succeeded, and restartService because agent.interval is one of them.
  HttpResponse response = SettingsChangeRoute(
      Request("PUT", R"({"agent.interval": "300", "no.such": "1", "page-port": "0", "Mask": "on"})"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body,
            "{\n  \"results\": [\n"
            "    {\"name\":\"agent.interval\",\"ok\":true,\"value\":\"300\",\"own\":true},\n"
            "    {\"name\":\"no.such\",\"ok\":false,\"error\":\"unknownSetting\"},\n"
            "    {\"name\":\"page-port\",\"ok\":false,\"error\":\"bad.port\"},\n"
            "    {\"name\":\"Mask\",\"ok\":true,\"value\":\"on\",\"own\":true}\n"
            "  ],\n  \"changed\": true,\n  \"restartService\": true\n}");
  EXPECT_EQ(ReadRegDword("AgentInterval", 0), 300);
  // The refused port must not leave a value behind.
  EXPECT_FALSE(RegValueExists("PagePort"));

  // A value that is no string returns the setting to its default.
  JsonValue answer = Parse(SettingsChangeRoute(Request("PUT", R"({"agent.interval": 300})")).body);
  EXPECT_EQ(
      JsonToText(answer),
      R"({"results":[{"name":"agent.interval","ok":true,"value":"60","own":false}],"changed":true,"restartService":true})");
  // A change to mask alone needs no restart; the answer then says false, whereas the settings list
  // leaves the member out.
  answer = Parse(SettingsChangeRoute(Request("PUT", R"({"mask": "off"})")).body);
  EXPECT_FALSE(answer.Find("restartService")->boolean);
  answer = Parse(
      SettingsChangeRoute(Request("PUT", R"({"server.agents": "web01:7788 AGENT-KEY-OF-WEB01"})")).body);
  // The agent's address is shown again, but its key is replaced by "set".
  EXPECT_EQ(JsonValue::StringOr(answer.Find("results")->items[0].Find("value")), "web01:7788 set");

  // A body that is empty, not an object or not strict JSON gets the same answer. The trailing
  // comma row shows that an otherwise good object is refused too.
  for (const char* body : {"", "[1]", R"({"mask": "on",})", "null", "{"}) {
    HttpResponse bad = SettingsChangeRoute(Request("PUT", body));
    EXPECT_EQ(bad.status, 400) << body;
    EXPECT_EQ(bad.body, R"({"error":"badBody","detail":"send an object of setting names and values"})")
        << body;
  }
}

// A 400 means there was nothing to try; a try that ran and failed is a 200 with ok false. The
// detail repeats the name only if it was a string. In the last row name is given twice and the
// later one wins; it matches in any case, and the answer uses the setting's own spelling.
TEST_F(SettingsRoutesTest, TryNamesOneTryableSetting) {
  const struct {
    const char* body;
    int status;
    const char* answer;
  } cases[] = {
      {R"({"name": "mask"})", 400, R"({"error":"try.cannot","detail":"mask"})"},
      {R"({"name": "nope"})", 400, R"({"error":"unknownSetting","detail":"nope"})"},
      {R"({"value": "x"})", 400, R"({"error":"unknownSetting"})"},
      {R"({"name": 5, "value": "x"})", 400, R"({"error":"unknownSetting"})"},
      {"[]", 400,
       R"({"error":"badBody","detail":"send {\"name\": \"alerts.webhook\"} and optionally a value to try"})"},
      {R"({"name": "server.agents"})", 200,
       "{\n  \"name\": \"server.agents\",\n  \"results\": [\n    "
       "{\"target\":\"\",\"ok\":false,\"code\":\"try.empty\"}\n  ],\n  \"ok\": false\n}"},
      {R"({"name": "mask", "name": "Agent.Server-URL", "value": "not a url"})", 200,
       "{\n  \"name\": \"agent.server-url\",\n  \"results\": [\n    {\"target\":\"not a "
       "url\",\"ok\":false,\"code\":\"bad.agentAddress\",\"detail\":\"badUrl\"}\n  ],\n  \"ok\": false\n}"},
  };
  for (const auto& c : cases) {
    HttpResponse response = SettingsTryRoute(Request("POST", c.body));
    EXPECT_EQ(response.status, c.status) << c.body;
    EXPECT_EQ(response.body, c.answer) << c.body;
  }
}

TEST_F(SettingsRoutesTest, TheSummaryDescribesTheRunningRoleAndHidesTheWebhook) {
  RoleSummary agent;
  agent.role = "agent";
  agent.port = 7788;
  agent.pushUrl = "https://server.example:7788";
  // This call takes the summary as an argument, while SettingsSummaryRoute further down reads the
  // one stored by SetRoleSummary.
  JsonValue document = Parse(SettingsSummaryJson(agent));
  EXPECT_EQ(JsonValue::StringOr(document.Find("version")), "1.7.3");
  EXPECT_EQ(JsonValue::StringOr(document.Find("pushUrl")), "https://server.example:7788");
  EXPECT_FALSE(document.Find("tls")->boolean);
  // What the role does not have is left out altogether, not sent as empty text.
  for (const char* absent : {"agents", "webhook", "ninjaOne", "thumbprint"}) {
    EXPECT_EQ(document.Find(absent), nullptr) << absent;
  }

  NinjaSettings ninja{"https://eu.ninjarmm.example", "client", "secret", 60, false};
  std::string error;
  ASSERT_TRUE(SaveNinjaSettings(ninja, error)) << error;
  RoleSummary server;
  server.role = "server";
  server.thumbprint = std::string(40, 'C');
  server.webhook = true;
  // Has to come before the route is called, which is given no summary of its own.
  SetRoleSummary(server);
  std::string text = SettingsSummaryRoute();
  document = Parse(text);
  EXPECT_EQ(JsonValue::StringOr(document.Find("webhook")), "set");
  EXPECT_EQ(JsonValue::StringOr(document.Find("thumbprint")), std::string(40, 'C'));
  EXPECT_EQ(JsonValue::StringOr(document.Find("ninjaOne")), "https://eu.ninjarmm.example");
  // The word is the client secret saved above, so the check also fails if a member name ever
  // contains it.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(document.Find("pushUrl"), nullptr);
  SetRoleSummary(RoleSummary{});
}

}  // namespace
}  // namespace tarv::net
