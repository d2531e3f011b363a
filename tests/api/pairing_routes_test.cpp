/*
 * Tests the routes that make, list and trade pairing keys, called directly with requests built in
 * memory. A code made with an optional note is traded through Pair for an agent key, and the tests
 * then look up the key and the code in the key store, since the answer alone does not show what
 * was stored. Time stands still at kNow, so expiries can be compared as text. Some tests also fill
 * the cluster state, which the whole process shares: they change it under its lock and put an
 * empty one back at the end.
 */
#include "api/pairing_routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "api/config_allowed.h"
#include "cluster/agent_table.h"
#include "cluster/cluster.h"
#include "cluster/cluster_state.h"
#include "config/keys.h"
#include "config/pairing_codes.h"
#include "config/registry.h"
#include "config/server_url.h"
#include "core/json.h"
#include "platform/clock.h"
#include "platform/machine_name.h"
#include "tests/config/key_store_fixture.h"

namespace tarv::net {
namespace {

// In seconds since 1970; the test clock takes milliseconds, so the value is multiplied by 1000
// where it is set.
constexpr int64_t kNow = 1'780'000'000;

class PairingRoutesTest : public test::KeyStoreTest {
 protected:
  PairingRoutesTest() {
    platform::SetClockForTesting(kNow * 1000);
    SetConfigAllowed(true);
  }
  ~PairingRoutesTest() override {
    SetConfigAllowed(false);
    platform::ResetClock();
  }

  static HttpResponse Make(const std::string& body) {
    HttpRequest request;
    request.method = "POST";
    request.body = body;
    return PairKeyMakeRoute(request);
  }

  static HttpResponse Pair(const std::string& code, const std::string& body, const std::string& method = "POST") {
    HttpRequest request;
    request.method = method;
    request.body = body;
    // An empty code leaves the header out altogether, which is how a test offers no code at all.
    if (!code.empty()) request.headers["x-tarv-pair"] = code;
    return PairRoute(request);
  }

  // The code of a freshly made pairing key.
  static std::string NewCode(const std::string& note) {
    std::string error;
    std::string code = CreatePairingCode(60, note, error);
    EXPECT_FALSE(code.empty()) << error;
    return code;
  }

  static JsonValue Parse(const std::string& text) {
    JsonValue value;
    std::string error;
    EXPECT_TRUE(ParseJson(text, value, error, false)) << text;
    return value;
  }

