/*
 * Files that hold secrets are created, read, narrowed and probed here, and the tests look at
 * modes, owner and content afterwards. Creation never overwrites, reading refuses links and
 * anything but a regular file below a size limit, and the writability checks leave the disk as it
 * was.
 */
#include "platform/files/private_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace tarv::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

TEST(PrivateFile, CreatedForTheOwnerOnlyAndNeverOverAnotherFile) {
  TempDir dir;
  std::string path = dir.File("machine.key");
  ASSERT_TRUE(CreatePrivateFile(path, "0123456789"));
  std::string bytes;
  FileOwnerMode owner;
  ASSERT_TRUE(ReadFileWithOwner(path, 100, bytes, owner));
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_EQ(owner.mode, 0600u);
  EXPECT_EQ(owner.owner, EffectiveUserId());

  std::string error;
  // A second creation must fail and not truncate: replacing an existing key would make what was
  // protected with it unreadable. The read below confirms the old bytes.
  EXPECT_FALSE(CreatePrivateFile(path, "other", &error));
  EXPECT_EQ(error, "exists");
  ASSERT_TRUE(ReadFileWithOwner(path, 100, bytes, owner));
  EXPECT_EQ(bytes, "0123456789");
}

TEST(PrivateFile, ReadRefusesLinksFoldersAndLargeFiles) {
  TempDir dir;
  WriteFile(dir.File("real"), "secret");
  fs::create_symlink(dir.File("real"), dir.File("link"));
  fs::create_directory(dir.File("folder"));
  // The limit itself is already too large: "secret" has 6 bytes and is refused at 6.
  const struct {
    std::string path;
    uint64_t limit;
    const char* word;
  } cases[] = {{dir.File("link"), 100, "symbolicLink"},
               {dir.File("folder"), 100, "notRegular"},
               {dir.File("real"), 6, "tooLarge"},
               {dir.File("missing"), 100, "notFound"}};
  for (const auto& c : cases) {
    // A refused read leaves the caller's bytes alone.
    std::string bytes = "kept";
    FileOwnerMode owner;
    std::string error;
    EXPECT_FALSE(ReadFileWithOwner(c.path, c.limit, bytes, owner, &error)) << c.path;
    EXPECT_EQ(error, c.word) << c.path;
    EXPECT_EQ(bytes, "kept");
  }
}

TEST(PrivateFile, RestrictToOwnerDropsEveryOtherBit) {
  TempDir dir;
  std::string path = dir.File("keys.json");
  WriteFile(path, "{}");
  // Starts from 0777, so the owner's execute bit has to go as well, leaving 0600.
  fs::permissions(path, fs::perms::all);
  ASSERT_TRUE(RestrictToOwner(path));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  std::string error;
  EXPECT_FALSE(RestrictToOwner(dir.File("missing"), &error));
  EXPECT_EQ(error, "notFound");
}

TEST(PrivateFile, WritableChecksChangeNothing) {
  TempDir dir;
  EXPECT_TRUE(CanWriteFolder(dir.path()));
  EXPECT_FALSE(CanWriteFolder(dir.File("missing")));
  WriteFile(dir.File("keys.json"), "{}");
  EXPECT_TRUE(CanOpenForWriting(dir.File("keys.json")));
  EXPECT_EQ(test::ReadFile(dir.File("keys.json")), "{}");
  // Asking must not create the file, as opening with a create flag would.
  EXPECT_FALSE(CanOpenForWriting(dir.File("missing")));
  EXPECT_FALSE(fs::exists(dir.File("missing")));
}

}  // namespace
}  // namespace tarv::platform
