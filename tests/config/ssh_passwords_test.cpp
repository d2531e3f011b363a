#include "config/ssh_passwords.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/key_store.h"
#include "tests/config/key_store_fixture.h"

namespace tarv {
namespace {

using test::KeyStoreTest;
using test::ReadFile;

void Save(const std::string& target, const std::string& password) {
  std::string error;
  ASSERT_TRUE(SaveSshPassword(target, password, error)) << error;
}

TEST_F(KeyStoreTest, LookupMatchesTargetsWithoutCaseAndByUniqueSuffix) {
  Save("deploy@web03:22", "deploy-pw");
  Save("web05:22", "bare-pw");
  Save("ops@web05:22", "ops-pw");
  Save("deploy@web04", "no-port-pw");
  Save("root@db01:2222", "db-pw");
  const struct {
    const char* user;
    const char* host;
    int port;
    const char* password;
  } cases[] = {
      {"Deploy", "WEB03", 0, "deploy-pw"},  // port 0 is 22; case does not count
      {"", "web03", 22, "deploy-pw"},       // the single target ending in @web03:22
      {"", "web05", 22, "bare-pw"},         // exact match before the suffix rule
      {"ops", "web05", -1, "ops-pw"},
      {"deploy", "web04", 22, ""},          // stored without a port: never found
      {"", "web04", 22, ""},
      {"", "db01", 2222, "db-pw"},
      {"", "db01", 22, ""},
      {"other", "web03", 22, ""},
      {"", "", 22, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LookupSshPassword(c.user, c.host, c.port), c.password) << c.user << "@" << c.host << ":" << c.port;
  }
  // Two users on one host: without a user the lookup is ambiguous.
  Save("root@web03:22", "root-pw");
  EXPECT_EQ(LookupSshPassword("", "web03", 22), "");
  EXPECT_EQ(LookupSshPassword("root", "web03", 22), "root-pw");
}

TEST_F(KeyStoreTest, SavingAnEqualTargetKeepsItsSpelling) {
  Save("deploy@web03:22", "old");
  Save("deploy@WEB03:22", "new");
  Save("root@web03:22", "root");
  EXPECT_EQ(ListSshTargets(), (std::vector<std::string>{"deploy@web03:22", "root@web03:22"}));
  EXPECT_EQ(LookupSshPassword("deploy", "web03", 22), "new");
  std::string error;
  EXPECT_FALSE(SaveSshPassword("", "pw", error));
  EXPECT_EQ(error, "no target");
}

TEST_F(KeyStoreTest, ForgettingRemovesOneEntryOrWritesNothing) {
  bool found = true;
  std::string error;
  ASSERT_TRUE(ForgetSshPassword("deploy@web03:22", found, error));
  EXPECT_FALSE(found);
  EXPECT_FALSE(std::filesystem::exists(KeysPath()));

  Save("a@web01:22", "1");
  Save("b@web01:22", "2");
  Save("c@web01:22", "3");
  const std::string before = ReadFile(KeysPath());
  ASSERT_TRUE(ForgetSshPassword("x@web01:22", found, error));
  EXPECT_FALSE(found);
  EXPECT_EQ(ReadFile(KeysPath()), before);
  ASSERT_TRUE(ForgetSshPassword("B@WEB01:22", found, error));
  EXPECT_TRUE(found);
  EXPECT_EQ(ListSshTargets(), (std::vector<std::string>{"a@web01:22", "c@web01:22"}));
}

TEST_F(KeyStoreTest, TargetsOfTheCommandLineAreFoundByTheFetch) {
  // What the command line stores for a URL or a typed target is what the
  // fetch looks up by user, host and port.
  Save(NormalizeSshTarget("ssh://deploy@web03/var/log/nginx"), "url-pw");
  Save(NormalizeSshTarget("ops@web07:2200"), "typed-pw");
  EXPECT_EQ(LookupSshPassword("deploy", "web03", 22), "url-pw");
  EXPECT_EQ(LookupSshPassword("ops", "web07", 2200), "typed-pw");
}

}  // namespace
}  // namespace tarv
