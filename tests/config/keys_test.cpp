/*
 * Checks how keys are kept and looked up: the program's own token, the key and thumbprint of its
 * server, and the list of agents. The tests change the store through the public calls and read it
 * back through the getters, often through LoadKeyStore too, so the saved state is checked as well
 * as the answer. Registry values act as a second source that counts while the store holds nothing
 * of that kind. Several tests inject a fault or damage the file to show that a failure leaves the
 * stored bytes as they were.
 */
#include "config/keys.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "config/registry.h"
#include "platform/fault.h"
#include "tests/config/key_store_fixture.h"

namespace tarv {
namespace {

namespace fs = std::filesystem;
using test::KeyStoreTest;
using test::ReadFile;

TEST_F(KeyStoreTest, TokenIsMadeOnceAndKept) {
  std::string error = "untouched";
  std::string token = GetOrCreateToken(&error);
  ASSERT_EQ(token.size(), 20u);
  EXPECT_EQ(error, "untouched");
  // The error pointer is optional, and the second call must find the saved token instead of
  // drawing new random characters.
  EXPECT_EQ(GetOrCreateToken(nullptr), token);
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.token, token);
  // A registry token never replaces the stored one.
  ASSERT_TRUE(WriteRegString("Token", "REGTOKEN"));
  EXPECT_EQ(GetOrCreateToken(nullptr), token);
}

TEST_F(KeyStoreTest, RegistryTokenIsTakenOver) {
  ASSERT_TRUE(WriteRegString("Token", "REGTOKEN"));
  EXPECT_EQ(GetOrCreateToken(nullptr), "REGTOKEN");
  // Taking the token over is a move: once the store holds it, the registry copy is gone.
  EXPECT_FALSE(RegValueExists("Token"));
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.token, "REGTOKEN");
}

TEST_F(KeyStoreTest, TokenFailuresSaveNothing) {
  platform::InjectFault(platform::FaultPoint::Random, 0, EIO);
  std::string error = "untouched";
  // Without random numbers the token is empty while error stays untouched, so a caller must judge
  // by the empty token and not by the message.
  EXPECT_EQ(GetOrCreateToken(&error), "");
  EXPECT_EQ(error, "untouched");
  EXPECT_FALSE(fs::exists(KeysPath()));

  platform::ClearFaults();
  // With random numbers working again, a token can be made, and the failure now comes from the
  // rename that puts the saved file in place. This time the message names the file.
  platform::InjectFault(platform::FaultPoint::Rename, 0, EIO);
  EXPECT_EQ(GetOrCreateToken(&error), "");
  EXPECT_EQ(error, "cannot write " + KeysPath() + " (ioError)");

  // A damaged store gets no new token written over it.
  platform::ClearFaults();
  test::WriteFile(KeysPath(), "{\"token\":\"AB");
  error.clear();
  EXPECT_EQ(GetOrCreateToken(&error), "");
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(KeysPath()), "{\"token\":\"AB");
}

TEST_F(KeyStoreTest, ServerKeyFallsBackToTheRegistry) {
  // Having no key in either place is an empty string, not an error.
  EXPECT_EQ(GetServerKey(), "");
  ASSERT_TRUE(WriteRegString("AgentServerKey", "REGSERVER"));
  EXPECT_EQ(GetServerKey(), "REGSERVER");
  std::string error;
  ASSERT_TRUE(RememberServer("STOREDSERVER", "AB12", error)) << error;
  EXPECT_EQ(GetServerKey(), "STOREDSERVER");
  EXPECT_EQ(GetServerThumbprint(), "AB12");
  EXPECT_FALSE(fs::exists(KeysPath() + ".tmp"));
}

