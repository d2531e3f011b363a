#include <gtest/gtest.h>

#include "logs/compressed/zip.h"
#include "tests/support/test_support.h"

namespace tarv::test {
namespace {

// More than 65,535 entries: the end record's count overflows and zipfile
// writes the ZIP64 end record and locator.
TEST(ZipSlow, EveryEntryOfAZip64Directory) {
  TempDir dir;
  ASSERT_EQ(RunCommand("python3 " + TestData("zip/make_zips.py") + " " + dir.path() + " many"), 0);
  std::vector<ZipEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadZipDirectory(dir.File("many.zip"), entries, error)) << error;
  ASSERT_EQ(entries.size(), 65536u);
  EXPECT_EQ(entries.front().name, "m/00000.log");
  EXPECT_EQ(entries.back().name, "m/65535.log");
  uint64_t dataOffset = 0;
  EXPECT_TRUE(OpenZipEntry(dir.File("many.zip"), entries.back(), dataOffset, error)) << error;
}

}  // namespace
}  // namespace tarv::test
