/*
 * Checks how CollectAgentSources turns configured paths into named folders, for local paths by a
 * table and for ssh addresses by a fake fetch step. The fake step records its arguments and hands
 * back a folder under the cache root, so no connection is made. Sources come back in configured
 * order, without those that cannot be parsed or fetched.
 */
#include "agent/sources.h"

#include <gtest/gtest.h>

#include "agent/entry_points.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

struct Fetch {
  SshTarget target;
  std::string cacheRoot;
  SshFetchOptions options;
};
// Global because the fetch step captures nothing; it keeps growing until a test clears it.
std::vector<Fetch> fetches;

TEST(AgentSourcesTest, ConfiguredPathsGiveNamedFolders) {
  // An equals sign ends a name only ahead of any separator: in D:\a=b\logs it belongs to the path,
  // and the last folder gives the name. Trailing separators go, except where the root alone is
  // left, whose name is empty.
  struct Case {
    const char* configured;
    const char* name;
    const char* path;
  } cases[] = {
      {"web=D:\\logs\\web", "web", "D:\\logs\\web"},
      {"D:\\a=b\\logs", "logs", "D:\\a=b\\logs"},
      {"D:\\logs\\", "logs", "D:\\logs"},
      {"D:\\logs/", "logs", "D:\\logs"},
      {"C:\\", "", "C:\\"},
      {"/var/log/nginx//", "nginx", "/var/log/nginx"},
      {"api=/srv/a=b/", "api", "/srv/a=b"},
      {"/", "", "/"},
  };
  test::ScopedEnv env;
  env.Set("TARV_IIS_CONFIG", "/nonexistent/applicationHost.config");
  AgentOptions options;
  for (const Case& c : cases) options.paths.push_back(c.configured);
  // Filled beforehand to show that the call overwrites the note.
  std::string note = "stale";
  const std::vector<AgentSource> sources = CollectAgentSources(options, note);
  EXPECT_EQ(note, "notFound");
  ASSERT_EQ(sources.size(), std::size(cases));
  for (size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(sources[i].name, cases[i].name) << cases[i].configured;
    EXPECT_EQ(sources[i].path, cases[i].path) << cases[i].configured;
    EXPECT_FALSE(sources[i].fromIis);
  }
  options.readIis = false;
  CollectAgentSources(options, note);
  EXPECT_EQ(note, "");
}

TEST(AgentSourcesTest, SshSourcesAreFetchedIntoTheStore) {
  AgentEntryPoints steps;
  steps.fetchSshLogs = [](const SshTarget& target, const std::string& cacheRoot, const SshFetchOptions& options,
                          std::string& localFolder, uint64_t& bytes, std::string& error) {
    // Recorded before the host is looked at, so the failing one counts as well: three fetches, two
    // sources.
    fetches.push_back({target, cacheRoot, options});
    bytes = 10;
    if (target.host == "down") {
      error = "ssh: connect to host down port 22: Connection refused";
      return false;
    }
    localFolder = cacheRoot + "/" + target.host;
    return true;
  };
  steps.sshCacheDir = [] { return std::string("/cache"); };
  RegisterAgentSteps(steps);
  AgentOptions options;
  options.readIis = false;
  options.store = "/store";
  options.sshKeyFile = "/keys/id";
  // An ssh:// address that does not parse is left out, never read as a local folder.
  options.paths = {"ssh://deploy@web1:2222/var/log/nginx", "edge=sftp://web2/var/log/app", "ssh://down/x",
                   "ssh://web3:22x/logs"};
  std::string note;
  std::vector<AgentSource> sources = CollectAgentSources(options, note);
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].name, "nginx");
  EXPECT_EQ(sources[0].path, "/store/_ssh/web1");
  EXPECT_EQ(sources[1].name, "edge");
  ASSERT_EQ(fetches.size(), 3u);
  EXPECT_EQ(fetches[0].target.user, "deploy");
  EXPECT_EQ(fetches[0].target.port, 2222);
  EXPECT_EQ(fetches[0].options.keyFile, "/keys/id");
  EXPECT_TRUE(fetches[0].options.batchMode);
  EXPECT_EQ(fetches[0].options.timeoutSeconds, 60);

  options.store.clear();
  // Cleared so that index 0 is the first fetch of the call without a store, which falls back on
  // sshCacheDir.
  fetches.clear();
  sources = CollectAgentSources(options, note);
  EXPECT_EQ(fetches[0].cacheRoot, "/cache");

  // Nobody to fetch with: the source is left out of the round.
  RegisterAgentSteps(AgentEntryPoints());
  EXPECT_TRUE(CollectAgentSources(options, note).size() == 0);
}

}  // namespace
}  // namespace tarv::net
