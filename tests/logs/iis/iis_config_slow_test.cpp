#include <gtest/gtest.h>

#include <string>

#include "logs/iis/iis_config.h"

namespace tarv {
namespace {

// Every site repeats the site defaults' folder, so a small file could ask for
// far more memory than it holds; past the bound the scan ends with "tooLarge".
TEST(IisConfigMemory, SitesMayNotOutgrowTheirBound) {
  const size_t directoryBytes = 1u << 20;
  const size_t sites = kMaxIisSitesBytes / (2 * directoryBytes) + 10;
  std::string text =
      "<siteDefaults><logFile directory=\"C:\\" + std::string(directoryBytes, 'a') + "\" /></siteDefaults>";
  for (size_t i = 0; i < sites; ++i) text += "<site name=\"s\" id=\"1\" />";
  ASSERT_LT(text.size(), kMaxIisConfigBytes);
  IisConfig config;
  std::string error;
  EXPECT_FALSE(ScanApplicationHost(text, config, error));
  EXPECT_EQ(error, "tooLarge");
  EXPECT_GT(config.sites.size(), 0u);
  EXPECT_LT(config.sites.size(), sites);
}

}  // namespace
}  // namespace tarv
