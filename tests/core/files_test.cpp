/*
 * Checks the file helpers against real temporary folders: walking a tree, making names and
 * folders, atomic writes, bounded reads and modification times. Failures that a disk rarely shows
 * are made with InjectFault just before the call under test. The write tests also count the
 * folder's entries afterwards, which would reveal a temporary file left behind.
 */
#include "core/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/fault.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Returns the paths relative to folder. The + 1 skips the separator, so folder must not end in
// one.
std::vector<std::string> Walk(const std::string& folder, int depth) {
  std::vector<std::string> seen;
  WalkFiles(folder, depth, [&](const std::string& path, const platform::DirEntry& entry) {
    EXPECT_EQ(path.substr(path.size() - entry.name.size()), entry.name);
    seen.push_back(path.substr(folder.size() + 1));
  });
  return seen;
}

TEST(WalkFiles, FilesFirstThenSubfoldersDownToTheDepth) {
  TempDir dir;
  WriteFile(dir.File("a.log"), "a");
  WriteFile(dir.File("b/b.log"), "bb");
  WriteFile(dir.File("b/c/c.log"), "ccc");
  WriteFile(dir.File("z.log"), "z");

  struct Case {
    int depth;
    std::vector<std::string> files;
  };
  // A depth of -1 behaves like 0: the folder's own files are still reported.
  const Case cases[] = {
      {-1, {"a.log", "z.log"}},
      {0, {"a.log", "z.log"}},
      {1, {"a.log", "z.log", "b/b.log"}},
      {2, {"a.log", "z.log", "b/b.log", "b/c/c.log"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen = Walk(dir.path(), c.depth);
    // The file system's own order within a folder; files of a folder always
    // come before anything below it.
    ASSERT_EQ(seen.size(), c.files.size()) << c.depth;
    // Only the two files of the top folder can come in either order, as each deeper folder holds
    // one file. The size check before this makes sure that there are two to sort.
    std::sort(seen.begin(), seen.begin() + 2);
    EXPECT_EQ(seen, c.files) << c.depth;
  }
}

TEST(WalkFiles, ReportsSizesAndSkipsSymbolicLinks) {
  TempDir dir;
  WriteFile(dir.File("real.log"), "12345");
  WriteFile(dir.File("elsewhere/hidden.log"), "x");
  fs::create_directory(dir.File("sub"));
  fs::create_symlink(dir.File("real.log"), dir.File("link.log"));
  fs::create_directory_symlink(dir.File("elsewhere"), dir.File("sub/linked"));
  fs::create_symlink(dir.File("missing"), dir.File("dangling.log"));

  std::vector<std::string> seen;
  // The depth of 5 would reach hidden.log if the link to its folder were followed.
  WalkFiles(dir.File("sub"), 5,
            [&](const std::string& path, const platform::DirEntry&) { seen.push_back(path); });
  EXPECT_TRUE(seen.empty());

  uint64_t size = 0;
  seen.clear();
  WalkFiles(dir.path(), 0, [&](const std::string& path, const platform::DirEntry& entry) {
    seen.push_back(path);
    size = entry.info.size;
  });
  // Neither the link to an existing file nor the dangling one is reported. hidden.log is missing
  // because depth 0 does not enter its folder.
  EXPECT_EQ(seen, std::vector<std::string>{dir.File("real.log")});
  EXPECT_EQ(size, 5u);
}

TEST(WalkFiles, UnreadableFolderIsEmpty) {
  TempDir dir;
  WriteFile(dir.File("file"), "x");
  // A missing folder and a path that is a file both give no callback, so a caller can't tell them
  // from an empty folder.
  EXPECT_TRUE(Walk(dir.File("missing"), 3).empty());
  EXPECT_TRUE(Walk(dir.File("file"), 3).empty());
}

TEST(SafeNamePart, ReplacesWhatAFileNameCannotHold) {
  struct Case {
    std::string text;
    std::string name;
  };
  // Each forbidden character becomes one underscore, so the length stays. Dots and spaces are cut
  // from the end only, again and again, and a name with nothing left becomes "_". One literal is
  // split because \x1Fb would be read as a single escape.
  const Case cases[] = {
      {"a:b?c", "a_b_c"},
      {"\\/:*?\"<>|", "_________"},
      {"a\x01\x1F"
       "b",
       "a__b"},
      {"name.", "name"},
      {"name ", "name"},
      {"name. . ", "name"},
      {"...", "_"},
      {"..", "_"},
      {".", "_"},
      {"", "_"},
      {"..a", "..a"},
      {"r\xC3\xA9sum\xC3\xA9 \xE5\x90\x8D", "r\xC3\xA9sum\xC3\xA9 \xE5\x90\x8D"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeNamePart(c.text), c.name) << c.text;
}

TEST(CreateDirectories, CreatesMissingParents) {
  TempDir dir;
  WriteFile(dir.File("file"), "x");
  struct Case {
    std::string path;
    bool ok;
  };
  // A folder that already exists is a success, as is a path with a separator at its end. A file in
  // the way fails, both as the target and as a parent. 300 characters are more than the 255 bytes
  // Linux file systems commonly allow for a name.
  const Case cases[] = {
      {dir.path(), true},
      {dir.File("a/b/c"), true},
      {dir.File("a/b/c"), true},
      {dir.File("x/y/"), true},
      {dir.File("file"), false},
      {dir.File("file/sub"), false},
      {"", false},
      // No separator and not creatable.
      {std::string(300, 'n'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateDirectories(c.path), c.ok) << c.path;
    if (c.ok) {
      EXPECT_TRUE(fs::is_directory(c.path)) << c.path;
    }
  }
}

TEST(WriteFileAtomic, ReplacesTheWholeContent) {
  TempDir dir;
  std::string path = dir.File("report.json");
  std::string error = "untouched";
  ASSERT_TRUE(WriteFileAtomic(path, "a long first version", error));
  EXPECT_EQ(ReadFile(path), "a long first version");
  ASSERT_TRUE(WriteFileAtomic(path, "short", error));
  EXPECT_EQ(ReadFile(path), "short");
  ASSERT_TRUE(WriteFileAtomic(path, "", error));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  // Success leaves the error text alone, so it has a meaning only after a false result.
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomic, TakesTheLongestNameAndTheGivenMode) {
  TempDir dir;
  // 251 + 4 = 255 bytes, the usual limit for a name. A temporary name made by adding to this one
  // would be too long to create.
  std::string path = dir.File(std::string(251, 'k') + ".key");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(path, "secret", error, 0600)) << error;
  EXPECT_EQ(ReadFile(path), "secret");
  // Compares all permission bits, so access for group or others would fail the test as well.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomic, FailureSaysCannotWriteAndLeavesNothing) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(dir.File("missing/report.json"), "x", error));
  EXPECT_EQ(error, "cannotWrite");
  // The missing parent folder is not created; that is left to CreateDirectories.
  EXPECT_FALSE(fs::exists(dir.File("missing")));

  std::string path = dir.File("report.json");
  WriteFile(path, "old");
  error.clear();
  // The next write fails as on a full disk. The old content has to survive, so the new one may not
  // be written over it directly.
  platform::InjectFault(platform::FaultPoint::Write, 0, ENOSPC);
  EXPECT_FALSE(WriteFileAtomic(path, "new", error));
  EXPECT_EQ(error, "cannotWrite");
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ReadWholeFile, ReadsAllOrTheFirstBytes) {
  TempDir dir;
  std::string content;
  // As 7 and 256 have no common factor, the 1024 bytes run through all 256 values four times,
  // including zero bytes and line ends.
  for (int i = 0; i < 1024; ++i) content.push_back(static_cast<char>(i * 7));
  WriteFile(dir.File("kib"), content);
  WriteFile(dir.File("empty"), "");
  struct Case {
    std::string name;
    uint64_t maxBytes;
    bool ok;
    std::string expected;
  };
  // A maxBytes of 0 means no limit, and one above the size gives the whole file. If the file can't
  // be opened, out keeps what it held.
  const Case cases[] = {
      {"kib", 0, true, content}, {"kib", 4096, true, content},    {"kib", 100, true, content.substr(0, 100)},
      {"empty", 0, true, ""},    {"missing", 0, false, "before"},
  };
  for (const Case& c : cases) {
    std::string out = "before";
    EXPECT_EQ(ReadWholeFile(dir.File(c.name), out, c.maxBytes), c.ok) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  std::string out;
  EXPECT_FALSE(ReadWholeFile(dir.path(), out));
}

TEST(ReadWholeFile, RefusesFilesOfFourGibibytesOrMore) {
  TempDir dir;
  // Sparse files: nothing near their size is written or read.
  struct Case {
    uint64_t size;
    uint64_t maxBytes;
    bool ok;
  };
  // The size of the file decides, not the bytes asked for: at the limit even a read of 10 bytes is
  // refused.
  const Case cases[] = {
      {kWholeFileLimit - 1, 10, true},
      {kWholeFileLimit, 10, false},
      {5 * (uint64_t{1} << 30), 4096, false},
  };
  for (const Case& c : cases) {
    std::string path = dir.File("sparse");
    WriteFile(path, "head");
    // Growing the file fills it with zero bytes, so the first 10 bytes are "head" and six zeros.
    fs::resize_file(path, c.size);
    std::string out;
    EXPECT_EQ(ReadWholeFile(path, out, c.maxBytes), c.ok) << c.size;
    if (c.ok) {
      EXPECT_EQ(out, std::string("head") + std::string(6, '\0'));
    }
  }
}

TEST(ReadWholeFile, ReadErrorIsAnError) {
  TempDir dir;
  WriteFile(dir.File("file"), "content");
  platform::InjectFault(platform::FaultPoint::Read, 0, EIO);
  std::string out;
  // A failed read must not pass for a short or empty file.
  EXPECT_FALSE(ReadWholeFile(dir.File("file"), out));
}

TEST(FileModifiedTime, SetsAndReadsUnixSeconds) {
  TempDir dir;
  std::string path = dir.File("file");
  WriteFile(path, "x");
  // Covers a time before 1970 and one in 2100, which is beyond a signed 32-bit number of seconds.
  for (int64_t seconds : {int64_t{1700000000}, int64_t{1}, int64_t{-86400}, int64_t{4102444800}}) {
    ASSERT_TRUE(SetFileModifiedUnix(path, seconds));
    EXPECT_EQ(FileModifiedUnix(path), seconds);
  }
  // A file that can't be read gives 0, the same number as 1970-01-01 00:00:00.
  EXPECT_EQ(FileModifiedUnix(dir.File("missing")), 0);
  EXPECT_FALSE(SetFileModifiedUnix(dir.File("missing"), 1700000000));
}

}  // namespace
}  // namespace tarv
