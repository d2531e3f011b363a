/*
 * Checks the settings store that keeps registry-style typed values in a JSON file, along with the
 * data folder and the key generator. Values go through the Write and Read calls, or straight into
 * the file where the writers would not produce such data, and a value that does not fit the type
 * asked for reads as missing. Damaged files and failed writes must leave the old bytes in place.
 * The choice between the machine's and the user's root is fixed on first use, so the second root
 * is tested in a child process that reports back through a marker file.
 */
#include "config/registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "config/key_store.h"
#include "config/keys.h"
#include "core/files.h"
#include "platform/env.h"
#include "platform/fault.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunCommand;
using test::WriteFile;

// Each test starts with a settings key of its own.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() { env_.Set("TARV_PLATFORM_ROOT", root_.path()); }

  // Declared before env_, so it is destroyed after it: the variable no longer names the folder
  // when the folder goes.
  test::TempDir root_;
  test::ScopedEnv env_;
};

TEST_F(RegistryTest, ValuesReadBackByType) {
  ASSERT_TRUE(WriteRegDword("MaskSensitive", 1));
  ASSERT_TRUE(WriteRegString("Name", "web01"));
  // The writer drops empty strings, so two entries read back. An empty string that is in the file
  // already ends the list instead, as the "Gap" value in the next test shows.
  ASSERT_TRUE(WriteRegMultiString("Folders", {"/a", "", "/b"}));
  EXPECT_EQ(ReadRegDword("MaskSensitive", 7), 1);
  EXPECT_EQ(ReadRegString("Name"), "web01");
  EXPECT_EQ(ReadRegMultiString("Folders"), (std::vector<std::string>{"/a", "/b"}));
  // A single string is accepted as a list of one.
  EXPECT_EQ(ReadRegMultiString("Name"), (std::vector<std::string>{"web01"}));
  // Another type reads as missing.
  EXPECT_EQ(ReadRegDword("Name", 7), 7);
  EXPECT_EQ(ReadRegString("MaskSensitive"), "");
  EXPECT_EQ(ReadRegDword("Absent", -3), -3);
  // The 32-bit value is read into a signed int, so 4294967295 comes back as -1.
  ASSERT_TRUE(WriteRegDword("Big", 4294967295u));
  EXPECT_EQ(ReadRegDword("Big", 0), -1);
  EXPECT_TRUE(RegValueExists("Folders"));
  ASSERT_TRUE(DeleteRegValue("Folders"));
  EXPECT_FALSE(RegValueExists("Folders"));
  // Deleting a value that is no longer there counts as success.
  EXPECT_TRUE(DeleteRegValue("Folders"));
  EXPECT_EQ(SettingsKeyFile(), platform::ProgramDataFolder() + "/registry/HKLM/Software/Kelvo.Net/Tarv.json");
}

