/*
 * Pins how the text for one pulled agent splits into address, key and fingerprint, and how an
 * address becomes the base URL of its requests. The first test runs a table of texts through
 * ParsePullSpec, the second calls AgentBaseUrl directly.
 */
#include "cluster/pull_spec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cluster/cluster.h"

namespace tarv::net {
namespace {

// Blanks around the text are dropped, and a fingerprint loses its colons and is upper-cased:
// "ab:cd:ef" is expected as "ABCDEF".
TEST(PullSpecTest, TextsGiveAddressKeyAndFingerprintOrFalse) {
  struct Case {
    std::string text;
    bool ok;
    AgentSpec want;
  };
  const std::vector<Case> cases = {
      {"web01:7788=KEY123#ab:cd:ef", true, {"web01:7788", "KEY123", "ABCDEF"}},
      {"web01:7788 KEY123", true, {"web01:7788", "KEY123", ""}},
      {"  web01=KEY  ", true, {"web01", "KEY", ""}},
      {"web01=a=b", true, {"web01=a", "b", ""}},
      {"web01=KEY#ab cd", true, {"web01=KEY#ab", "cd", ""}},  // the first blank wins over "="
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
    // For a refused text only the result counts; what is left in spec is not checked.
    if (!c.ok) continue;
    EXPECT_EQ(spec.address, c.want.address) << c.text;
    EXPECT_EQ(spec.key, c.want.key) << c.text;
    EXPECT_EQ(spec.fingerprint, c.want.fingerprint) << c.text;
  }
}

TEST(PullSpecTest, AgentBaseUrlAddsSchemeAndDefaultPort) {
  EXPECT_EQ(AgentBaseUrl("web01"), "https://web01:7788");
  EXPECT_EQ(AgentBaseUrl("web01:8080"), "https://web01:8080");
  EXPECT_EQ(AgentBaseUrl("https://web01:7788/"), "https://web01:7788");
  EXPECT_EQ(AgentBaseUrl("http://web01//"), "http://web01");
  EXPECT_EQ(AgentBaseUrl("::1"), "https://::1");
}

}  // namespace
}  // namespace tarv::net
