/*
 * Checks how version texts are read and compared, and what an update check reports when its host
 * does not answer. The comparison works on three numbers, so the parsing rows also explain the
 * results of the comparing rows. The last test points the host to the local machine through an
 * environment variable and needs no outside network.
 */
#include "config/update_check.h"

#include <gtest/gtest.h>

#include "tests/net/net_test_support.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

TEST(UpdateCheck, VersionsAreComparedAsThreeNumbers) {
  const struct {
    const char* text;
    int major, minor, patch;
  } versions[] = {{"1.7.3", 1, 7, 3},
                  {"2", 2, 0, 0},
                  {"1.8.0-beta", 1, 8, 0},
                  {"v2.0", 0, 0, 0},
                  {" 3.-1.+4.9", 3, -1, 4},
                  {"", 0, 0, 0},
                  {"99999999999.1.1", 2147483647, 1, 1},
                  {"1..5", 1, 0, 5}};
  for (const auto& v : versions) {
    // Starting from 7 shows that a missing or unreadable part is set to 0 and not left alone. Too
    // large a number is held at the int maximum, and a fourth part is ignored.
    int out[3] = {7, 7, 7};
    ParseVersion(v.text, out);
    EXPECT_EQ(out[0], v.major) << v.text;
    EXPECT_EQ(out[1], v.minor) << v.text;
    EXPECT_EQ(out[2], v.patch) << v.text;
  }
  // 1.10.0 is newer than 1.9.9 because 10 > 9 as numbers; compared as text it would be older.
  const struct {
    const char* latest;
    const char* current;
    bool newer;
  } comparisons[] = {{"1.10.0", "1.9.9", true}, {"1.7.3", "1.7.3", false}, {"1.7", "1.7.0", false},
                     {"", "0.0.0", false},      {"1.7.4", "1.7.3", true},  {"1.6.9", "1.7.3", false},
                     {"2", "1.99.99", true}};
  for (const auto& c : comparisons) {
    EXPECT_EQ(IsNewerVersion(c.latest, c.current), c.newer) << c.latest << " vs " << c.current;
  }
}

TEST(UpdateCheck, AHostThatDoesNotAnswerCouldNotBeReached) {
  test::ScopedEnv env;
  // The test counts on nothing listening on this port, so the connection fails.
  std::string host = "127.0.0.1:" + std::to_string(test::FreePort());
  env.Set("TARV_TEST_UPDATE_HOST", host);
  UpdateInfo info = CheckForUpdate("1.7.3");
  EXPECT_FALSE(info.ok);
  EXPECT_EQ(info.latest, "");
  EXPECT_EQ(info.error, host + " could not be reached");
  EXPECT_EQ(DownloadPage(), "https://" + host + "/tools/tarv/");
  env.Set("TARV_TEST_UPDATE_HOST", std::nullopt);
  EXPECT_EQ(UpdateHost(), "www.kelvo.net");
}

}  // namespace
}  // namespace tarv