  // The marker keeps a missing member apart from one that is there but empty. For a number the
  // text is its digits, so minutes can be compared with a string.
  static std::string Member(const JsonValue& value, std::string_view name) {
    const JsonValue* member = value.Find(name);
    return member == nullptr ? "<absent>" : member->text;
  }
};

void ExpectError(const HttpResponse& response, int status, const std::string& code, const std::string& detail) {
  EXPECT_EQ(response.status, status) << response.body;
  EXPECT_EQ(response.body, R"({"error":")" + code + R"(","detail":")" + detail + "\"}") << response.body;
}

TEST_F(PairingRoutesTest, MakingAKeyReadsMinutesAndNoteAndAnswersTheAgentsCommand) {
  struct Case {
    std::string body;
    int minutes;  // 0: refused with bad.range
  };
  // An empty or unreadable body falls back to 60 minutes, while a readable one with a wrong value
  // is refused. Fractions are cut, so 1440.9 becomes 1440 and is within the bound; the text "60"
  // is not taken for a number.
  const std::vector<Case> cases = {
      {"", 60},       {R"({"minutes":1440.9,"note":"web03"})", 1440}, {"not json", 60}, {R"({"minutes":1})", 1},
      {R"({"minutes":0})", 0}, {R"({"minutes":-5})", 0}, {R"({"minutes":"60"})", 0}, {R"({"minutes":1441})", 0},
      {R"({"minutes":1e12})", 0},
  };
  for (const Case& c : cases) {
    HttpResponse response = Make(c.body);
    if (c.minutes == 0) {
      ExpectError(response, 400, "bad.range", "a pairing key lives 1 to 1440 minutes");
      continue;
    }
    ASSERT_EQ(response.status, 200) << c.body;
    JsonValue doc = Parse(response.body);
    EXPECT_EQ(Member(doc, "minutes"), std::to_string(c.minutes)) << c.body;
    const std::string code = Member(doc, "key");
    EXPECT_EQ(code.size(), 20u);
    EXPECT_EQ(Member(doc, "command").rfind("tarv --agent --pair " + code + " --push https://", 0), 0u);
  }
  // The four accepted rows, 60, 1440, 60 and 1 minutes, left a code each; the refused ones left
  // none.
  EXPECT_EQ(ListPairingCodes().size(), 4u);
}

TEST_F(PairingRoutesTest, WithoutAServerRunningTheAgentsCommandNamesTheServerOfTheSettings) {
  // The settings screen listens on a port of its own; the agent is to reach
  // the server where the settings start it, and the answer says so.
  const std::string machine = platform::MachineName();
  struct Case {
    int tls;
    int port;
    std::string push;
  } cases[] = {{1, 0, "https://" + machine + ":7788"}, {0, 7791, "http://" + machine + ":7791"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteRegDword("Tls", static_cast<uint32_t>(c.tls)));
    // Port 0 in a row means that no port is written, and the default 7788 shows. That row has to
    // come first, because the port written by the second row stays for the rest of the test.
    ASSERT_TRUE(c.port == 0 || WriteRegDword("ServerPort", static_cast<uint32_t>(c.port)));
    JsonValue doc = Parse(Make("").body);
    const std::string command = Member(doc, "command");
    // The 8 is the length of " --push " with both its spaces, so what is left of the command is
    // the address alone.
    EXPECT_EQ(command.substr(command.find(" --push ") + 8), c.push);
    const JsonValue* from = doc.Find("fromSettings");
    EXPECT_TRUE(from != nullptr && from->kind == JsonKind::Bool && from->boolean);
  }
}

TEST_F(PairingRoutesTest, TheAgentsCommandNamesTheServerThatRunsOnThisMachine) {
  // The port in the settings differs from the one the running server noted, so the command shows
  // which of the two was used.
  ASSERT_TRUE(WriteRegDword("ServerPort", 7791));
  RunningServerNote running;
  ASSERT_TRUE(running.Take("http://web01:41003"));
  JsonValue doc = Parse(Make("").body);
  const std::string command = Member(doc, "command");
  EXPECT_EQ(command.substr(command.find(" --push ") + 8), "http://web01:41003");
  const JsonValue* from = doc.Find("fromSettings");
  EXPECT_TRUE(from != nullptr && from->kind == JsonKind::Bool && !from->boolean);
}

TEST_F(PairingRoutesTest, TheListShowsNotesAndExpiriesButNeverTheCode) {
  const std::string code = NewCode("web03");
  const std::string list = PairKeysRoute();
  // The clock stands at 20:26:40 UTC and NewCode gives 60 minutes, hence 21:26:40.
  EXPECT_EQ(list, "{\n  \"writable\": true,\n  \"open\": [\n    {\"note\":\"web03\",\"expires\":\"2026-05-28T21:26:40Z\"}\n  ]\n}");
  EXPECT_EQ(list.find(code), std::string::npos);
  ASSERT_EQ(Pair(code, R"({"machine":"web03"})").status, 200);
  EXPECT_EQ(PairKeysRoute(), "{\n  \"writable\": true,\n  \"open\": []\n}");
}

TEST_F(PairingRoutesTest, ATradeStoresAnAgentKeyUnderTheCodesNoteAndBurnsTheCode) {
  const std::string code = NewCode("web03");
  HttpResponse response = Pair(code, R"({"machine":"WEB03","thumbprint":"AB12"})");
  ASSERT_EQ(response.status, 200) << response.body;
  JsonValue doc = Parse(response.body);
  // The name the key delivers under: the note in the agent's own spelling.
  EXPECT_EQ(Member(doc, "machine"), "WEB03");
  EXPECT_EQ(Member(doc, "thumbprint"), "<absent>");  // no TLS in this process
  std::string name;
  ASSERT_TRUE(FindAgentByKey(Member(doc, "key"), name));
  EXPECT_EQ(name, "WEB03");
  const std::vector<AgentKey> agents = ListAgentKeys();
  ASSERT_EQ(agents.size(), 1u);
  // The first field is the code's note, the last the spelling the agent sent; the lookup by key
  // above gave the last.
  EXPECT_EQ(agents[0], (AgentKey{"web03", Member(doc, "key"), "AB12", "WEB03"}));

  // The same code a second time: the trade used it up, and the answer is the one an unknown code
  // gets.
  ExpectError(Pair(code, R"({"machine":"WEB03"})"), 401, "badPairingKey",
              "ask the server for a new one: tarv --pair-key");
}

TEST_F(PairingRoutesTest, WrongExpiredMissingCodesAndOtherMethodsAreRefused) {
  const std::string code = NewCode("web03");
  ExpectError(Pair(code, "", "GET"), 405, "methodNotAllowed", "POST the pairing key to /api/pair");
  ExpectError(Pair("", "{}"), 401, "badPairingKey", "ask the server for a new one: tarv --pair-key");
  std::string wrong = code;
  // Replaces the first character by one it surely is not, so the code keeps its length and
  // differs.
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  ExpectError(Pair(wrong, "{}"), 401, "badPairingKey", "ask the server for a new one: tarv --pair-key");
  // One second past the 60 minutes, 3601 against 3600; the code itself is the right one.
  platform::SetClockForTesting((kNow + 3601) * 1000);
  ExpectError(Pair(code, "{}"), 401, "badPairingKey", "ask the server for a new one: tarv --pair-key");
  EXPECT_TRUE(ListAgentKeys().empty());
}

TEST_F(PairingRoutesTest, TheQueryCodeCountsOnlyWithoutTheHeader) {
  const std::string code = NewCode("web07");
  // Built by hand because Pair puts the code into the header. There is no body, so the note is
  // what names the agent.
  HttpRequest request;
  request.method = "POST";
  request.query["code"] = code;
  EXPECT_EQ(PairRoute(request).status, 200);
}

TEST_F(PairingRoutesTest, ACodeNeverTakesOverAnotherAgentsEntryOrTheServers) {
  std::string error;
  // web01 has a key already. The four trades below try to reach its entry or the server's name
  // through a body's machine, a body's address and the note of the code itself, and are refused.
  ASSERT_TRUE(UpsertAgentKey(AgentKey{"web01", "OLDKEYOLDKEYOLDKEY01", "", "web01"}, error));
  ExpectError(Pair(NewCode("web03"), R"({"machine":"web01"})"), 403, "pairing.otherAgent",
              "this pairing key was made for another agent");
  ExpectError(Pair(NewCode(""), R"({"address":"web01"})"), 403, "pairing.otherAgent",
              "this pairing key was made for another agent");
  ExpectError(Pair(NewCode(""), R"({"machine":"server"})"), 403, "pairing.otherAgent",
              "this pairing key was made for another agent");
  ExpectError(Pair(NewCode("server"), "{}"), 403, "pairing.otherAgent",
              "this pairing key was made for another agent");
  std::string name;
  EXPECT_TRUE(FindAgentByKey("OLDKEYOLDKEYOLDKEY01", name));

  // A code made for web01 pairs it again: the old key stops working.
  ASSERT_EQ(Pair(NewCode("web01"), R"({"machine":"web01"})").status, 200);
  EXPECT_FALSE(FindAgentByKey("OLDKEYOLDKEYOLDKEY01", name));
  EXPECT_EQ(ListAgentKeys().size(), 1u);
  // Without a note, a new name makes a new entry.
  ASSERT_EQ(Pair(NewCode(""), R"({"machine":"web09"})").status, 200);
  EXPECT_EQ(ListAgentKeys().size(), 2u);
}

TEST_F(PairingRoutesTest, ACodesNoteIsTheMachineAndABodysNameOnlyOneNoAgentGoesBy) {
  std::string error;
  // The entry's address and machine name differ, so a row that sends web01 can match through the
  // machine name alone.
  ASSERT_TRUE(UpsertAgentKey(AgentKey{"10.0.0.1:7788", "OLDKEYOLDKEYOLDKEY01", "", "web01"}, error));
  {
    // A pulled agent, by its address and by the machine it reported.
    std::lock_guard<std::mutex> hold(ClusterLock());
    // Locked for this block only: one thread cannot take a std::mutex twice, so it is released
    // before the routes run.
    Cluster().options.pulls = {AgentSpec{"web02:7788", "KEY", ""}};
    FindAgentStatus("web02:7788", "").machine = "web02";
  }
  struct Case {
    std::string note;
    std::string body;
    int status;
    std::string machine;  // the name the key delivers for
  };
  // The first seven rows name a known agent by machine or address, in any case of letters, and are
  // refused with or without a note; a free address does not help a taken machine. After them the
  // note wins over a body's m1, WEB16 changes just the spelling of its note, and without a note
  // the machine comes before the address.
  const std::vector<Case> cases = {
      {"web06", R"({"machine":"web01"})", 403, ""},
      {"web06", R"({"machine":"WEB02"})", 403, ""},
      {"web06", R"({"address":"web02:7788"})", 403, ""},
      {"", R"({"machine":"web01"})", 403, ""},
      {"", R"({"machine":"web02"})", 403, ""},
      {"", R"({"address":"WEB02:7788"})", 403, ""},
      {"", R"({"address":"web07:7788","machine":"web01"})", 403, ""},
      {"web06", R"({"machine":"m1"})", 200, "web06"},
      {"web16", R"({"machine":"WEB16"})", 200, "WEB16"},
      {"web17", "", 200, "web17"},
      {"", R"({"machine":"web18"})", 200, "web18"},
      {"", R"({"address":"web19:7788","machine":"web09"})", 200, "web09"},
  };
  for (const Case& c : cases) {
    const HttpResponse response = Pair(NewCode(c.note), c.body);
    EXPECT_EQ(response.status, c.status) << c.note << " " << c.body;
    if (response.status != 200) continue;
    std::string name;
    EXPECT_TRUE(FindAgentByKey(Member(Parse(response.body), "key"), name));
    EXPECT_EQ(name, c.machine) << c.note << " " << c.body;
  }
  {
    // Other tests in this process would otherwise still meet web02 as a known agent.
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster() = ClusterState();
  }
}

// Letter case and closing dots and spaces do not count in the comparison, as Windows drops such
// endings from folder names: "web01. ." comes down to web01.
TEST_F(PairingRoutesTest, NamesAreComparedAsTheFoldersTheyBecome) {
  // Machines the server knows, each in another way: a paired agent, an agent
  // that pushed with the server's key, summaries in the store from an
  // earlier run, a pulled agent, and the server itself.
  std::string error;
  ASSERT_TRUE(UpsertAgentKey(AgentKey{"web01", "OLDKEYOLDKEYOLDKEY01", "", "web01"}, error));
  // The folder is enough to make store1 a known machine; it has neither an agent key nor a status
  // here.
  std::filesystem::create_directories(ClusterFolder() + "/store1/shop");
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster().options.pulls = {AgentSpec{"10.0.0.2:7788", "KEY", ""}};
    FindAgentStatus("10.0.0.2:7788", "").machine = "web02";
    FindAgentStatus("", "box7").mode = "push";
  }
  const std::string self = platform::MachineName();
  struct Case {
    std::string note;
    std::string machine;
    int status;
  };
  // The three web06 rows make a code each, and the two refused ones stay open, so codes with the
  // same note can exist side by side.
  const std::vector<Case> cases = {
      {"", "WEB01", 403},  {"", "web01.", 403},  {"", "web01 ", 403},  {"", "web01. .", 403},
      {"", "BOX7", 403},   {"", "box7.", 403},   {"", "box7", 403},    {"", "Store1", 403},
      {"", "store1.", 403}, {"", "Web02 ", 403}, {"", self + ".", 403}, {"", "Server.", 403},
      {"web06", "box7.", 403}, {"web06", "STORE1", 403},
      // The note names the agent: its own name may be any other, this host's too.
      {"web06", self, 200}, {"web07", "web07.", 200}, {"", "box8", 200},
  };
  for (const Case& c : cases) {
    const std::string code = NewCode(c.note);
    const HttpResponse response = Pair(code, R"({"machine":")" + c.machine + R"("})");
    EXPECT_EQ(response.status, c.status) << c.note << " " << c.machine << " " << response.body;
    // A refused trade leaves the code open for the agent it was made for.
    std::string note;
    // One comparison covers both outcomes: a code can still be found exactly when its trade was
    // refused.
    EXPECT_EQ(FindPairingCode(code, note), c.status != 200) << c.note << " " << c.machine;
  }
  std::string name;
  EXPECT_TRUE(FindAgentByKey("OLDKEYOLDKEYOLDKEY01", name));
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster() = ClusterState();
  }
}

