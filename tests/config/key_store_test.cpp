/*
 * Checks how the key store is kept in its JSON file, by saving and loading real files in a root of
 * each test's own. The main path runs from a filled store through SaveKeyStore, which seals the
 * secrets, and back through LoadKeyStore, which opens them and must give an equal store. Around
 * that path the tests damage, replace, give away or expose the file, or inject a failing system
 * call, and then check that the bytes on disk are the same as before. The last tests move keys
 * over from the registry settings and let two processes write at once. Several checks run shell
 * tools such as stat, jq, grep and runuser, so that the file is judged from outside the code that
 * wrote it.
 */
#include "config/key_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "config/key_store_text.h"
#include "config/registry.h"
#include "config/secret_seal.h"
#include "config/ssh_passwords.h"
#include "platform/env.h"
#include "platform/fault.h"
#include "platform/files/private_file.h"
#include "tests/config/key_store_fixture.h"

namespace tarv {
namespace {

namespace fs = std::filesystem;
using test::KeyStoreTest;
using test::ReadFile;
using test::RunCommand;
using test::WriteFile;

// Serves both as the store to save and as a dirty target for loads, where a value left behind
// would show. The quotes in the pairing note make the writer escape them, and the server key
// stands a second time as the key of the agent "server".
KeyStore FullStore() {
  KeyStore store;
  store.token = "TOKENAAAABBBBCCCCDDDD";
  store.serverKey = "SERVERKEYSECRET";
  store.agents = {{"web01:7788", "AGENTKEYONE", "AB12", "WEB01"}, {"server", "SERVERKEYSECRET", "CD34", ""}};
  store.pairing = {{"PAIRCODESECRET", 1900000000, "for \"web02\""}};
  store.ninja = {"https://eu.ninjarmm.com", "client-id", "NINJACLIENTSECRET", 30, true};
  store.ssh = {{"deploy@web03:22", "SSHPASSWORDSECRET"}};
  return store;
}

// The distinct secrets of FullStore, searched for in the saved file. Keep the two in step: a
// string that FullStore does not hold is never found in the file, so its check would prove
// nothing.
const char* const kSecrets[] = {"TOKENAAAABBBBCCCCDDDD", "SERVERKEYSECRET", "AGENTKEYONE",
                                "PAIRCODESECRET",        "NINJACLIENTSECRET", "SSHPASSWORDSECRET"};

// What `stat` says of a file: mode in octal and owner id.
std::string Stat(const std::string& path, const test::TempDir& scratch) {
  // The output goes through a file because RunCommand hands back only the exit status.
  std::string out = scratch.File("stat.txt");
  if (RunCommand("stat -c '%a %u' '" + path + "' > '" + out + "'") != 0) return "stat failed";
  std::string text = ReadFile(out);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // With the newline cut off, a private file of root reads "600 0", which callers compare as one
  // string.
  return text;
}

// Empty agents and pairing are still written as empty arrays, while ninja and ssh are left out
// altogether. The text ends at the closing brace without a newline, and the whole file is
// compared, so any change of layout shows here.
TEST_F(KeyStoreTest, EmptyStoreIsWrittenAsSixLines) {
  std::string error;
  ASSERT_TRUE(SaveKeyStore(KeyStore{}, error)) << error;
  EXPECT_EQ(ReadFile(KeysPath()), "{\n  \"token\": \"\",\n  \"serverKey\": \"\",\n  \"agents\": [],\n  \"pairing\": []\n}");
  // Nothing to seal: no machine key is made for it.
  EXPECT_FALSE(fs::exists(MachineKeyPath()));
}

// KeyStoreText writes the values just as the store holds them, so the secrets appear in plain text
// here. Sealing shows only in what SaveKeyStore puts on disk.
TEST_F(KeyStoreTest, TextHasItsMembersInOrderWithCompactEntries) {
  EXPECT_EQ(KeyStoreText(FullStore()),
            "{\n"
            "  \"token\": \"TOKENAAAABBBBCCCCDDDD\",\n"
            "  \"serverKey\": \"SERVERKEYSECRET\",\n"
            "  \"agents\": [\n"
            "    {\"address\":\"web01:7788\",\"key\":\"AGENTKEYONE\",\"thumbprint\":\"AB12\",\"machine\":\"WEB01\"},\n"
            "    {\"address\":\"server\",\"key\":\"SERVERKEYSECRET\",\"thumbprint\":\"CD34\",\"machine\":\"\"}\n"
            "  ],\n"
            "  \"pairing\": [\n"
            "    {\"code\":\"PAIRCODESECRET\",\"expires\":1900000000,\"note\":\"for \\\"web02\\\"\"}\n"
            "  ],\n"
            "  \"ninja\": {\n"
            "    \"baseUrl\": \"https://eu.ninjarmm.com\",\n"
            "    \"clientId\": \"client-id\",\n"
            "    \"clientSecret\": \"NINJACLIENTSECRET\",\n"
            "    \"intervalMinutes\": 30,\n"
            "    \"documents\": true\n"
            "  },\n"
            "  \"ssh\": [\n"
            "    {\"target\":\"deploy@web03:22\",\"password\":\"SSHPASSWORDSECRET\"}\n"
            "  ]\n"
            "}");
  // Credentials without a baseUrl are no connection and are not written.
  KeyStore store;
  store.ninja.clientId = "id";
  store.ninja.clientSecret = "secret";
  EXPECT_EQ(KeyStoreText(store).find("ninja"), std::string::npos);
}

// Loading is strict about the document and lenient about its members. Text that is empty, not an
// object or not valid JSON fails as a whole, while a member of the wrong kind just keeps its
// default and the load succeeds.
TEST_F(KeyStoreTest, LoadTakesFirstMembersAndSkipsWrongKinds) {
  using Fill = void (*)(KeyStore&);
  // Numbers are cut towards zero and held to the range of their field: 99.9 becomes 99, 1e300
  // becomes INT64_MAX, and 1e12 minutes become INT32_MAX. A number in quotes counts as the wrong
  // kind and gives 0. An array entry that is not an object, like the 3 among the agents, still
  // takes a place as an empty entry.
  const struct {
    const char* text;
    bool loaded;
    Fill fill;  // the expected store, from the empty one
  } cases[] = {
      {R"({"token":"a","token":"b","other":1})", true, [](KeyStore& s) { s.token = "a"; }},
      {R"({"token":5,"serverKey":"s","agents":{"address":"x"}})", true, [](KeyStore& s) { s.serverKey = "s"; }},
      {R"({"agents":[{"address":"h:1","key":7},3]})", true,
       [](KeyStore& s) { s.agents = {{"h:1", "", "", ""}, {"", "", "", ""}}; }},
      {R"({"pairing":[{"code":"c","expires":"1900000000"},{"code":"d","expires":99.9,"note":"n"}]})", true,
       [](KeyStore& s) { s.pairing = {{"c", 0, ""}, {"d", 99, "n"}}; }},
      {R"({"pairing":[{"code":"c","expires":1e300},{"code":"d","expires":-1e300}]})", true,
       [](KeyStore& s) { s.pairing = {{"c", INT64_MAX, ""}, {"d", INT64_MIN, ""}}; }},
      {R"({"ninja":{"baseUrl":"u","intervalMinutes":"5","documents":1}})", true,
       [](KeyStore& s) { s.ninja = {"u", "", "", 0, false}; }},
      {R"({"ninja":{"baseUrl":"u","intervalMinutes":90.9,"documents":true}})", true,
       [](KeyStore& s) { s.ninja = {"u", "", "", 90, true}; }},
      {R"({"ninja":{"clientId":"i","intervalMinutes":1e12}})", true,
       [](KeyStore& s) { s.ninja = {"", "i", "", INT32_MAX, false}; }},
      {R"({"ninja":[],"ssh":[{"target":"t","password":"p"},{}]})", true,
       [](KeyStore& s) { s.ssh = {{"t", "p"}, {"", ""}}; }},
      {"", false, [](KeyStore&) {}},
      {"[]", false, [](KeyStore&) {}},
      {R"({"token":"a",})", false, [](KeyStore&) {}},
      {"{\"token\":\"a\"}\n", true, [](KeyStore& s) { s.token = "a"; }},
  };
  for (const auto& c : cases) {
    WriteFile(KeysPath(), c.text);
    // Starting from a full store proves that a load replaces everything, also when it fails: for
    // the failing cases the expected store is the empty one.
    KeyStore store = FullStore();
    KeyStore expected;
    c.fill(expected);
    EXPECT_EQ(LoadKeyStore(store), c.loaded) << c.text;
    EXPECT_TRUE(store == expected) << c.text;
  }
  // A missing file is treated like an unreadable text: the load returns false and the store is
  // emptied.
  fs::remove(KeysPath());
  KeyStore store = FullStore();
  EXPECT_FALSE(LoadKeyStore(store));
  EXPECT_TRUE(store == KeyStore{});
}

// Looks at the saved file in three ways: as text with shell tools, parsed but still sealed, and
// loaded with the secrets opened again.
TEST_F(KeyStoreTest, SecretsAreSealedInAPrivateFileThatJsonReadersParse) {
  std::string error;
  ASSERT_TRUE(SaveKeyStore(FullStore(), error)) << error;
  std::string path = KeysPath();
  EXPECT_EQ(Stat(path, root_), "600 " + std::to_string(platform::EffectiveUserId()));
  EXPECT_EQ(Stat(MachineKeyPath(), root_), "600 " + std::to_string(platform::EffectiveUserId()));
  // With -e, jq exits with 0 only when its last result is neither false nor null, so this demands
  // both valid JSON and a sealed token.
  EXPECT_EQ(RunCommand("jq -e '.token | startswith(\"tarv-sealed:\")' '" + path + "' > /dev/null"), 0);
  for (const char* secret : kSecrets) {
    EXPECT_NE(RunCommand("grep -q -F '" + std::string(secret) + "' '" + path + "'"), 0) << secret;
  }
  // What is not secret stays readable.
  EXPECT_EQ(RunCommand("grep -q -F 'deploy@web03:22' '" + path + "'"), 0);

  KeyStore sealed;
  // ParseKeyStoreText only reads the JSON and leaves each secret sealed; opening them is the part
  // that LoadKeyStore adds.
  ASSERT_TRUE(ParseKeyStoreText(ReadFile(path), sealed));
  for (const std::string* value : {&sealed.token, &sealed.serverKey, &sealed.agents[0].key, &sealed.pairing[0].code,
                                   &sealed.ninja.clientSecret, &sealed.ssh[0].password}) {
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(value->rfind(kSealedMarker, 0), 0u) << *value;
  }
  KeyStore loaded;
  ASSERT_TRUE(LoadKeyStore(loaded));
  EXPECT_TRUE(loaded == FullStore());
}

TEST_F(KeyStoreTest, OtherUsersCannotReadTheFile) {
  if (platform::EffectiveUserId() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
  std::string error;
  ASSERT_TRUE(SaveKeyStore(FullStore(), error)) << error;
  // Open the folders on the way, so that only the file's own mode decides.
  for (fs::path folder = fs::path(KeysPath()).parent_path(); folder != fs::path(root_.path()).parent_path();
       folder = folder.parent_path()) {
    // The execute bit lets others pass through a folder without listing it, which is all that
    // opening a file by its full path needs.
    fs::permissions(folder, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  }
  // A control file in the same folder that others may read. Only because nobody can read this one
  // do the refusals below speak for the mode of the key files, and not for a closed folder or a
  // missing runuser.
  std::string control = fs::path(KeysPath()).parent_path() / "readable.txt";
  WriteFile(control, "x");
  fs::permissions(control, fs::perms::others_read, fs::perm_options::add);
  ASSERT_EQ(RunCommand("runuser -u nobody -- cat '" + control + "' > /dev/null 2>&1"), 0);
  EXPECT_NE(RunCommand("runuser -u nobody -- cat '" + KeysPath() + "' > /dev/null 2>&1"), 0);
  EXPECT_NE(RunCommand("runuser -u nobody -- cat '" + MachineKeyPath() + "' > /dev/null 2>&1"), 0);
}

// A file with plain secrets, such as one written by hand, loads as it is. The agent key
// "tarv-sealedXYZ" lacks the colon of the "tarv-sealed:" prefix, so it must be taken as a plain
// key and not as a damaged sealed one.
TEST_F(KeyStoreTest, PlainSecretsAreTakenAsTheyStand) {
  WriteFile(KeysPath(), R"({"token":"PLAIN","agents":[{"address":"a:1","key":"tarv-sealedXYZ"}]})");
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.token, "PLAIN");
  EXPECT_EQ(store.agents[0].key, "tarv-sealedXYZ");
  // The next change seals them.
  std::string error;
  // Saving one SSH password writes the whole store again, which is why the token, not touched by
  // this call, is sealed as well.
  ASSERT_TRUE(SaveSshPassword("web:22", "pw", error)) << error;
  EXPECT_EQ(ReadFile(KeysPath()).find("PLAIN"), std::string::npos);
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.token, "PLAIN");
}

// The store is read again whenever its file changed since: rewritten in
// place at the same size, or replaced; in between it comes from memory.
TEST_F(KeyStoreTest, AChangedFileIsReadAgain) {
  WriteFile(KeysPath(), R"({"token":"AAAA"})");
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.token, "AAAA");
  {
    // Opening for both input and output does not truncate, so the same file is overwritten. Both
    // texts are 16 bytes long, so neither a new file nor a new size gives the change away. The
    // block closes the stream, and so flushes it, before the next load.
    std::ofstream inPlace(KeysPath(), std::ios::binary | std::ios::in | std::ios::out);
    inPlace << R"({"token":"BBBB"})";
  }
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.token, "BBBB");
  std::string error;
  ASSERT_TRUE(WriteKeyFile(KeysPath(), R"({"token":"CCCCCC"})", error)) << error;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.token, "CCCCCC");
  std::filesystem::remove(KeysPath());
  // A store kept in memory must not outlive its file: once the file is gone, the load fails and
  // the old token is cleared.
  EXPECT_FALSE(LoadKeyStore(store));
  EXPECT_TRUE(store.token.empty());
}