TEST_F(RegistryTest, StoredValuesOfOtherTypesAndSizesReadAsMissing) {
  WriteFile(SettingsKeyFile(), R"({
    "Expand": {"type": "REG_EXPAND_SZ", "data": "%TEMP%"},
    "Qword": {"type": "REG_QWORD", "data": 5},
    "TooBig": {"type": "REG_DWORD", "data": 4294967296},
    "Negative": {"type": "REG_DWORD", "data": -1},
    "Fraction": {"type": "REG_DWORD", "data": 1.5},
    "TextDword": {"type": "REG_DWORD", "data": "7"},
    "Port0": {"type": "REG_DWORD", "data": 0},
    "Port65536": {"type": "REG_DWORD", "data": 65536},
    "Port1": {"type": "REG_DWORD", "data": 1},
    "Port65535": {"type": "REG_DWORD", "data": 65535},
    "Nul": {"type": "REG_SZ", "data": "one\u0000two"},
    "Empty": {"type": "REG_SZ", "data": ""},
    "Gap": {"type": "REG_MULTI_SZ", "data": ["a", "", "b"]},
    "Joined": {"type": "REG_MULTI_SZ", "data": ["a\u0000b", "c"]},
    "Untyped": "text"
  })");
  EXPECT_EQ(ReadRegString("Expand"), "");
  EXPECT_TRUE(ReadRegMultiString("Expand").empty());
  // The fallback -9 appears in none of the stored data, so getting it back proves that the value
  // was refused.
  for (const char* name : {"Qword", "TooBig", "Negative", "Fraction", "TextDword", "Untyped"}) {
    EXPECT_EQ(ReadRegDword(name, -9), -9) << name;
    EXPECT_EQ(ReadRegPort(name), 0) << name;
  }
  const struct {
    const char* name;
    // Valid ports run from 1 to 65535; 0 stands for "no usable port", whatever the reason.
    int port;
  } ports[] = {{"Port0", 0}, {"Port65536", 0}, {"Port1", 1}, {"Port65535", 65535}, {"Nul", 0}};
  for (const auto& p : ports) EXPECT_EQ(ReadRegPort(p.name), p.port) << p.name;
  // A single string stops at the zero character, while the list reader splits there and gives both
  // halves.
  EXPECT_EQ(ReadRegString("Nul"), "one");
  EXPECT_EQ(ReadRegMultiString("Nul"), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(ReadRegMultiString("Empty").empty());
  // The empty entry ends the list, so "b" after it is not read.
  EXPECT_EQ(ReadRegMultiString("Gap"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(ReadRegMultiString("Joined"), (std::vector<std::string>{"a", "b", "c"}));
  // Existence is about the name alone; the value need not be readable.
  EXPECT_TRUE(RegValueExists("Untyped"));
}

TEST_F(RegistryTest, DamagedKeyReadsEmptyAndIsNotOverwritten) {
  WriteFile(SettingsKeyFile(), "{\"MaskSensitive\":");
  EXPECT_EQ(ReadRegDword("MaskSensitive", 0), 0);
  EXPECT_FALSE(RegValueExists("MaskSensitive"));
  // Writing over a file that cannot be parsed would lose its other values, so writing and deleting
  // both fail.
  EXPECT_FALSE(WriteRegString("Name", "web01"));
  EXPECT_FALSE(DeleteRegValue("MaskSensitive"));
  EXPECT_EQ(ReadFile(SettingsKeyFile()), "{\"MaskSensitive\":");
}

TEST_F(RegistryTest, FailedWriteKeepsTheKey) {
  ASSERT_TRUE(WriteRegString("Name", "web01"));
  // The new content is complete only under another name when the rename fails, so the old value
  // can still be read.
  platform::InjectFault(platform::FaultPoint::Rename, 0, EIO);
  EXPECT_FALSE(WriteRegString("Name", "web02"));
  EXPECT_EQ(ReadRegString("Name"), "web01");
}

TEST_F(RegistryTest, DeletingWithoutAKeyCreatesNone) {
  EXPECT_TRUE(DeleteRegValue("Token"));
  EXPECT_FALSE(fs::exists(SettingsKeyFile()));
  // The check for write access does its work on the real file and leaves it behind, unlike the
  // delete above, but it adds no value.
  EXPECT_TRUE(CanWriteSettings());
  EXPECT_TRUE(fs::exists(SettingsKeyFile()));
  EXPECT_FALSE(RegValueExists("Token"));
}

TEST_F(RegistryTest, DataFolderAndItsSubfolders) {
  std::string folder = DataFolder();
  ASSERT_EQ(folder, platform::ProgramDataFolder());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(DataFolder(""), folder);
  EXPECT_EQ(DataFolder("store"), folder + "/store");
  EXPECT_TRUE(fs::is_directory(folder + "/store"));
  WriteFile(folder + "/blocked", "a file");
  // A file stands where the folder should be. The empty result is the only sign of failure here,
  // so callers must test for it before adding a file name.
  EXPECT_EQ(DataFolder("blocked"), "");
}

// The folder of keys.json and machine.key: nobody else lists it or reads what
// its subfolders hold, whether it is new or was left open by an older build;
// the machine settings key under it stays readable by every user.
TEST_F(RegistryTest, DataFolderIsClosedToOtherUsers) {
  auto modeOf = [](const std::string& path) {
    return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
  };
  const std::string folder = platform::ProgramDataFolder();
  // Mode 0711 gives the owner everything and lets others pass through without listing the folder.
  // A stricter 0700 is left alone and not widened. The subfolder ends at 0700 in each case.
  const struct {
    const char* name;
    int before;  // -1: no folder yet
    unsigned after;
  } cases[] = {
      {"made fresh", -1, 0711},
      {"left open", 0755, 0711},
      {"open to the group for writing", 0775, 0711},
      {"already closed stays closed", 0700, 0700},
  };
  for (const auto& c : cases) {
    // Each case starts without the folder, so no mode is carried over from the one before.
    fs::remove_all(folder);
    if (c.before >= 0) {
      fs::create_directories(folder + "/store");
      fs::permissions(folder, static_cast<fs::perms>(c.before));
      fs::permissions(folder + "/store", static_cast<fs::perms>(c.before));
    }
    ASSERT_EQ(DataFolder(), folder) << c.name;
    EXPECT_EQ(modeOf(folder), c.after) << c.name;
    ASSERT_EQ(DataFolder("store"), folder + "/store") << c.name;
    EXPECT_EQ(modeOf(folder + "/store"), 0700u) << c.name;
  }
  ASSERT_TRUE(WriteRegString("Name", "web01"));
  // 0004 is the read bit for other users. The file lies below the data folder, so they also need
  // the pass-through bit of 0711 to reach it.
  EXPECT_NE(modeOf(SettingsKeyFile()) & 0004u, 0u);
  ASSERT_EQ(DataFolder(), folder);
  EXPECT_EQ(ReadRegString("Name"), "web01");
}

TEST_F(RegistryTest, GenerateKeyUsesTheAlphabetWithoutLookAlikes) {
  // The characters are random, so fifty keys are drawn to make a stray one likely to show. The
  // alphabet leaves out I, L, O, 0 and 1.
  for (int i = 0; i < 50; ++i) {
    std::string key = GenerateKey();
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of("ABCDEFGHJKMNPQRSTUVWXYZ23456789"), std::string::npos) << key;
  }
  platform::InjectFault(platform::FaultPoint::Random, 0, EIO);
  EXPECT_EQ(GenerateKey(), "");
}

// The root is chosen once per process, so the current user's root is shown in
// a process of its own, started with TARV_SETTINGS_HKCU=0.
TEST_F(RegistryTest, CurrentUserRootWhenAskedAtAnyValue) {
  // This call settles the root for the whole process, which is why setting the variable afterwards
  // changes nothing.
  EXPECT_EQ(SettingsRootKey(), SettingsRoot::LocalMachine);
  env_.Set("TARV_SETTINGS_HKCU", "1");
  EXPECT_EQ(SettingsRootKey(), SettingsRoot::LocalMachine);
  const std::string self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(RunCommand("TARV_SETTINGS_HKCU=0 TARV_TEST_CHILD_ROOT='" + root_.path() + "' '" + self +
                       "' --gtest_filter=CurrentUserChild.* > /dev/null 2>&1"),
            0);
  // Exit code 0 is not enough, since a run that skips its test or matches none ends the same way.
  // The marker file shows the child got to its end without a failure.
  EXPECT_TRUE(fs::exists(root_.File("child-passed")));
}

TEST(CurrentUserChild, KeyAndMigration) {
  auto root = platform::GetEnv("TARV_TEST_CHILD_ROOT");
  // In an ordinary run of the whole suite the variable is missing and the test skips itself.
  if (!root) GTEST_SKIP() << "started by CurrentUserRootWhenAskedAtAnyValue";
  test::ScopedEnv env;
  env.Set("TARV_PLATFORM_ROOT", root);
  ASSERT_EQ(SettingsRootKey(), SettingsRoot::CurrentUser);
  // The variable is removed after the first use, and the root must stay the current user's.
  env.Set("TARV_SETTINGS_HKCU", std::nullopt);
  ASSERT_EQ(SettingsRootKey(), SettingsRoot::CurrentUser);
  EXPECT_EQ(SettingsKeyFile(), platform::UserConfigFolder() + "/registry/HKCU/Software/Kelvo.Net/Tarv.json");
  ASSERT_TRUE(WriteRegString("Token", "REGTOKEN"));
  // Keys under the current user's settings are not moved, and the registry
  // token is used as it is.
  KeyMigration result = MigrateKeysFromRegistry();
  EXPECT_EQ(result.moved, 0);
  EXPECT_TRUE(result.removed);
  EXPECT_EQ(GetOrCreateToken(nullptr), "REGTOKEN");
  EXPECT_FALSE(fs::exists(KeysPath()));
  EXPECT_EQ(ReadRegString("Token"), "REGTOKEN");
  // Written only after a run without failures, since the parent takes this file as proof of
  // success.
  if (!HasFailure()) WriteFile(*root + "/child-passed", "");
}

}  // namespace
}  // namespace tarv
