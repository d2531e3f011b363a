/*
 * Checks how changed site files become deploys of a day. The fixture maps a site folder into a
 * temporary drive, gives its files chosen modification times and calls DetectDeploys through
 * Detect. The newest time seen per site is kept as a baseline, in memory and in
 * deploy-baseline.json, and files newer than it make the next deploy. A test therefore calls
 * Detect once to set the baseline before it writes the files it wants reported.
 */
#include "context/deploys.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/files/files.h"
#include "platform/stand_ins/path_map.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(DeployFiles, KnowsTheFilesOfADeploy) {
  struct Case {
    const char* path;
    bool deploy;
  };
  // Names match in any letter case. A DLL counts directly in bin, not in a folder below it nor in
  // the site root, and a further ending such as .bak rules a file out.
  for (const Case c : {Case{"web.config", true}, {"Web.Config", true}, {"appsettings.json", true},
                       {"AppSettings.Production.json", true}, {"bin\\app.dll", true}, {"BIN\\App.DLL", true},
                       {"bin\\sub\\x.dll", false}, {"App_Data\\x.json", false}, {"web.config.bak", false},
                       {"app.dll", false}, {"bin\\app.pdb", false}}) {
    EXPECT_EQ(IsDeployFile(c.path), c.deploy) << c.path;
  }
}

class DeployTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetContextCollectionForTesting();
    // Has to be set before MapWindowsPath, which places C:\sites\shop below this folder.
    env_.Set("TARV_DRIVE_ROOT", drives_.path());
    site_.name = "Shop";
    site_.physicalPath = "C:\\sites\\shop";
    ASSERT_TRUE(platform::MapWindowsPath(site_.physicalPath, folder_));
    iis_.sites.push_back(site_);
    File("web.config", now_ - 7200);
    File("bin/old.dll", now_ - 7200);
    // Newer than the other files but one folder too deep; if it counted, the first baseline would
    // be now_ - 10.
    File("bin/sub/deep.dll", now_ - 10);
  }
  void TearDown() override { ResetContextCollectionForTesting(); }

  void File(const std::string& relative, int64_t modified) {
    WriteFile(folder_ + "/" + relative, "x");
    // The time is set after the write, because writing stamps the file with the current time.
    ASSERT_TRUE(SetFileModifiedUnix(folder_ + "/" + relative, modified));
  }
  ChangedDays Detect(int64_t now) {
    // Starts with the day of now, so a size of 1 afterwards means that no other day was touched.
    ChangedDays changed{FormatDay(now)};
    DetectDeploys(&iis_, context_.path(), now, changed);
    return changed;
  }
  std::string Baseline() { return test::ReadFile(context_.File("deploy-baseline.json")); }

  TempDir context_;
  TempDir drives_;
  test::ScopedEnv env_;
  IisSite site_;
  IisConfig iis_;
  std::string folder_;
  const int64_t now_ = 1772878830;  // 2026-03-07 10:20:30
};

TEST_F(DeployTest, FirstSightSetsTheBaselineAndANewerDllIsOneDeploy) {
  EXPECT_EQ(Detect(now_).size(), 1u);
  EXPECT_TRUE(ContextForDay(context_.path(), "2026-03-07").deploys.empty());
  // The newest deploy file decides: 1772878830 - 7200 = 1772871630.
  EXPECT_EQ(Baseline(), "{\n  \"Shop\": " + std::to_string(now_ - 7200) + "\n}");

  File("bin/app.dll", now_ - 60);
  Detect(now_);
  const std::vector<ContextDeploy>& deploys = ContextForDay(context_.path(), "2026-03-07").deploys;
  ASSERT_EQ(deploys.size(), 1u);
  EXPECT_EQ(deploys[0].count, 1u);
  EXPECT_EQ(deploys[0].files, std::vector<std::string>{"bin\\app.dll"});
  // The deploy carries the time of the file, not the time it was detected.
  EXPECT_EQ(deploys[0].time, now_ - 60);
  EXPECT_EQ(deploys[0].site, "Shop");

  // The baseline has moved up to app.dll, so a second look at the same files adds nothing.
  Detect(now_ + 60);
  EXPECT_EQ(ContextForDay(context_.path(), "2026-03-07").deploys.size(), 1u);
}