// A change to the store first has to load what is there. If an unusable store were taken for an
// empty one, saving a single password would wipe out every other key, so the change must fail and
// leave the file as it was.
TEST_F(KeyStoreTest, StoreThatCannotBeUsedIsNeverOverwritten) {
  std::string error;
  ASSERT_TRUE(SaveKeyStore(FullStore(), error)) << error;
  const std::string original = ReadFile(KeysPath());

  // Sealed with another machine's key.
  fs::remove(MachineKeyPath());
  ASSERT_TRUE(platform::CreatePrivateFile(MachineKeyPath(), std::string(32, 'o')));
  KeyStore store;
  // One secret that cannot be opened fails the whole load. No half-filled store comes back, even
  // though the addresses in the file are readable.
  EXPECT_FALSE(LoadKeyStore(store));
  EXPECT_TRUE(store == KeyStore{});
  EXPECT_FALSE(SaveSshPassword("root@web09:22", "pw", error));
  EXPECT_NE(error.find("cannot use"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(KeysPath()), original);

  // A link in the file's place is not followed, read or replaced.
  std::string elsewhere = root_.File("elsewhere.json");
  WriteFile(elsewhere, "{\"token\":\"PLANTED\"}");
  // The old file has to go first, since create_symlink fails when the name is taken.
  fs::remove(KeysPath());
  fs::create_symlink(elsewhere, KeysPath());
  EXPECT_FALSE(LoadKeyStore(store));
  EXPECT_FALSE(SaveSshPassword("root@web09:22", "pw", error));
  EXPECT_TRUE(fs::is_symlink(KeysPath()));
  EXPECT_EQ(ReadFile(elsewhere), "{\"token\":\"PLANTED\"}");
}

// Tries each length from 0 to one byte short of the whole. The text ends with its closing brace,
// so even the longest cut is incomplete JSON, and the empty file counts as damaged rather than as
// a new store.
TEST_F(KeyStoreTest, StoreCutAtAnyByteIsNeverTakenOrOverwritten) {
  std::string error;
  ASSERT_TRUE(SaveKeyStore(FullStore(), error)) << error;
  const std::string whole = ReadFile(KeysPath());
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    WriteFile(KeysPath(), whole.substr(0, cut));
    KeyStore store;
    EXPECT_FALSE(LoadKeyStore(store)) << cut;
    // Declared anew for each cut, so that a message left from an earlier round cannot pass for
    // this one's.
    std::string changeError;
    EXPECT_FALSE(SaveSshPassword("root@web09:22", "pw", changeError)) << cut;
    EXPECT_FALSE(changeError.empty());
    ASSERT_EQ(ReadFile(KeysPath()), whole.substr(0, cut)) << cut;
  }
}

