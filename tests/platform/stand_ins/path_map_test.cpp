/*
 * Checks how Windows paths, variables and %name% texts are turned into local ones. The results
 * depend on environment variables, so the fixture first clears those that would change them, and a
 * test then sets just the ones it needs. Path mapping builds on the drive and share roots and on
 * the system drive; text expansion builds on the same variable lookup, with its defaults and its
 * indifference to case.
 */
#include "platform/stand_ins/path_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/test_support.h"

namespace tarv::platform {
namespace {

using test::ScopedEnv;

// Every test starts from a machine without Windows variables or root
// overrides.
class PathMapTest : public ::testing::Test {
 protected:
  // Both spellings of a name are cleared because the environment here is case-sensitive while the
  // lookup is not: a leftover WINDIR would otherwise answer for windir. TARV_PLATFORM_ROOT is left
  // alone, and the first test relies on it.
  void SetUp() override {
    for (const char* name : {"SystemDrive", "SYSTEMDRIVE", "SystemRoot", "SYSTEMROOT", "windir", "WINDIR",
                             "TARV_DRIVE_ROOT", "TARV_SHARE_ROOT"}) {
      env_.Set(name, std::nullopt);
    }
  }
  ScopedEnv env_;
};

TEST_F(PathMapTest, RootsFollowOverridesThenPlatformRootThenMachine) {
  // Kept as a copy, since the variable behind it is removed further down.
  std::string root = PlatformRoot();
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(DriveRoot(), root + "/drives");
  EXPECT_EQ(ShareRoot(), root + "/shares");

  // The trailing slash is dropped from the result, so that joining a folder to the root gives no
  // double slash.
  env_.Set("TARV_DRIVE_ROOT", "/srv/disks/");
  env_.Set("TARV_SHARE_ROOT", "/srv/unc");
  EXPECT_EQ(DriveRoot(), "/srv/disks");
  EXPECT_EQ(ShareRoot(), "/srv/unc");

  // An empty override counts as none. With the platform root gone as well, both roots fall back to
  // /mnt.
  env_.Set("TARV_DRIVE_ROOT", "");
  env_.Set("TARV_SHARE_ROOT", std::nullopt);
  env_.Set("TARV_PLATFORM_ROOT", std::nullopt);
  EXPECT_EQ(DriveRoot(), "/mnt");
  EXPECT_EQ(ShareRoot(), "/mnt/shares");
}

TEST_F(PathMapTest, MapsDrivesSharesAndRootlessPaths) {
  env_.Set("TARV_DRIVE_ROOT", "/d");
  env_.Set("TARV_SHARE_ROOT", "/s");
  struct Case {
    const char* windows;
    const char* local;
  };
  // Drive letters become lower case while server and folder names keep theirs. A ".." cannot climb
  // above the drive, nor above server and share: \\SERVER\c$\..\..\..\etc stays at
  // /s/SERVER/c$/etc. Paths without a drive, even an empty one, start at the system drive, which
  // is C: here.
  const Case cases[] = {
      {"C:\\inetpub\\logs\\LogFiles", "/d/c/inetpub/logs/LogFiles"},
      {"D:\\Logs\\Shop\\W3SVC3", "/d/d/Logs/Shop/W3SVC3"},
      {"e:/mixed\\separators//and\\\\doubles\\", "/d/e/mixed/separators/and/doubles"},
      {"C:\\", "/d/c"},
      {"C:", "/d/c"},
      {"C:relative\\x", "/d/c/relative/x"},
      {"C:\\a\\.\\b\\..\\c", "/d/c/a/c"},
      {"C:\\..\\..\\etc\\passwd", "/d/c/etc/passwd"},  // Windows stops ".." at the drive's root
      {"\\\\SERVER\\c$\\inetpub\\logs", "/s/SERVER/c$/inetpub/logs"},
      {"//web01/d$/Logs", "/s/web01/d$/Logs"},
      {"\\\\SERVER\\Logs", "/s/SERVER/Logs"},
      {"\\\\SERVER\\c$\\..\\..\\..\\etc", "/s/SERVER/c$/etc"},
      {"\\Windows\\System32", "/d/c/Windows/System32"},
      {"logs\\x", "/d/c/logs/x"},
      {"..\\..\\etc", "/d/c/etc"},
      {"", "/d/c"},
  };
  for (const Case& c : cases) {
    std::string local;
    ASSERT_TRUE(MapWindowsPath(c.windows, local)) << c.windows;
    EXPECT_EQ(local, c.local) << c.windows;
  }
}

TEST_F(PathMapTest, RootlessPathsLandOnTheSystemDrive) {
  env_.Set("TARV_DRIVE_ROOT", "/d");
  env_.Set("SystemDrive", "E:");
  std::string local;
  ASSERT_TRUE(MapWindowsPath("\\inetpub\\logs", local));
  EXPECT_EQ(local, "/d/e/inetpub/logs");
}

TEST_F(PathMapTest, RefusesUncPathsWithoutPlainServerAndShare) {
  // Server and share become folder names below the share root, so an empty name, "." or ".." in
  // either place would lead to another folder. The last entry needs its explicit length of 6,
  // because a plain C string would end at the NUL.
  const std::string_view refused[] = {
      "\\\\",
      "\\\\SERVER",
      "\\\\SERVER\\",
      "\\\\SERVER\\\\c$\\x",  // empty share name
      "\\\\..\\c$\\x",
      "\\\\.\\c$\\x",
      "\\\\SERVER\\..\\x",
      "\\\\\\c$\\x",  // empty server name
      std::string_view("C:\\a\0b", 6),
  };
  for (std::string_view path : refused) {
    std::string local = "untouched";
    EXPECT_FALSE(MapWindowsPath(path, local)) << path;
  }
}

TEST(IsPlainPathComponent, AcceptsOnlyOneFolderName) {
  // Dots are refused just as the whole names "." and "..", so "a..b" and "..." pass.
  for (std::string_view name : {"SERVER", "web-01.corp.example", "c$", "a..b", "...", "fe80::1"}) {
    EXPECT_TRUE(IsPlainPathComponent(name)) << name;
  }
  for (std::string_view name : {"", ".", "..", "a/b", "a\\b", "/", "\\"}) {
    EXPECT_FALSE(IsPlainPathComponent(name)) << name;
  }
  EXPECT_FALSE(IsPlainPathComponent(std::string_view("a\0b", 3)));
}

TEST_F(PathMapTest, WindowsVariablesIgnoreCaseAndHaveSystemDefaults) {
  EXPECT_EQ(WindowsEnvironmentValue("SystemDrive"), "C:");
  EXPECT_EQ(WindowsEnvironmentValue("systemdrive"), "C:");
  EXPECT_EQ(WindowsEnvironmentValue("SystemRoot"), "C:\\Windows");
  EXPECT_EQ(WindowsEnvironmentValue("WINDIR"), "C:\\Windows");
  EXPECT_EQ(SystemWindowsFolder(), "C:\\Windows");
  EXPECT_EQ(WindowsEnvironmentValue("TarvNoSuchVariable"), std::nullopt);

  env_.Set("SYSTEMROOT", "D:\\WinNT");
  env_.Set("TarvSample", "value");
  env_.Set("TarvEmpty", "");
  // Set as SYSTEMROOT and found as SystemRoot, in place of the default.
  EXPECT_EQ(WindowsEnvironmentValue("SystemRoot"), "D:\\WinNT");
  EXPECT_EQ(WindowsEnvironmentValue("windir"), "D:\\WinNT");  // windir follows SystemRoot
  EXPECT_EQ(SystemWindowsFolder(), "D:\\WinNT");
  EXPECT_EQ(WindowsEnvironmentValue("TARVSAMPLE"), "value");
  // A variable that is set but empty reads like one that is not set.
  EXPECT_EQ(WindowsEnvironmentValue("TarvEmpty"), std::nullopt);
}

TEST_F(PathMapTest, ExpandsLikeWindowsEnvironmentStrings) {
  env_.Set("TarvSample", "value");
  struct Case {
    const char* text;
    const char* expanded;
  };
  // Unknown names stay in the text with both percent signs, and the closing sign does not open the
  // next name. In %TarvUnknown%TarvSample% the second sign is used up by the unknown name, so
  // TarvSample is left as it is. The pair in %%TarvSample% is used up in the same way.
  const Case cases[] = {
      {"%SystemDrive%\\inetpub\\logs", "C:\\inetpub\\logs"},
      {"%systemdrive%\\x;%SYSTEMROOT%\\y", "C:\\x;C:\\Windows\\y"},
      {"no variables", "no variables"},
      {"%TarvUnknown%\\x", "%TarvUnknown%\\x"},
      {"%TarvUnknown%TarvSample%", "%TarvUnknown%TarvSample%"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"%%TarvSample%", "%%TarvSample%"},
      {"a%TarvSample%b%tarvsample%", "avaluebvalue"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(ExpandEnvironmentText(c.text, 4096, out)) << c.text;
    EXPECT_EQ(out, c.expanded) << c.text;
  }
}

TEST_F(PathMapTest, ExpansionFailsWhenTheResultDoesNotFit) {
  env_.Set("TarvLong", std::string(4000, 'x'));
  std::string out;
  // 4,095 characters and the terminating NUL fill a buffer of 4,096 exactly.
  ASSERT_TRUE(ExpandEnvironmentText("%TarvLong%" + std::string(95, 'y'), 4096, out));
  EXPECT_EQ(out.size(), 4095u);
  // One character more gives 4,000 + 96 = 4,096, which leaves no room for the NUL.
  EXPECT_FALSE(ExpandEnvironmentText("%TarvLong%" + std::string(96, 'y'), 4096, out));
  // Characters, not bytes: 4,095 two-byte characters fit, four-byte ones need
  // two units each.
  std::string umlauts;
  for (int i = 0; i < 4095; ++i) umlauts += "\xC3\xBC";
  EXPECT_TRUE(ExpandEnvironmentText(umlauts, 4096, out));
  std::string emoji;
  // 2,048 characters of two UTF-16 units make 4,096 units, one more than the 4,095 that fit.
  for (int i = 0; i < 2048; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(ExpandEnvironmentText(emoji, 4096, out));
  // Repeated references stop at the limit instead of growing without bound.
  std::string many;
  // In full this would be 400 million characters; the second reference already passes the limit.
  for (int i = 0; i < 100000; ++i) many += "%TarvLong%";
  EXPECT_FALSE(ExpandEnvironmentText(many, 4096, out));
  EXPECT_LE(out.size(), 4095u);
}

}  // namespace
}  // namespace tarv::platform
