/*
 * Checks which address agents are told to use: the one noted by a running server, or else one
 * built from the stored TLS and port settings. A note counts while its RunningServerNote holds it,
 * and one holder at a time is allowed.
 */
#include "config/server_url.h"

#include <gtest/gtest.h>

#include <string>

#include "config/registry.h"
#include "platform/machine_name.h"
#include "tests/config/key_store_fixture.h"

namespace tarv {
namespace {

class ServerUrlTest : public test::KeyStoreTest {
 protected:
  static void ExpectAddress(const std::string& url, bool running) {
    const ServerAddress address = ServerAddressForAgents();
    EXPECT_EQ(address.url, url);
    EXPECT_EQ(address.running, running) << url;
  }
};

TEST_F(ServerUrlTest, TheRunningServersNoteCountsWhileItsServerHoldsIt) {
  const std::string settings = "http://" + platform::MachineName() + ":7791";
  ASSERT_TRUE(WriteRegDword("Tls", 0));
  ASSERT_TRUE(WriteRegDword("ServerPort", 7791));
  ExpectAddress(settings, false);
  {
    RunningServerNote first;
    ASSERT_TRUE(first.Take("https://web01:41000"));
    ExpectAddress("https://web01:41000", true);
    // A second server on the machine leaves the first one's note.
    RunningServerNote second;
    // The refusal must leave the first note unchanged; the same object can take it after Drop.
    EXPECT_FALSE(second.Take("http://web01:41001"));
    ExpectAddress("https://web01:41000", true);
    first.Drop();
    ExpectAddress(settings, false);
    ASSERT_TRUE(second.Take("http://web01:41001"));
    ExpectAddress("http://web01:41001", true);
  }
  // Both objects have been destroyed at the end of the block, which gives the note up without a
  // call to Drop.
  ExpectAddress(settings, false);
  // A note whose server ended without a word counts for nothing.
  test::WriteFile(DataFolder() + "/server-address.json", R"({"url":"https://gone:41002"})");
  ExpectAddress(settings, false);
}

}  // namespace
}  // namespace tarv