TEST_F(KeyStoreTest, AgentListComesFromTheRegistryOnlyWhileTheStoreHasNone) {
  // A line splits at a blank or "=". Of the five, "web02:7788 =\t" has nothing but blanks for a
  // key and "web03" has no key at all, so both drop out. An empty address and a repeated one are
  // kept, which leaves three entries.
  ASSERT_TRUE(WriteRegMultiString("Agents", {"web01:7788 KEY1", "=KEY0", "web02:7788 =\t", "web03", "web01:7788=KEY9"}));
  EXPECT_EQ(ListAgentKeys(), (std::vector<AgentKey>{{"web01:7788", "KEY1", "", ""}, {"", "KEY0", "", ""},
                                                    {"web01:7788", "KEY9", "", ""}}));
  std::string name;
  ASSERT_TRUE(FindAgentByKey("KEY9", name));
  EXPECT_EQ(name, "web01:7788");
  // Listing and searching the registry lines must not create a key file, as its first agent would
  // end the fallback.
  EXPECT_FALSE(fs::exists(KeysPath()));

  std::string error;
  ASSERT_TRUE(UpsertAgentKey({"web05:7788", "KEY5", "", "WEB05"}, error)) << error;
  EXPECT_EQ(ListAgentKeys(), (std::vector<AgentKey>{{"web05:7788", "KEY5", "", "WEB05"}}));
  // The registry lines are still there, but one stored agent is enough to shut them out: the two
  // lists are not merged.
  EXPECT_FALSE(FindAgentByKey("KEY9", name));
}

TEST_F(KeyStoreTest, UpsertReplacesTheEntryOfTheSameAddressOnly) {
  std::string error;
  ASSERT_TRUE(UpsertAgentKey({"web01:7788", "K1", "", ""}, error));
  ASSERT_TRUE(UpsertAgentKey({"web02:7788", "K2", "", ""}, error));
  // The entry is replaced as a whole and keeps its place ahead of web02. The next call differs in
  // letter case alone and is added as an agent of its own.
  ASSERT_TRUE(UpsertAgentKey({"web01:7788", "K3", "T3", "WEB01"}, error));
  ASSERT_TRUE(UpsertAgentKey({"WEB01:7788", "K4", "", ""}, error));
  EXPECT_EQ(ListAgentKeys(), (std::vector<AgentKey>{{"web01:7788", "K3", "T3", "WEB01"}, {"web02:7788", "K2", "", ""},
                                                    {"WEB01:7788", "K4", "", ""}}));
}

TEST_F(KeyStoreTest, RememberServerReplacesItsEntryInPlace) {
  std::string error;
  ASSERT_TRUE(UpsertAgentKey({"web01:7788", "K1", "", ""}, error));
  ASSERT_TRUE(RememberServer("S1", "T1", error));
  ASSERT_TRUE(UpsertAgentKey({"web02:7788", "K2", "", ""}, error));
  // This puts a machine name into the server's entry; RememberServer must then rewrite the whole
  // entry, name included, without moving it from second place.
  ASSERT_TRUE(UpsertAgentKey({"server", "S1", "T1", "SOMEONE"}, error));
  ASSERT_TRUE(RememberServer("S2", "T2", error));
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.serverKey, "S2");
  EXPECT_EQ(store.agents, (std::vector<AgentKey>{{"web01:7788", "K1", "", ""}, {"server", "S2", "T2", ""},
                                                 {"web02:7788", "K2", "", ""}}));
}

TEST_F(KeyStoreTest, FindAgentByKeyNamesTheFirstAgentAndNeverTheServer) {
  std::string error;
  ASSERT_TRUE(RememberServer("SERVERKEY", "T", error));
  ASSERT_TRUE(UpsertAgentKey({"web01:7788", "SHARED", "", ""}, error));
  ASSERT_TRUE(UpsertAgentKey({"web02:7788", "SHARED", "", "WEB02"}, error));
  ASSERT_TRUE(UpsertAgentKey({"web03:7788", "OWN", "", "WEB03"}, error));
  // The name found is the machine name, or the address where that is empty: SHARED stops at web01,
  // which has none, while OWN gives WEB03. Keys match whole and by exact case, and a miss leaves
  // the caller's name at "kept".
  const struct {
    const char* key;
    bool found;
    const char* name;
  } cases[] = {{"", false, "kept"},      {"SERVERKEY", false, "kept"}, {"SHARED", true, "web01:7788"},
               {"OWN", true, "WEB03"},   {"own", false, "kept"},       {"OWNX", false, "kept"}};
  for (const auto& c : cases) {
    std::string name = "kept";
    EXPECT_EQ(FindAgentByKey(c.key, name), c.found) << c.key;
    EXPECT_EQ(name, c.name) << c.key;
  }
}

}  // namespace
}  // namespace tarv
