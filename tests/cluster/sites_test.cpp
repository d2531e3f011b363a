/*
 * Checks how stored summaries are grouped into sites across machines, in the JSON listing and as
 * folders on disk. Summaries are put in the fixture's store through StoreSummary, then the lookups
 * read that store. Names match whatever their case, while results keep a stored spelling.
 */
#include "cluster/sites.h"

#include <gtest/gtest.h>

#include "cluster/cluster.h"
#include "cluster/ingest.h"
#include "tests/cluster/cluster_fixture.h"

namespace tarv::net::test {
namespace {

class SitesTest : public ClusterTest {
 protected:
  // Returns void because ASSERT_TRUE needs it; a failure ends this helper, not the test that
  // called it.
  void Store(const std::string& machine, const std::string& site, const std::string& file, uint64_t lines,
             int64_t modified) {
    SummaryHeader header;
    std::string error;
    ASSERT_TRUE(StoreSummary(SummaryOf(machine, site, file, lines), modified, "", header, error)) << error;
  }
};

TEST_F(SitesTest, SitesOfEveryCaseAreOneNamedAsFirstMet) {
  Store("web01", "Shop", "a.log", 10, kNow - 100);
  Store("web01", "Shop", "b.log", 5, kNow - 50);
  Store("web02", "shop", "a.log", 1, kNow - 10);
  Store("web02", "api", "a.log", 2, kNow - 7200);
  // This file is no whole summary and must not count: "api" still has one summary and 2 lines.
  tarv::test::WriteFile(StorePath("web02/api/broken.log.tarvsum"), "TARVSUM");
  const std::string bytes = std::to_string(SummaryOf("web01", "Shop", "a.log", 10).size());
  const std::string api = std::to_string(SummaryOf("web02", "api", "a.log", 2).size());
  // Takes the three "Shop" summaries to be of equal size, so file or machine names of differing
  // length could break this sum.
  const std::string shop = std::to_string(3 * std::stoull(bytes));
  // Lines add up over both spellings, 10 + 5 + 1 = 16, and readUpTo is the newest time given, kNow
  // - 10.
  EXPECT_EQ(ClusterSitesJson(),
            "{\n"
            "  \"sites\": [\n"
            "    {\"name\":\"Shop\",\"machineCount\":2,\"machines\":[\"web01\",\"web02\"],\"summaries\":3,"
            "\"bytes\":" + shop + ",\"lines\":16,\"readUpTo\":\"2027-01-15T07:59:50Z\"},\n"
            "    {\"name\":\"api\",\"machineCount\":1,\"machines\":[\"web02\"],\"summaries\":1,"
            "\"bytes\":" + api + ",\"lines\":2,\"readUpTo\":\"2027-01-15T06:00:00Z\"}\n"
            "  ]\n"
            "}");
  EXPECT_EQ(MachinesOfSite("SHOP"), (std::vector<std::string>{"web01", "web02"}));
  EXPECT_EQ(MachinesOfSite("none"), std::vector<std::string>{});
}

TEST_F(SitesTest, AnEmptyOrMissingStoreHasNoSites) {
  EXPECT_EQ(ClusterSitesJson(), "{\n  \"sites\": []\n}");
  // A store folder that does not exist reads like an empty one, not as an error.
  SetClusterFolder(StorePath("missing"));
  EXPECT_EQ(ClusterSitesJson(), "{\n  \"sites\": []\n}");
  EXPECT_TRUE(StoreSummariesOfSite("shop", "").empty());
}

TEST_F(SitesTest, TheFoldersOfASiteAreOnePerMachine) {
  Store("web01", "shop", "a.log", 1, kNow);
  Store("web01", "shop", "b.log", 1, kNow);
  Store("web02", "SHOP", "a.log", 1, kNow);
  Store("web02", "other", "a.log", 1, kNow);
  // An empty machine name means every machine; the two logs of web01 give its folder once.
  EXPECT_EQ(StoreSummariesOfSite("Shop", ""),
            (std::vector<std::string>{StorePath("web01/shop"), StorePath("web02/SHOP")}));
  EXPECT_EQ(StoreSummariesOfSite("shop", "WEB02"), std::vector<std::string>{StorePath("web02/SHOP")});
  EXPECT_TRUE(StoreSummariesOfSite("shop", "web03").empty());
}

}  // namespace
}  // namespace tarv::net::test