TEST_F(DeployTest, ManyFilesAreCountedAndTwentyListed) {
  Detect(now_);
  for (int i = 0; i < 25; ++i) File("bin/m" + std::to_string(i) + ".dll", now_ - 30);
  Detect(now_);
  const ContextDeploy& deploy = ContextForDay(context_.path(), "2026-03-07").deploys.at(0);
  EXPECT_EQ(deploy.count, 25u);
  // The list stops at 20 names while count goes on to 25.
  EXPECT_EQ(deploy.files.size(), 20u);
}

TEST_F(DeployTest, FutureFilesWaitForTheirTimeAndHideNoDeploy) {
  Detect(now_);
  File("appsettings.json", now_ + 3600);
  File("bin/near.dll", now_ + 200);  // within the slack: written now
  Detect(now_);
  // The reference is used across the later Detect calls, which add to this same vector.
  const std::vector<ContextDeploy>& deploys = ContextForDay(context_.path(), "2026-03-07").deploys;
  ASSERT_EQ(deploys.size(), 1u);
  // near.dll is dated now_ + 200, but a deploy is not dated later than the moment it was detected.
  EXPECT_EQ(deploys[0].time, now_);
  EXPECT_EQ(deploys[0].files, std::vector<std::string>{"bin\\near.dll"});

  // A deploy before the future file's time is seen; the future file once its
  // time has come, and once.
  File("bin/app.dll", now_ + 600);
  // Had the baseline risen to the future file's now_ + 3600, app.dll at now_ + 600 would lie below
  // it and be missed. near.dll is not reported a second time either.
  Detect(now_ + 660);
  ASSERT_EQ(deploys.size(), 2u);
  EXPECT_EQ(deploys[1].files, std::vector<std::string>{"bin\\app.dll"});
  EXPECT_EQ(deploys[1].time, now_ + 600);
  Detect(now_ + 3600);
  ASSERT_EQ(deploys.size(), 3u);
  EXPECT_EQ(deploys[2].files, std::vector<std::string>{"appsettings.json"});
  Detect(now_ + 3660);
  EXPECT_EQ(deploys.size(), 3u);
}

TEST_F(DeployTest, LateFilesTakeTheirOwnDay) {
  Detect(now_);
  // Written at 23:59:59, first seen after midnight.
  const int64_t midnight = 1772928000;
  File("web.config", midnight - 1);
  const ChangedDays changed = Detect(midnight + 30);
  // The file's own day is appended after the day of detection, so the caller learns that both
  // changed.
  EXPECT_EQ(changed, (ChangedDays{"2026-03-08", "2026-03-07"}));
  EXPECT_EQ(ContextForDay(context_.path(), "2026-03-07").deploys.back().time, midnight - 1);
}

TEST_F(DeployTest, BaselineSurvivesARestartAndADamagedOneStartsEmpty) {
  Detect(now_);
  // Forgets the baseline in memory but leaves the file. That app.dll is then reported shows the
  // file was read, since a first sight reports nothing.
  ResetDeployBaseline();
  File("bin/app.dll", now_ - 60);
  Detect(now_);
  EXPECT_EQ(ContextForDay(context_.path(), "2026-03-07").deploys.size(), 1u);

  ResetContextCollectionForTesting();
  // Not closed, and with a list where a number belongs. Shop counts as seen for the first time
  // again, so app.dll is no deploy.
  WriteFile(context_.File("deploy-baseline.json"), "{\"Shop\": [1], \"Other\": 5");
  Detect(now_);
  EXPECT_TRUE(ContextForDay(context_.path(), "2026-03-07").deploys.empty());
  JsonValue root;
  std::string error;
  ASSERT_TRUE(ParseJson(Baseline(), root, error, false));
  // Only Shop is written back; nothing of the damaged text, such as Other, is carried over.
  EXPECT_EQ(root.members.size(), 1u);
}

TEST_F(DeployTest, WithoutIisNothingRunsAndTheBaselineIsNotTouched) {
  ChangedDays changed;
  DetectDeploys(nullptr, context_.path(), now_, changed);
  EXPECT_TRUE(changed.empty());
  platform::FileInfo info;
  EXPECT_FALSE(platform::GetFileInfo(context_.File("deploy-baseline.json"), info));
}

}  // namespace
}  // namespace tarv::net