TEST_F(PairingRoutesTest, ARefusedTradeLeavesTheCodeForTheAgentItWasMadeFor) {
  std::string error;
  ASSERT_TRUE(UpsertAgentKey(AgentKey{"web01", "OLDKEYOLDKEYOLDKEY01", "", "web01"}, error));
  const std::string code = NewCode("web03");
  ExpectError(Pair(code, R"({"machine":"web01"})"), 403, "pairing.otherAgent",
              "this pairing key was made for another agent");
  // The same code after the refusal. The name vm belongs to no known agent, so it does not stand
  // in the way.
  const HttpResponse response = Pair(code, R"({"machine":"vm"})");
  ASSERT_EQ(response.status, 200) << response.body;
  // The answer names the machine the key delivers for: the note.
  EXPECT_EQ(Member(Parse(response.body), "machine"), "web03");
}

TEST_F(PairingRoutesTest, AnAddressWithMoreThanHostAndPortIsNeverStored) {
  // Each address is tried twice, as the note of a new key and as the address in a trade. A path, a
  // query, a fragment, a user name or a port above 65535 gives 400, not the 403 of a name that is
  // taken.
  for (const std::string address : {"10.0.0.9:7788/internal/admin?x=", "http://10.0.0.9:7788/a", "web01#x",
                                    "web01?x", "user@web01", "web01:99999"}) {
    const std::string note = R"({"note":")" + address + R"("})";
    EXPECT_EQ(Make(note).status, 400) << address;
    EXPECT_EQ(Pair(NewCode(""), R"({"address":")" + address + R"("})").status, 400) << address;
  }
  // No code made with such a note, no entry made with such an address; the
  // codes offered with them stay open.
  for (const PairingCode& open : ListPairingCodes()) EXPECT_EQ(open.note, "");
  // One code per address from NewCode, six in all; had Make accepted a note, there would be more.
  EXPECT_EQ(ListPairingCodes().size(), 6u);
  EXPECT_TRUE(ListAgentKeys().empty());
}

}  // namespace
}  // namespace tarv::net