TEST_F(KeyStoreTest, FileReadableByOthersIsReportedAndMadePrivate) {
  std::string error;
  ASSERT_TRUE(SaveKeyStore(FullStore(), error)) << error;
  // Taking the warning also clears it. This drops whatever is pending from before, so that the
  // text checked below comes from the load in this test.
  TakeKeyStoreWarning();
  // Turns mode 600 into 644. The load itself then puts 600 back, still returns the keys, and
  // leaves a warning that can be taken once.
  fs::permissions(KeysPath(), fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(fs::status(KeysPath()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(TakeKeyStoreWarning().find("could be read by other users"), std::string::npos);
  EXPECT_EQ(TakeKeyStoreWarning(), "");
}

// The test runs as root, which can read the file whoever owns it. The refusal therefore comes from
// the check of the owner and not from a failed open.
TEST_F(KeyStoreTest, FileOfAnotherUserIsNotTrusted) {
  if (platform::EffectiveUserId() != 0) GTEST_SKIP() << "needs root to give the file away";
  WriteFile(KeysPath(), R"({"token":"PLANTED"})");
  ASSERT_EQ(RunCommand("chown nobody '" + KeysPath() + "'"), 0);
  KeyStore store;
  EXPECT_FALSE(LoadKeyStore(store));
  EXPECT_EQ(store.token, "");
  std::string error;
  EXPECT_FALSE(SaveSshPassword("web:22", "pw", error));
  EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
  EXPECT_NE(TakeKeyStoreWarning(), "");
}

TEST_F(KeyStoreTest, WriteFailuresKeepThePreviousFile) {
  std::string error;
  ASSERT_TRUE(SaveKeyStore(FullStore(), error)) << error;
  const std::string original = ReadFile(KeysPath());
  // Each case fails a different step of the save: opening, writing, and renaming into place. A
  // refused open gets advice for the user, while the other errors are given by name.
  const struct {
    platform::FaultPoint point;
    int code;
    std::string expected;
  } cases[] = {
      {platform::FaultPoint::Open, EACCES, " (access denied; run this as root)"},
      {platform::FaultPoint::Write, ENOSPC, " (diskFull)"},
      {platform::FaultPoint::Rename, EIO, " (ioError)"},
  };
  for (const auto& c : cases) {
    platform::InjectFault(c.point, 0, c.code);
    error.clear();
    // Saves an empty store over a full one, so that a write that did get through would change the
    // bytes compared below.
    EXPECT_FALSE(SaveKeyStore(KeyStore{}, error));
    EXPECT_EQ(error, "cannot write " + KeysPath() + c.expected);
    EXPECT_EQ(ReadFile(KeysPath()), original);
    platform::ClearFaults();
  }
  // WriteKeyFile does not create the folder of its path; a missing one is reported as notFound.
  EXPECT_FALSE(WriteKeyFile(root_.File("missing/keys.json"), "{}", error));
  EXPECT_EQ(error, "cannot write " + root_.File("missing/keys.json") + " (notFound)");
}

TEST_F(KeyStoreTest, PathComesFromTarvKeysOrTheDataFolder) {
  EXPECT_EQ(KeysPath(), DataFolder() + "/keys.json");
  // An empty TARV_KEYS counts as not set, so the path falls back to the data folder.
  env_.Set("TARV_KEYS", "");
  EXPECT_EQ(KeysPath(), DataFolder() + "/keys.json");
  env_.Set("TARV_KEYS", root_.File("elsewhere/k.json"));
  EXPECT_EQ(KeysPath(), root_.File("elsewhere/k.json"));
  EXPECT_FALSE(CanWriteKeyStore());  // its folder does not exist

  // No data folder at all.
  env_.Set("TARV_KEYS", std::nullopt);
  // With a plain file named var in the way, no folder can be created below it. KeysPath then
  // answers with an empty path, and the save reports the folder rather than the key file.
  WriteFile(root_.File("blocked/var"), "a file where a folder belongs");
  env_.Set("TARV_PLATFORM_ROOT", root_.File("blocked"));
  EXPECT_EQ(KeysPath(), "");
  EXPECT_FALSE(CanWriteKeyStore());
  KeyStore store;
  EXPECT_FALSE(LoadKeyStore(store));
  std::string error;
  EXPECT_FALSE(SaveKeyStore(store, error));
  EXPECT_EQ(error, "cannot create the data folder " + root_.File("blocked") + "/var/lib/tarv");
}

TEST_F(KeyStoreTest, CanWriteKeyStoreCreatesNothing) {
  EXPECT_TRUE(CanWriteKeyStore());
  std::string folder = DataFolder();
  // is_empty throws when the folder does not exist, so this also demands that the data folder is
  // there, with no trial file left in it.
  EXPECT_TRUE(fs::is_empty(folder));
  WriteFile(KeysPath(), "{}");
  EXPECT_TRUE(CanWriteKeyStore());
  EXPECT_EQ(ReadFile(KeysPath()), "{}");
}

// Callers must go by the return value, not by what the settings hold: without a file they stay
// untouched, but once there is a file they are overwritten even when the answer is false.
TEST_F(KeyStoreTest, NinjaRecordIsCompleteOnlyWithItsCredentials) {
  NinjaSettings out;
  out.clientId = "untouched";
  EXPECT_FALSE(LoadNinjaSettings(out));  // no file
  EXPECT_EQ(out.clientId, "untouched");

  std::string error;
  ASSERT_TRUE(SaveNinjaSettings({"https://app.ninjarmm.com", "id", "secret", 15, true}, error)) << error;
  ASSERT_TRUE(LoadNinjaSettings(out));
  EXPECT_TRUE(out == (NinjaSettings{"https://app.ninjarmm.com", "id", "secret", 15, true}));

  ASSERT_TRUE(SaveNinjaSettings({"https://app.ninjarmm.com", "id", "", 15, true}, error));
  EXPECT_FALSE(LoadNinjaSettings(out));
  EXPECT_EQ(out.clientId, "id");

  // An empty baseUrl drops the whole record, credentials included.
  ASSERT_TRUE(SaveNinjaSettings({"", "id", "secret", 15, true}, error));
  EXPECT_FALSE(LoadNinjaSettings(out));
  EXPECT_TRUE(out == NinjaSettings{});
  EXPECT_EQ(ReadFile(KeysPath()).find("secret"), std::string::npos);
}

TEST_F(KeyStoreTest, MigrationMovesRegistryKeysOnce) {
  ASSERT_TRUE(WriteRegString("Token", "REGTOKEN"));
  ASSERT_TRUE(WriteRegString("AgentServerKey", "REGSERVER"));
  ASSERT_TRUE(WriteRegString("AlertWebhook", "https://hooks.example/in?token=HOOKTOKEN"));
  // An entry is an address and a key, parted by blanks, a tab or an equals sign. Entries 2 and 3
  // have no key and entry 4 has no address, so these three stay as written. Entry 5 repeats the
  // address of entry 1: its key is not stored, because the first one wins, but it is still cut
  // from the setting.
  ASSERT_TRUE(WriteRegMultiString("Agents", {"web01:7788 =  KEYONE", "web02:7788", "web03:7788 \t", "=KEYZERO",
                                             "web01:7788 OTHER", "web04:7788\tKEYFOUR"}));
  KeyMigration result = MigrateKeysFromRegistry();
  // Token, server key, webhook and the two agent keys KEYONE and KEYFOUR make five.
  EXPECT_EQ(result.moved, 5);
  EXPECT_TRUE(result.removed);
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.token, "REGTOKEN");
  EXPECT_EQ(store.serverKey, "REGSERVER");
  // The webhook's token, too, is sealed in the key file and gone from the settings.
  EXPECT_EQ(store.webhook, "https://hooks.example/in?token=HOOKTOKEN");
  EXPECT_FALSE(RegValueExists("AlertWebhook"));
  EXPECT_EQ(ReadFile(KeysPath()).find("HOOKTOKEN"), std::string::npos);
  EXPECT_EQ(store.agents, (std::vector<AgentKey>{{"web01:7788", "KEYONE", "", ""}, {"web04:7788", "KEYFOUR", "", ""}}));
  EXPECT_FALSE(RegValueExists("Token"));
  EXPECT_FALSE(RegValueExists("AgentServerKey"));
  // The setting keeps its addresses; no key stays in the settings.
  EXPECT_EQ(ReadRegMultiString("Agents"), (std::vector<std::string>{"web01:7788", "web02:7788", "web03:7788 \t",
                                                                    "=KEYZERO", "web01:7788", "web04:7788"}));

  // Nothing new: nothing saved.
  const std::string saved = ReadFile(KeysPath());
  // The addresses left in the setting carry no keys, so a second run moves nothing. It still
  // reports removed as true, which makes it harmless to run the migration again.
  result = MigrateKeysFromRegistry();
  EXPECT_EQ(result.moved, 0);
  EXPECT_TRUE(result.removed);
  EXPECT_EQ(ReadFile(KeysPath()), saved);
}

// The stored token wins and the one in the registry stays where it is. As removed is true all the
// same, it must not be read as a promise that the registry holds no token.
TEST_F(KeyStoreTest, MigrationLeavesARegistryTokenThatTheStoreOverrides) {
  std::string error;
  KeyStore stored;
  stored.token = "STORED";
  ASSERT_TRUE(SaveKeyStore(stored, error)) << error;
  ASSERT_TRUE(WriteRegString("Token", "REGTOKEN"));
  const std::string saved = ReadFile(KeysPath());
  KeyMigration result = MigrateKeysFromRegistry();
  EXPECT_EQ(result.moved, 0);
  EXPECT_TRUE(result.removed);
  EXPECT_EQ(ReadFile(KeysPath()), saved);
  EXPECT_EQ(ReadRegString("Token"), "REGTOKEN");
}

TEST_F(KeyStoreTest, MigrationWithNothingToMoveCreatesNoFile) {
  KeyMigration result = MigrateKeysFromRegistry();
  EXPECT_EQ(result.moved, 0);
  EXPECT_TRUE(result.removed);
  EXPECT_FALSE(fs::exists(KeysPath()));
}

// The registry value may go only after the key file is in place. If it went first, a failed rename
// would lose the only copy of the token.
TEST_F(KeyStoreTest, FailedMigrationTouchesNothing) {
  ASSERT_TRUE(WriteRegString("Token", "REGTOKEN"));
  platform::InjectFault(platform::FaultPoint::Rename, 0, EIO);
  KeyMigration result = MigrateKeysFromRegistry();
  EXPECT_EQ(result.moved, 0);
  EXPECT_FALSE(result.removed);
  EXPECT_EQ(ReadRegString("Token"), "REGTOKEN");
  EXPECT_FALSE(fs::exists(KeysPath()));

  // A damaged store is not replaced by the migration either.
  platform::ClearFaults();
  WriteFile(KeysPath(), "{\"token\":");
  result = MigrateKeysFromRegistry();
  EXPECT_FALSE(result.removed);
  EXPECT_EQ(ReadFile(KeysPath()), "{\"token\":");
  EXPECT_EQ(ReadRegString("Token"), "REGTOKEN");
}

// Two processes of two threads each change the store at once; the key-store
// lock loses no entry. The worker below runs only when the parent starts it.
TEST_F(KeyStoreTest, TwoProcessesLoseNoUpsert) {
  // Resolved here because in the shell command /proc/self would mean the shell and not this test
  // program.
  const std::string self = fs::read_symlink("/proc/self/exe");
  auto worker = [&](const char* name) {
    return "TARV_TEST_WORKER=" + std::string(name) + " TARV_TEST_WORKER_ROOT='" + root_.path() + "' '" + self +
           "' --gtest_filter=KeyStoreWorker.Upserts > /dev/null 2>&1";
  };
  // Worker a runs in the background and worker b in the foreground. The status of b is kept before
  // wait fetches that of a, so the command gives 0 only when both workers passed.
  ASSERT_EQ(RunCommand("(" + worker("a") + ") & first=$!; " + worker("b") +
                       "; second=$?; wait $first && test $second = 0"),
            0);
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  // Two workers with 200 targets each, from "a@host0:22" to "b@host199:22". An update lost to a
  // concurrent save would leave fewer.
  EXPECT_EQ(store.ssh.size(), 400u);
  for (const char* name : {"a", "b"}) {
    for (int i = 0; i < 200; ++i) {
      std::string target = std::string(name) + "@host" + std::to_string(i) + ":22";
      EXPECT_EQ(LookupSshPassword(name, "host" + std::to_string(i), 22), "pw-" + target) << target;
    }
  }
}

// Does not use the fixture, which would give it a root of its own; the worker has to write to the
// store of its parent. In an ordinary run the variable is not set and the test is skipped.
TEST(KeyStoreWorker, Upserts) {
  auto name = platform::GetEnv("TARV_TEST_WORKER");
  if (!name) GTEST_SKIP() << "started by TwoProcessesLoseNoUpsert";
  test::ScopedEnv env;
  env.Set("TARV_PLATFORM_ROOT", platform::GetEnv("TARV_TEST_WORKER_ROOT"));
  // Two threads per process, each with half of the targets.
  std::atomic<int> failures{0};
  // Started with 0 it takes the even numbers and with 1 the odd ones, 100 targets each. The
  // threads thus never write the same entry, but they do compete for the same file.
  auto upsert = [&](int first) {
    for (int i = first; i < 200; i += 2) {
      std::string target = *name + "@host" + std::to_string(i) + ":22";
      std::string error;
      if (!SaveSshPassword(target, "pw-" + target, error)) ++failures;
    }
  };
  std::thread even(upsert, 0);
  std::thread odd(upsert, 1);
  even.join();
  odd.join();
  // A failure here makes the process exit with a status other than 0, which is how the parent
  // learns of it, as the worker's output is thrown away.
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace tarv
