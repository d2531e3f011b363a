#include "config/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "core/files.h"

namespace tarv {
namespace {

TEST(Registry, ValuesReadBackByType) {
  ASSERT_TRUE(WriteRegDword("MaskSensitive", 1));
  ASSERT_TRUE(WriteRegString("Name", "web01"));
  ASSERT_TRUE(WriteRegMultiString("Folders", {"/a", "", "/b"}));
  EXPECT_EQ(ReadRegDword("MaskSensitive", 7), 1);
  EXPECT_EQ(ReadRegString("Name"), "web01");
  EXPECT_EQ(ReadRegMultiString("Folders"), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(ReadRegMultiString("Name"), (std::vector<std::string>{"web01"}));
  // Another type reads as missing.
  EXPECT_EQ(ReadRegDword("Name", 7), 7);
  EXPECT_EQ(ReadRegString("MaskSensitive"), "");
  EXPECT_EQ(ReadRegDword("Absent", -3), -3);
  EXPECT_TRUE(RegValueExists("Folders"));
  ASSERT_TRUE(DeleteRegValue("Folders"));
  EXPECT_FALSE(RegValueExists("Folders"));
  EXPECT_TRUE(DeleteRegValue("Folders"));
}

TEST(Registry, PortsOutsideTheRangeReadAsZero) {
  const struct {
    uint32_t stored;
    int port;
  } cases[] = {{0, 0}, {1, 1}, {65535, 65535}, {65536, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteRegDword("Port", c.stored));
    EXPECT_EQ(ReadRegPort("Port"), c.port) << c.stored;
  }
  ASSERT_TRUE(WriteRegString("Port", "8080"));
  EXPECT_EQ(ReadRegPort("Port"), 0);
}

TEST(Registry, DamagedKeyFileReadsEmpty) {
  ASSERT_TRUE(WriteRegDword("MaskSensitive", 1));
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(SettingsKeyFile(), "{\"MaskSensitive\":", error));
  EXPECT_EQ(ReadRegDword("MaskSensitive", 0), 0);
}

TEST(GenerateKey, TwentyCharactersWithoutLookAlikes) {
  for (int i = 0; i < 50; ++i) {
    std::string key = GenerateKey();
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of("ABCDEFGHJKMNPQRSTUVWXYZ23456789"), std::string::npos) << key;
  }
}

TEST(DataFolder, EmptySubIsTheFolderItself) {
  std::string folder = DataFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(DataFolder(""), folder);
  EXPECT_EQ(DataFolder("store"), folder + "/store");
}

}  // namespace
}  // namespace tarv
