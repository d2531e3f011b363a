/*
 * Checks the table of settings and the path of a value through it: found by name, checked by the
 * rules of its kind, stored, and read back in the form shown to users. Plain values go to the
 * settings file, while keys and the webhook go to the key store and read back as "set" or with the
 * path hidden. The agent list uses both places, addresses in one and keys in the other, so many
 * tests check the two together. Older data with secrets in the settings file must still work and
 * move over without loss. Damaged or oversized files refuse changes and keep their bytes.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/key_store.h"
#include "config/keys.h"
#include "config/registry.h"
#include "tests/config/key_store_fixture.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using SettingsTest = test::KeyStoreTest;

// The name must exist in the table, because the result is dereferenced even after a failed check.
// The reference points into the table itself, so tests can compare addresses.
const SettingDef& Row(const char* name) {
  const SettingDef* def = FindSetting(name);
  EXPECT_NE(def, nullptr) << name;
  return *def;
}

// Gives back the error code, empty on success. Each call also checks that the returned flag and
// the code agree, so the tests below need to look at the code alone.
std::string Set(const char* name, const std::string& value) {
  std::string error;
  bool stored = SetSetting(Row(name), value, error);
  EXPECT_EQ(stored, error.empty()) << name;
  return error;
}

TEST(SettingsTable, RowsKeepTheirOrderKindsAndDefaults) {
  std::vector<std::string> names;
  for (const SettingDef& def : SettingsTable()) names.push_back(def.name);
  // The list is compared whole, so adding, removing or moving a row fails here until the list is
  // changed too.
  EXPECT_EQ(names, (std::vector<std::string>{"page-port",
                                             "server-port",
                                             "tls",
                                             "mask",
                                             "remote-config",
                                             "key",
                                             "agent.paths",
                                             "agent.read-iis",
                                             "agent.interval",
                                             "agent.keep-days",
                                             "agent.cpu",
                                             "agent.server-url",
                                             "agent.server-key",
                                             "agent.forward",
                                             "agent.forward-what",
                                             "agent.forward-format",
                                             "agent.ssh-key",
                                             "agent.ssh-known-hosts",
                                             "server.agents",
                                             "server.interval",
                                             "server.keep-days",
                                             "server.machine-mib",
                                             "alerts.event-log",
                                             "alerts.webhook",
                                             "alerts.syslog"}));
  for (const SettingDef& def : SettingsTable()) {
    // These two rows take effect without a service restart; a new row is expected to need one
    // unless it is named here.
    bool noRestart = std::string(def.name) == "mask" || std::string(def.name) == "remote-config";
    EXPECT_EQ(def.restartService, !noRestart) << def.name;
  }
  EXPECT_EQ(Row("agent.cpu").low, 0);
  EXPECT_EQ(Row("agent.cpu").high, 100);
  EXPECT_STREQ(Row("agent.forward-format").choices, "raw,cef");
  EXPECT_STREQ(Row("server.agents").registryValue, "Agents");
  EXPECT_STREQ(SettingKindWord(Row("alerts.syslog").kind), "hostPort");
  EXPECT_STREQ(SettingScopeWord(Row("alerts.syslog").scope), "alerts");
}

TEST(SettingsTable, NamesAreFoundWholeWithLettersFolded) {
  // Compares pointers: the folded name must lead to the same row, not to an equal copy.
  EXPECT_EQ(FindSetting("Agent.Interval"), &Row("agent.interval"));
  EXPECT_EQ(FindSetting("TLS"), &Row("tls"));
  // Names are not trimmed, and neither the last part nor a prefix of a name is enough.
  for (const char* name : {"agent.interval ", " tls", "interval", "", "agent."}) {
    EXPECT_EQ(FindSetting(name), nullptr) << "[" << name << "]";
  }
}

TEST(SettingsText, HelpersTakeExactlyTheirWords) {
  // The vertical tab and form feed count as blanks too, while the blank inside the text stays.
  EXPECT_EQ(TrimSpaces(" \t\v\f\r\nvalue x \r\n"), "value x");
  EXPECT_EQ(TrimSpaces(" \t "), "");
  // Each line is trimmed, which also removes the "\r" of Windows line ends, and lines left empty
  // are dropped.
  EXPECT_EQ(SplitLines(" /a \r\n\r\n\n  /b\t"), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(SplitLines("\n \n").empty());

  // English and Dutch words are taken in either letter case. " on" is refused because ParseSwitch
  // does not trim; the blanks have to be gone before it is called.
  const struct {
    const char* text;
    bool recognised;
    bool on;
  } switches[] = {{"on", true, true},        {"1", true, true},     {"TRUE", true, true},
                  {"Yes", true, true},       {"aan", true, true},   {"JA", true, true},
                  {"off", true, false},      {"0", true, false},    {"false", true, false},
                  {"no", true, false},       {"Uit", true, false},  {"nee", true, false},
                  {"enabled", false, false}, {" on", false, false}, {"", false, false}};
  for (const auto& c : switches) {
    // Starts as the opposite of the expected value, so a call that reports success without setting
    // it is caught.
    bool on = !c.on;
    EXPECT_EQ(ParseSwitch(c.text, on), c.recognised) << c.text;
    if (c.recognised) {
      EXPECT_EQ(on, c.on) << c.text;
    }
  }

  uint32_t n = 0;
  // At most nine digits are taken, leading zeros included. The largest result, 999999999, fits in
  // 32 bits, so no accepted text can overflow.
  EXPECT_TRUE(ParseDigits("000000300", n));
  EXPECT_EQ(n, 300u);
  EXPECT_TRUE(ParseDigits("999999999", n));
  EXPECT_EQ(n, 999999999u);
  for (const char* bad : {"", "1234567890", "-5", "1e3", " 5", "5 ", "+5"})
    EXPECT_FALSE(ParseDigits(bad, n)) << bad;

  // The two columns are the answers without and with a required port. A port has to lie within 1
  // to 65535, and ten digits are refused even where the number itself would fit. IPv6 needs
  // brackets to carry a port, so "::1" passes as a bare host alone. A leading dash is refused,
  // since a command line would take such a host for an option.
  const struct {
    const char* text;
    bool optionalPort;
    bool requiredPort;
  } hosts[] = {{"web01:7788", true, true},    {"10.0.0.5:514", true, true},
               {"[::1]:7788", true, true},    {"web01", true, false},
               {":7788", false, false},       {"web01:0", false, false},
               {"web01:65536", false, false}, {"web01:0000007788", false, false},
               {"web01:", false, false},      {"http://web01:80", false, false},
               {"web 01:80", false, false},   {"", false, false},
               {"web01:65535", true, true},   {"[::1]", true, false},
               {"::1", true, false},          {"[::1]:99999", false, false},
               {"-oProxy", false, false}};
  for (const auto& c : hosts) {
    EXPECT_EQ(IsHostPort(c.text, false), c.optionalPort) << c.text;
    EXPECT_EQ(IsHostPort(c.text, true), c.requiredPort) << c.text;
  }
}

TEST_F(SettingsTest, EveryKindIsCheckedByItsRules) {
  test::TempDir dir;
  test::WriteFile(dir.File("logs/x.log"), "x");
  // A folder with "=" in its name: splitting this path at the sign, as for "name=path", would cut
  // it in two and check the wrong folder.
  test::WriteFile(dir.File("odd=name/logs/x.log"), "x");
  std::string folder = dir.File("logs");
  std::string file = dir.File("logs/x.log");
  // Limits are tested on both sides: interval 4 and 5, 86400 and 86401, a key of 11 and 12
  // characters, a query of 2000 and 2001. An empty code means the value is accepted, and a value
  // of blanks is accepted for any kind of number because it stands for clearing the setting.
  const struct {
    // Rows that hold several lines fail if one line does: an existing folder followed by a missing
    // one gives "bad.pathMissing".
    const char* setting;
    // Control characters are refused beyond plain ASCII: C2 9B is the UTF-8 form of a control
    // code, E2 80 AE and E2 81 A6 change the writing direction, while é and the no-break space
    // pass. Some literals are split in two because a hexadecimal escape takes in every hex digit
    // after it; "\x9B" followed directly by "2J" would be read as a different escape.
    std::string value;
    // The code also shows what is looked at first. " 12345678901 " is trimmed before it is
    // measured, so it is too short and not a key with blanks. "web01:7788 set" fails on its key
    // because no key is kept for that agent yet.
    const char* code;
  } cases[] = {
      {"page-port", "  \t ", ""},
      {"page-port", "65535", ""},
      {"page-port", "0", "bad.port"},
      {"page-port", "65536", "bad.port"},
      {"page-port", "0007668", ""},
      {"page-port", "80a", "bad.port"},
      {"agent.interval", "4", "bad.range"},
      {"agent.interval", "5", ""},
      {"agent.interval", "86400", ""},
      {"agent.interval", "86401", "bad.range"},
      {"agent.interval", "-5", "bad.number"},
      {"agent.interval", "1e3", "bad.number"},
      {"agent.interval", "000000000060", "bad.number"},
      {"agent.cpu", "0", ""},
      {"agent.keep-days", "3651", "bad.range"},
      {"tls", "On", ""},
      {"tls", "JA", ""},
      {"tls", "uit", ""},
      {"tls", "enabled", "bad.switch"},
      {"alerts.webhook", "http://a.b", "bad.url"},
      {"alerts.webhook", "https://a.bc", ""},
      {"alerts.webhook", "HTTPS://hooks.example", ""},
      {"alerts.webhook", "https://hooks.example/a b", "bad.url"},
      {"alerts.webhook", "ftp://hooks.example", "bad.url"},
      // User info is of no use to the client and would be readable by all.
      {"agent.server-url", "https://u:pw@web01.example:7788", "bad.urlUser"},
      {"agent.server-url", "https://web01.example:7788", ""},
      {"alerts.webhook", "https://tarv@hooks.example/in", "bad.urlUser"},
      {"alerts.webhook", "https://hooks.example/in/a@b?c=@", ""},
      {"agent.forward", "udp://u:pw@siem:514", "bad.forward"},
      {"key", "12345678901", "bad.keyShort"},
      {"key", "123456789012", ""},
      {"key", "123456 789012", "bad.keySpace"},
      {"key", " 12345678901 ", "bad.keyShort"},
      {"agent.paths", "=" + folder, "bad.pathName"},
      {"agent.paths", "site=", "bad.path"},
      {"agent.paths", "ssh://web3:22x/logs", "bad.sshPath"},
      {"agent.paths", "edge=sftp://u@[::1]:2222/logs", ""},
      {"agent.paths", "site=" + folder, ""},
      {"agent.paths", dir.File("odd=name/logs"), ""},
      {"agent.paths", file, "bad.pathMissing"},
      {"agent.paths", folder + "\n" + dir.File("missing"), "bad.pathMissing"},
      {"agent.paths", "ssh://deploy@web03/var/log/nginx", ""},
      {"server.agents", "web01:7788 ABCDEFGHJKLM", ""},
      {"server.agents", "web01:7788\tABCDEFGHJKLM", "bad.agent"},
      {"server.agents", "web01 ABCDEFGHJKLM", ""},  // the agent's port 7788
      {"server.agents", "web01:7788/x ABCDEFGHJKLM", "bad.agentAddress"},
      {"server.agents", "web01:7788 ABCDEFGHJKL", "bad.agentKey"},
      {"server.agents", "web01:7788=ABCDEFGHJKLM", "bad.agent"},
      {"server.agents", "web01:7788 set", "bad.agentKey"},
      {"alerts.syslog", "siem", ""},
      {"alerts.syslog", "siem:514", ""},
      {"alerts.syslog", "siem:99999", "bad.hostPort"},
      {"agent.forward", "udp://siem:514", ""},
      {"agent.forward", "udp://siem", "bad.forward"},
      {"agent.forward", "UDP://siem:514", "bad.forward"},
      {"agent.forward", "tcp://", "bad.forward"},
      {"agent.forward-format", "CEF", ""},
      {"agent.forward-format", "json", "bad.choice"},
      {"agent.forward-what", std::string(2000, 'q'), ""},
      {"agent.forward-what", std::string(2001, 'q'), "bad.long"},
      {"agent.forward-what", "status:(((", "bad.query"},
      {"agent.forward-what", "status:5xx path:/api -ip:10.0.0.0/8", ""},
      {"agent.forward-what", "status:5\x1B]0;owned\x07", "bad.control"},
      {"agent.forward-what", "a\tb", "bad.control"},
      {"agent.forward-what", "a\nkey  forged", "bad.control"},
      {"alerts.webhook", "https://hooks.example/a\x1B[2J", "bad.control"},
      {"key", "ABCDEFGHJKLM\x08\x08", "bad.control"},
      {"agent.forward-what", "status:5\x7F", "bad.control"},
      {"agent.forward-what", "status:5\xC2\x9B" "2J", "bad.control"},
      {"agent.forward-what", "status:5 \xE2\x80\xAE" "evil", "bad.control"},
      {"agent.forward-what", "caf\xC3\xA9 \xC2\xA0", ""},
      {"server.agents", "web01:7788 ABCDEFGHJKLM\xE2\x81\xA6", "bad.control"},
      {"agent.paths", folder + "\r\n" + folder, ""},
      {"agent.paths", "site\x1B=" + folder, "bad.control"},
      {"server.agents", "web01:7788 ABCDEFGHJKLM\x01", "bad.control"},
      {"agent.ssh-key", dir.File("missing"), "bad.fileMissing"},
      {"agent.ssh-key", folder, "bad.notAFile"},
      {"agent.ssh-key", file, ""},
  };
  // The value is cut to 60 characters in the message, which matters for the rows with 2000.
  for (const auto& c : cases) {
    EXPECT_EQ(ValidateSetting(Row(c.setting), c.value), c.code)
        << c.setting << " = " << c.value.substr(0, 60);
  }
}

TEST_F(SettingsTest, NothingStoredReadsTheDefaults) {
  // Reading gives the default while IsSettingSet stays false, so a caller can tell a default from
  // the same value stored on purpose.
  const struct {
    const char* name;
    const char* value;
  } defaults[] = {{"page-port", "7668"},
                  {"server-port", "7788"},
                  {"tls", "on"},
                  {"mask", "off"},
                  {"remote-config", "off"},
                  {"agent.read-iis", "on"},
                  {"alerts.event-log", "on"},
                  {"agent.keep-days", "7"},
                  {"agent.cpu", "10"},
                  {"agent.paths", ""},
                  {"key", ""},
                  {"server.agents", ""},
                  {"alerts.webhook", ""}};
  for (const auto& d : defaults) {
    EXPECT_EQ(GetSettingValue(Row(d.name)), d.value) << d.name;
    EXPECT_FALSE(IsSettingSet(Row(d.name))) << d.name;
  }
}

TEST_F(SettingsTest, StoredValuesOfTheWrongTypeOrRangeReadAsTheDefault) {
  // 0 and 70000 both fit the stored type but are no ports, so the default shows. The string that
  // follows has the wrong type and ends the same way.
  ASSERT_TRUE(WriteRegDword("PagePort", 0));
  EXPECT_EQ(GetSettingValue(Row("page-port")), "7668");
  ASSERT_TRUE(WriteRegDword("PagePort", 70000));
  EXPECT_EQ(GetSettingValue(Row("page-port")), "7668");
  ASSERT_TRUE(WriteRegString("PagePort", "8443"));
  EXPECT_EQ(GetSettingValue(Row("page-port")), "7668");
  // "Set" means that a value is present, not that it can be used: the default is shown although
  // this is true.
  EXPECT_TRUE(IsSettingSet(Row("page-port")));
  // Reading does not apply the range of 5 to 86400 that writing does. The number is shown
  // unsigned, where ReadRegDword would give -1.
  ASSERT_TRUE(WriteRegDword("AgentInterval", 4294967295u));
  EXPECT_EQ(GetSettingValue(Row("agent.interval")), "4294967295");
  // Written by hand because WriteRegMultiString would drop the empty entry. The gap ends the list,
  // so "/third" is not shown.
  test::WriteFile(SettingsKeyFile(),
                  R"({"AgentPaths": {"type": "REG_MULTI_SZ", "data": ["/first", "", "/third"]}})");
  EXPECT_EQ(GetSettingValue(Row("agent.paths")), "/first");
  ASSERT_TRUE(WriteRegString("AgentPaths", "/one"));
  EXPECT_EQ(GetSettingValue(Row("agent.paths")), "/one");
}

TEST_F(SettingsTest, WritesStoreTheKindsFormAndRefusalsWriteNothing) {
  // The blanks around the number are trimmed and it is stored as a number, not as text.
  EXPECT_EQ(Set("agent.interval", "  300 "), "");
  EXPECT_EQ(ReadRegDword("AgentInterval", 0), 300);
  EXPECT_EQ(Set("agent.interval", "4"), "bad.range");
  EXPECT_EQ(ReadRegDword("AgentInterval", 0), 300);
  EXPECT_EQ(Set("tls", "Nee"), "");
  // The fallback 7 tells a stored 0 apart from a missing value.
  EXPECT_EQ(ReadRegDword("Tls", 7), 0);
  EXPECT_EQ(GetSettingValue(Row("tls")), "off");
  EXPECT_EQ(Set("agent.forward-format", "CEF"), "");
  // The choice is matched without regard to case but kept as it was typed.
  EXPECT_EQ(GetSettingValue(Row("agent.forward-format")), "CEF");
  // The part before the filler has 22 characters, so the URL is 300 long and has to come back
  // uncut.
  std::string url = "https://hooks.example/" + std::string(278, 'p');
  EXPECT_EQ(Set("alerts.webhook", url), "");
  EXPECT_EQ(StoredWebhook(), url);

  test::TempDir dir;
  test::WriteFile(dir.File("a/x"), "");
  test::WriteFile(dir.File("b/x"), "");
  // The middle line holds nothing but blanks and disappears; the other two are trimmed. They are
  // stored as two entries and shown joined by a newline.
  EXPECT_EQ(Set("agent.paths", "  " + dir.File("a") + " \n \r\n\t" + dir.File("b") + "  "), "");
  EXPECT_EQ(ReadRegMultiString("AgentPaths"), (std::vector<std::string>{dir.File("a"), dir.File("b")}));
  EXPECT_EQ(GetSettingValue(Row("agent.paths")), dir.File("a") + "\n" + dir.File("b"));

  // Blanks only: back to the default; removing what is not there succeeds.
  EXPECT_EQ(Set("agent.interval", " \t "), "");
  EXPECT_FALSE(RegValueExists("AgentInterval"));
  EXPECT_EQ(GetSettingValue(Row("agent.interval")), "60");
  EXPECT_EQ(Set("agent.interval", ""), "");
}

TEST_F(SettingsTest, TheWebhookLivesInTheKeyStoreAndShowsItsPathHidden) {
  // Scheme, host and port stay visible, and whatever follows becomes "/...", since a token may sit
  // in the path, the query or the fragment. A lone "/" has nothing to hide and is shown as it is.
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://hooks.example/in/x", "https://hooks.example/..."},
      {"https://hooks.example/in/x?token=T0KEN", "https://hooks.example/..."},
      {"https://hooks.example:8443/in", "https://hooks.example:8443/..."},
      {"https://hooks.example?sig=S1#part", "https://hooks.example/..."},
      {"https://hooks.example/a@b?c", "https://hooks.example/..."},
      {"https://hooks.example/", "https://hooks.example/"},
      {"https://hooks.example/#frag?x", "https://hooks.example/..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Set("alerts.webhook", c.url), "") << c.url;
    EXPECT_EQ(GetSettingValue(Row("alerts.webhook")), c.shown) << c.url;
    EXPECT_EQ(StoredWebhook(), c.url);
    EXPECT_FALSE(RegValueExists("AlertWebhook"));
    // The listing's form sent back keeps the URL.
    EXPECT_EQ(Set("alerts.webhook", c.shown), "") << c.url;
    EXPECT_EQ(StoredWebhook(), c.url);
  }
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.webhook, "https://hooks.example/#frag?x");
  // Cleared first, so that the registry value set below is the one that gets read.
  EXPECT_EQ(Set("alerts.webhook", ""), "");
  EXPECT_FALSE(IsSettingSet(Row("alerts.webhook")));

  // One kept in the settings key by an earlier version still counts, until it moves.
  ASSERT_TRUE(WriteRegString("AlertWebhook", "https://old.example/h?token=OLD"));
  EXPECT_EQ(GetSettingValue(Row("alerts.webhook")), "https://old.example/...");
  // Sending the hidden form back is also what moves the old value: the full URL goes into the key
  // store and the registry copy is removed.
  EXPECT_EQ(Set("alerts.webhook", "https://old.example/..."), "");
  EXPECT_EQ(StoredWebhook(), "https://old.example/h?token=OLD");
  EXPECT_FALSE(RegValueExists("AlertWebhook"));
}

TEST_F(SettingsTest, SecretsLiveInTheKeyStoreAndNeverReadBack) {
  EXPECT_EQ(Set("key", "  AAAABBBBCCCCDDDD  "), "");
  EXPECT_EQ(Set("agent.server-key", "SERVERKEY-123456"), "");
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.token, "AAAABBBBCCCCDDDD");
  EXPECT_EQ(store.serverKey, "SERVERKEY-123456");
  EXPECT_FALSE(RegValueExists("Token"));
  // The listing says that a key exists and does not give its text.
  EXPECT_EQ(GetSettingValue(Row("key")), "set");
  EXPECT_TRUE(IsSettingSet(Row("key")));
  // The refused key must leave the stored one as it was, which the reload below confirms.
  EXPECT_EQ(Set("key", "short"), "bad.keyShort");
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.token, "AAAABBBBCCCCDDDD");

  // An old registry copy counts as set until the key is cleared, and goes with it.
  ASSERT_TRUE(WriteRegString("AgentServerKey", "OLD-REGISTRY-KEY"));
  EXPECT_EQ(Set("key", ""), "");
  // Clearing has to reach both places. If the registry copy stayed, GetServerKey would fall back
  // to it and the cleared key would be in use again.
  EXPECT_EQ(Set("agent.server-key", ""), "");
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.token, "");
  EXPECT_EQ(store.serverKey, "");
  EXPECT_FALSE(RegValueExists("AgentServerKey"));
  EXPECT_EQ(GetSettingValue(Row("agent.server-key")), "");
}

TEST_F(SettingsTest, AgentKeysGoToTheKeyStoreAndTheSettingKeepsAddresses) {
  // Any number of blanks may stand between the address and the key, as the second line shows.
  ASSERT_EQ(Set("server.agents", "web01:7788 KEY-OF-WEB01-XX\nweb02:7788   KEY-OF-WEB02-XX"), "");
  // The settings file gets the addresses without their keys. The listing then adds "set" where the
  // key store holds a key for that address.
  EXPECT_EQ(ReadRegMultiString("Agents"), (std::vector<std::string>{"web01:7788", "web02:7788"}));
  EXPECT_EQ(GetSettingValue(Row("server.agents")), "web01:7788 set\nweb02:7788 set");
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  ASSERT_EQ(store.agents.size(), 2u);
  EXPECT_EQ(store.agents[1].key, "KEY-OF-WEB02-XX");

  // The listing sent back keeps the kept keys; a new key replaces one, and the
  // thumbprint learned for that agent stays.
  store.agents[0].thumbprint = std::string(40, 'A');
  std::string error;
  // Saved directly, to stand for a thumbprint learned while connecting.
  ASSERT_TRUE(SaveKeyStore(store, error)) << error;
  // "set" means "keep the key you have", and there is none for web03, so the value is refused.
  ASSERT_EQ(Set("server.agents", "web01:7788 set\nweb02:7788 NEW-KEY-WEB02-X\nweb03:7788 set"),
            "bad.agentKey");
  ASSERT_EQ(Set("server.agents", "web01:7788 set\nweb02:7788 NEW-KEY-WEB02-X"), "");
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.agents[0].key, "KEY-OF-WEB01-XX");
  EXPECT_EQ(store.agents[0].thumbprint, std::string(40, 'A'));
  EXPECT_EQ(store.agents[1].key, "NEW-KEY-WEB02-X");
}

TEST_F(SettingsTest, PairedAgentsAreListedAndAnAgentWithoutALineLosesItsKey) {
  std::string error;
  ASSERT_EQ(Set("server.agents", "web01:7788 KEY-OF-WEB01-XX"), "");
  // These go into the key store alone, without a line in the settings file. The listing below
  // shows the written line first and then the stored agents that have none, leaving out the
  // "server" entry.
  for (const AgentKey& paired : {AgentKey{"web05", "KEY-OF-WEB05-XX", "", "web05"},
                                 AgentKey{"web06", "KEY-OF-WEB06-XX", "", "web06"},
                                 AgentKey{"server", "KEY-OF-MY-SERVER", "", ""}}) {
    ASSERT_TRUE(UpsertAgentKey(paired, error)) << error;
  }
  EXPECT_EQ(GetSettingValue(Row("server.agents")), "web01:7788 set\nweb05 set\nweb06 set");

  struct Step {
    // Serves as the input and as the listing expected afterwards.
    std::string value;
    std::vector<std::string> keptAgents;  // the agents whose keys are still accepted
  };
  // Each step starts from what the one before left. The second drops web05, the third drops web01,
  // and the empty value drops the last agent; a key must stop being accepted as soon as its line
  // is gone.
  const Step steps[] = {
      {"web01:7788 set\nweb05 set\nweb06 set", {"web01:7788", "web05", "web06"}},
      {"web01:7788 set\nweb06 set", {"web01:7788", "web06"}},
      {"web06 set", {"web06"}},
      {"", {}},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(Set("server.agents", step.value), "") << step.value;
    std::vector<std::string> kept;
    // Looks for the keys themselves, as an agent taken off the listing whose key still matched
    // would keep its access.
    for (const char* key : {"KEY-OF-WEB01-XX", "KEY-OF-WEB05-XX", "KEY-OF-WEB06-XX"}) {
      std::string name;
      if (FindAgentByKey(key, name)) kept.push_back(name);
    }
    EXPECT_EQ(kept, step.keptAgents) << step.value;
    EXPECT_EQ(GetSettingValue(Row("server.agents")), step.value);
  }
  // The agent's own entry for its server is no agent line.
  KeyStore store;
  // Emptying the agent list must not remove the key this machine uses for its own server.
  ASSERT_TRUE(LoadKeyStore(store));
  ASSERT_EQ(store.agents.size(), 1u);
  EXPECT_EQ(store.agents[0].address, "server");
  EXPECT_FALSE(RegValueExists("Agents"));
}

TEST_F(SettingsTest, OldAgentLinesMoveIntoTheKeyStoreOnFirstRead) {
  ASSERT_TRUE(WriteRegMultiString("Agents", {"web01:7788 OLD-KEY-OF-WEB01", "web02:7788"}));
  // This read has a side effect: it moves the key of web01 into the store and cuts the old line
  // down to its address. web02 had no key, so it is listed without "set" and gets no entry in the
  // store.
  EXPECT_EQ(GetSettingValue(Row("server.agents")), "web01:7788 set\nweb02:7788");
  EXPECT_EQ(ReadRegMultiString("Agents"), (std::vector<std::string>{"web01:7788", "web02:7788"}));
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  ASSERT_EQ(store.agents.size(), 1u);
  EXPECT_EQ(store.agents[0].key, "OLD-KEY-OF-WEB01");
}

TEST_F(SettingsTest, AKeptKeyThatOnlyAnOldLineHoldsIsNeverLost) {
  // keys.json cannot be read, so the old line keeps its key in the settings.
  test::WriteFile(KeysPath(), "not json");
  ASSERT_TRUE(WriteRegMultiString("Agents", {"web01:7788 OLD-KEY-OF-WEB01"}));
  // The move fails here, but the old line still holds a key, so the listing rightly says "set".
  EXPECT_EQ(GetSettingValue(Row("server.agents")), "web01:7788 set");
  // Had the line been cut to its address before the key was saved, the one copy of the key would
  // be gone. The registry line is therefore checked to be complete.
  EXPECT_EQ(Set("server.agents", "web01:7788 set"), "keysUnreadable");
  EXPECT_EQ(ReadRegMultiString("Agents"), (std::vector<std::string>{"web01:7788 OLD-KEY-OF-WEB01"}));

  // Once the store can be written, the line sent back moves the key into it.
  std::filesystem::remove(KeysPath());
  // "set" can now be met from the old line, since the store itself holds no key for web01 yet.
  EXPECT_EQ(Set("server.agents", "web01:7788 set"), "");
  EXPECT_EQ(ReadRegMultiString("Agents"), (std::vector<std::string>{"web01:7788"}));
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  ASSERT_EQ(store.agents.size(), 1u);
  EXPECT_EQ(store.agents[0].key, "OLD-KEY-OF-WEB01");
}

TEST_F(SettingsTest, ADamagedStoreRefusesChangesAndKeepsItsBytes) {
  ASSERT_EQ(Set("agent.interval", "300"), "");
  // The start of the text still looks like a valid entry, but nothing is salvaged from a file that
  // fails to parse: the read below gives the default 60, not 300.
  std::string damaged = "{\"AgentInterval\": {\"type\": \"REG_DWORD\", \"data\": 300}, broken";
  test::WriteFile(SettingsKeyFile(), damaged);
  EXPECT_EQ(GetSettingValue(Row("agent.interval")), "60");
  EXPECT_EQ(Set("agent.interval", "400"), "settingsUnreadable");
  // Clearing is refused like any other change, because it too would rewrite the file.
  EXPECT_EQ(Set("agent.interval", ""), "settingsUnreadable");
  EXPECT_EQ(test::ReadFile(SettingsKeyFile()), damaged);

  test::WriteFile(KeysPath(), "not json");
  EXPECT_EQ(GetSettingValue(Row("key")), "");
  EXPECT_EQ(Set("key", "A-NEW-KEY-123456"), "keysUnreadable");
  // Both files are damaged at this point and the code names the key store, so the keys are dealt
  // with before the addresses.
  EXPECT_EQ(Set("server.agents", "web01:7788 KEY-OF-WEB01-XX"), "keysUnreadable");
  EXPECT_EQ(test::ReadFile(KeysPath()), "not json");
}

TEST_F(SettingsTest, AnOversizedStoreIsTakenForDamagedNotLoaded) {
  // The padding alone is as long as the limit, so the JSON around it pushes the file over.
  const std::string padding(kMostSettingsFileBytes, 'x');
  // This is valid JSON with a usable value in it, so size is the one reason left for refusing it.
  const std::string settings =
      "{\"AgentInterval\": {\"type\": \"REG_DWORD\", \"data\": 300}, \"Pad\": \"" + padding + "\"}";
  test::WriteFile(SettingsKeyFile(), settings);
  EXPECT_EQ(GetSettingValue(Row("agent.interval")), "60");
  EXPECT_EQ(Set("agent.interval", "400"), "settingsUnreadable");
  EXPECT_EQ(test::ReadFile(SettingsKeyFile()).size(), settings.size());

  // The settings file is still too large here, yet a key can be stored: the two files are judged
  // separately.
  ASSERT_EQ(Set("key", "A-GOOD-KEY-123456"), "");
  std::string keys = test::ReadFile(KeysPath());
  ASSERT_EQ(keys.front(), '{');
  // Inserted right after the opening brace. The comma at its end is valid because the stored key
  // guarantees that another member follows.
  keys.insert(1, "\"pad\": \"" + padding + "\",");
  test::WriteFile(KeysPath(), keys);
  EXPECT_EQ(GetSettingValue(Row("key")), "");
  EXPECT_EQ(Set("key", "A-NEW-KEY-123456"), "keysUnreadable");
  // The refused change must not have cut the file short or replaced it with a fresh one.
  EXPECT_EQ(test::ReadFile(KeysPath()).size(), keys.size());
}

}  // namespace
}  // namespace tarv
