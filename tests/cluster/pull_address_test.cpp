#include "cluster/pull_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cluster/cluster.h"
#include "config/agent_address.h"
#include "config/settings.h"

namespace tarv::net {
namespace {

TEST(PullAddressTest, TextsGiveAddressKeyAndFingerprintOrFalse) {
  struct Case {
    std::string text;
    bool ok;
    AgentSpec want;
  };
  const std::vector<Case> cases = {
      {"web01:7788=KEY123#ab:cd:ef", true, {"web01:7788", "KEY123", "ABCDEF"}},
      {"web01:7788 KEY123", true, {"web01:7788", "KEY123", ""}},
      {"  web01=KEY  ", true, {"web01", "KEY", ""}},
      {"web01=a=b", false, {}},        // the last "=" separates: "web01=a" is no address
      {"web01=KEY#ab cd", false, {}},  // the first blank wins over "=", as above
      {"https://web01:9000/=KEY", true, {"https://web01:9000/", "KEY", ""}},
      {"=KEY", false, {}},
      {"web01=", false, {}},
      {"web01", false, {}},
      {"web01=#AB", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    AgentSpec spec;
    EXPECT_EQ(ParsePullSpec(c.text, spec), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(spec.address, c.want.address) << c.text;
    EXPECT_EQ(spec.key, c.want.key) << c.text;
    EXPECT_EQ(spec.fingerprint, c.want.fingerprint) << c.text;
  }
}

// One rule for an agent's address wherever it is stored (the settings line,
// --pull) and where its URL is built: host[:port] or scheme://host[:port],
// and plain http only where it is written.
TEST(PullAddressTest, AnAgentAddressIsHostAndPortWhereverItIsStoredOrUsed) {
  const SettingDef& agents = *FindSetting("server.agents");
  struct Case {
    std::string address;
    std::string url;  // empty: refused everywhere
  };
  const std::vector<Case> cases = {
      {"web01", "https://web01:7788"},
      {"web01:8080", "https://web01:8080"},
      {"web-01.corp.example_2:1", "https://web-01.corp.example_2:1"},
      {"127.0.0.1:7789", "https://127.0.0.1:7789"},
      {"https://web01:7788/", "https://web01:7788"},
      {"http://web01//", "http://web01"},
      {"HTTP://web01:1", "http://web01:1"},
      {"Https://web01", "https://web01"},
      {"[::1]:7788", "https://[::1]:7788"},
      {"::1", "https://[::1]:7788"},
      {"[::1]", "https://[::1]:7788"},
      {"http://127.0.0.1:7789/internal/admin?x=", ""},
      {"127.0.0.1:7789/internal/admin", ""},
      {"web01?x=1", ""},
      {"web01#frag", ""},
      {"web01:7788?", ""},
      {"user@web01:7788", ""},
      {"web01:0", ""},
      {"web01:65536", ""},
      {"web01:", ""},
      {"web01:80:81", ""},
      {"ftp://web01", ""},
      {"https://", ""},
      {"https://web01:7788/api", ""},
      {"[::1", ""},
      {"web 01", ""},
      {"web01\\x", ""},
  };
  for (const Case& c : cases) {
    const bool accepted = !c.url.empty();
    EXPECT_EQ(IsAgentAddress(c.address), accepted) << c.address;
    EXPECT_EQ(AgentBaseUrl(c.address), c.url) << c.address;
    // A blank would separate the key, so the stored forms are tried without.
    if (c.address.find(' ') == std::string::npos) {
      AgentSpec spec;
      EXPECT_EQ(ParsePullSpec(c.address + "=KEY123", spec), accepted) << c.address;
      EXPECT_EQ(ValidateSetting(agents, c.address + " ABCDEFGHJKLM"), accepted ? "" : "bad.agentAddress")
          << c.address;
    }
  }
}

}  // namespace
}  // namespace tarv::net
