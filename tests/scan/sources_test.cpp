/*
 * Checks how given paths become a SourceSet, and how KeepLatest thins that set afterwards. Small
 * tests first cover the rules for names and first bytes. The Sources fixture then writes folders,
 * plain files and zip archives into a temporary folder and compares the sorted list that
 * BuildSourceSet returns, with its error marks and zip details. The Latest fixture also sets
 * modified times, which must be in place before the set is built because the set carries them to
 * KeepLatest. Several tests keep names that differ only in case, so they need a file system that
 * tells case apart.
 */
#include "scan/sources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/summary_magic.h"
#include "platform/files/files.h"
#include "tests/scan/archive_writer.h"
#include "tests/support/test_support.h"

namespace tarv::test {
namespace {

const std::string kW3c =
    "#Software: Microsoft Internet Information Services 10.0\r\n"
    "#Fields: date time cs-method cs-uri-stem sc-status time-taken\r\n"
    "2024-01-01 10:00:00 GET / 200 15\r\n";
const std::string kFieldsFirst = "#Fields: date time cs-method cs-uri-stem sc-status\n";
const std::string kNcsa = "10.0.0.1 - - [10/Oct/2023:13:55:36 +0000] \"GET / HTTP/1.1\" 200 512\n";
const std::string kProse = "Dear reader,\nthese are notes about the server.\n";
// The explicit length of 8 keeps the zero byte that ends the magic; without it the string would
// stop before that byte.
const std::string kSummaryBytes = std::string("TARVSUM\0", 8) + "rest of a summary";

std::vector<std::string> Paths(const SourceSet& set) {
  std::vector<std::string> paths;
  for (const SourceFile& file : set.files) paths.push_back(file.path);
  return paths;
}

// ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
void SetTime(const std::string& path, int64_t unixSeconds) {
  ASSERT_TRUE(platform::SetModifiedTime(path, unixSeconds)) << path;
}

// A directive counts only at the very start, after an optional UTF-8 byte order mark, and only
// with its colon: "#Fields:" passes, while "#Fields" and a leading space do not. "#Remark:" alone
// is not enough. Text without a directive passes when its format is detected, as with the access
// log and JSON lines.
TEST(LooksLikeLog, ByDirectiveAtStartOrDetectedFormat) {
  struct Case {
    std::string head;
    bool log;
  } cases[] = {
      {"#Version: 1.0\n", true},
      {"#Software: IIS\n", true},
      {"#Fields: date time\n", true},
      {"#Start-Date: 2024-01-01 00:00:00\n", true},
      {"\xEF\xBB\xBF#Fields: date time\n", true},
      {"#Fields:", true},
      {"#Fields", false},
      {" #Fields: date time\n", false},
      {"#Remark: hello\n", false},
      {kNcsa + kNcsa, true},
      {"{\"time_local\":\"10/Oct/2023:13:55:36 +0000\",\"status\":\"200\",\"request\":\"GET / HTTP/1.1\"}\n",
       true},
      {kProse, false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeLog(c.head.data(), c.head.size()), c.log) << c.head;
  }
}

TEST(LooksLikeLog, FileReadsOnlyItsHead) {
  TempDir dir;
  // The 5000 line ends push the directive beyond the part that is read. In the other file the
  // directive comes first, so the long tail does not matter.
  WriteFile(dir.File("late.txt"), std::string(5000, '\n') + kFieldsFirst);
  WriteFile(dir.File("early.txt"), kFieldsFirst + std::string(5000, 'x'));
  EXPECT_FALSE(FileLooksLikeLog(dir.File("late.txt")));
  EXPECT_TRUE(FileLooksLikeLog(dir.File("early.txt")));
  EXPECT_FALSE(FileLooksLikeLog(dir.File("missing.txt")));
}

// For a name such as "catalog.csv" the letters "log" count in any case, but only in the last part
// of the path: "/blog/x.csv" fails, and a backslash separates parts too. An extension needs a name
// before it, so ".txt" and ".gz" fail.
TEST(NameRules, NameMayBeLogGzipAndJoin) {
  struct NameCase {
    std::string name;
    bool mayBeLog;
  } names[] = {
      {"a.txt", true},          {".txt", false},        {"X.TXT", true},
      {"/d/catalog.csv", true}, {"/blog/x.csv", false}, {"C:\\Logs\\x.csv", false},
      {"/d/LOGO.png", true},    {"/d/notes.md", false},
  };
  for (const NameCase& c : names) EXPECT_EQ(NameMayBeLog(c.name), c.mayBeLog) << c.name;

  struct GzCase {
    std::string path;
    bool gz;
  } gz[] = {{"a.gz", true}, {"/d/A.GZ", true}, {".gz", false}, {"a.gzip", false}, {"a.tgz", false}};
  for (const GzCase& c : gz) {
    SourceFile file;
    file.path = c.path;
    EXPECT_EQ(IsGzipPath(file), c.gz) << c.path;
  }

  EXPECT_EQ(JoinPath("/d", "a.log"), "/d/a.log");
  EXPECT_EQ(JoinPath("/d/", "a.log"), "/d/a.log");
  // The second part is joined as it stands, backslashes included. A separator is added only when
  // the first part is not empty and does not already end in "/" or "\".
  EXPECT_EQ(JoinPath("/d/x.zip", "logs\\a.log"), "/d/x.zip/logs\\a.log");
  EXPECT_EQ(JoinPath("a\\", "b"), "a\\b");
  EXPECT_EQ(JoinPath("", "b"), "b");
}

// The short file lacks the closing zero byte, and the other has "1" in its place. A missing file
// or a folder gives false as well, not a failure.
TEST(IsSummaryFile, ExactMagicOnly) {
  TempDir dir;
  WriteFile(dir.File("good"), kSummaryBytes);
  WriteFile(dir.File("short"), std::string("TARVSUM", 7));
  WriteFile(dir.File("other"), std::string("TARVSUM1", 8));
  EXPECT_TRUE(IsSummaryFile(dir.File("good")));
  EXPECT_FALSE(IsSummaryFile(dir.File("short")));
  EXPECT_FALSE(IsSummaryFile(dir.File("other")));
  EXPECT_FALSE(IsSummaryFile(dir.File("missing")));
  EXPECT_FALSE(IsSummaryFile(dir.path()));
}

// GoogleTest makes a new fixture object for each test, so no test sees the files of another.
class Sources : public ::testing::Test {
 protected:
  SourceSet Build(const std::vector<std::string>& paths) {
    SourceSet set;
    std::string error;
    EXPECT_TRUE(BuildSourceSet(paths, set, error)) << error;
    return set;
  }
  std::string BuildError(const std::vector<std::string>& paths) {
    SourceSet set;
    // The name is a marker: a failed build must leave the caller's set as it was.
    set.name = "untouched";
    std::string error;
    EXPECT_FALSE(BuildSourceSet(paths, set, error));
    EXPECT_EQ(set.name, "untouched");
    return error;
  }
  std::string Path(const std::string& relative) const { return dir_.File(relative); }

  TempDir dir_;
};

// The walk goes two folders below the root, so one/two/f.log is taken and one/two/three/g.log is
// not. Names decide first: readme.md is left out although it holds a W3C log. Where the name
// leaves doubt the content decides, so c.txt and access.log.1 are in, d.txt and notes.log.old out.
// The order ignores case, which puts B.LOG after access.log.1.
TEST_F(Sources, FolderWalkTakesLogsTwoLevelsDownInPathOrder) {
  WriteFile(Path("logs/a.log"), kW3c);
  WriteFile(Path("logs/B.LOG"), kW3c);
  WriteFile(Path("logs/c.txt"), kFieldsFirst);
  WriteFile(Path("logs/d.txt"), kProse);
  WriteFile(Path("logs/notes.log.old"), kProse);
  WriteFile(Path("logs/access.log.1"), kNcsa);
  WriteFile(Path("logs/readme.md"), kW3c);
  WriteFile(Path("logs/x.gz"), GzipMember(kW3c));
  WriteFile(Path("logs/s.tarvsum"), kSummaryBytes);
  WriteFile(Path("logs/.log"), kProse);
  WriteFile(Path("logs/one/e.log"), kW3c);
  WriteFile(Path("logs/one/two/f.log"), kW3c);
  WriteFile(Path("logs/one/two/three/g.log"), kW3c);
  WriteFile(Path("elsewhere/h.log"), kW3c);
  // The folder "elsewhere" can be reached only through these two links, so h.log would show up in
  // the list if the walk followed either.
  std::filesystem::create_directory_symlink(Path("elsewhere"), Path("logs/linked"));
  std::filesystem::create_symlink(Path("elsewhere/h.log"), Path("logs/link.log"));

  SourceSet set = Build({Path("logs")});
  EXPECT_EQ(Paths(set),
            (std::vector<std::string>{Path("logs/a.log"), Path("logs/access.log.1"), Path("logs/B.LOG"),
                                      Path("logs/c.txt"), Path("logs/one/e.log"), Path("logs/one/two/f.log"),
                                      Path("logs/s.tarvsum"), Path("logs/x.gz")}));
  EXPECT_TRUE(set.multi);
  EXPECT_EQ(set.name, Path("logs"));
  EXPECT_EQ(set.roots, std::vector<std::string>{Path("logs")});
  for (const SourceFile& file : set.files) {
    EXPECT_EQ(file.isSummary, file.path == Path("logs/s.tarvsum") ? 1 : 0) << file.path;
    EXPECT_EQ(file.error, "");
  }
  EXPECT_EQ(set.files[0].size, kW3c.size());
  platform::FileInfo info;
  ASSERT_TRUE(platform::GetFileInfo(Path("logs/a.log"), info));
  EXPECT_EQ(set.files[0].lastWrite, info.modifiedFiletime);
}

// A folder whose only content is a link counts as empty, and that is an error naming the folder,
// not an empty set.
TEST_F(Sources, FolderOfLinksOnlyHasNoLogs) {
  WriteFile(Path("real/a.log"), kW3c);
  std::filesystem::create_directories(Path("only"));
  std::filesystem::create_directory_symlink(Path("real"), Path("only/junction"));
  EXPECT_EQ(
      BuildError({Path("only")}),
      Path("only") + ": no log files in this folder (.log, .gz, .zip, or .txt that starts like a W3C log)");
}

TEST_F(Sources, PathsAreTrimmedAndTakenAsGiven) {
  WriteFile(Path("logs/a.log"), kW3c);
  WriteFile(Path("readme.md"), kProse);
  SourceSet set = Build({Path("logs") + "///"});
  EXPECT_EQ(set.name, Path("logs"));
  EXPECT_EQ(Paths(set), std::vector<std::string>{Path("logs/a.log")});

  // A walk would pass over this name, but a file given by its own path is taken whatever its name
  // or content.
  set = Build({Path("readme.md")});
  EXPECT_FALSE(set.multi);
  EXPECT_EQ(Paths(set), std::vector<std::string>{Path("readme.md")});
  EXPECT_EQ(set.files[0].size, kProse.size());
}

// The extension says log, yet the first bytes decide, so a renamed summary is still read as one.
TEST_F(Sources, GivenFileIsASummaryByItsBytes) {
  WriteFile(Path("x.log"), kSummaryBytes);
  SourceSet set = Build({Path("x.log")});
  ASSERT_EQ(set.files.size(), 1u);
  EXPECT_EQ(set.files[0].isSummary, 1);
}

TEST_F(Sources, FailuresNameThePath) {
  EXPECT_EQ(BuildError({}), "no path");
  WriteFile(Path("a.log"), kW3c);
  // One bad path fails the whole build, even after a good one, and the message names the first
  // that is missing.
  EXPECT_EQ(BuildError({Path("a.log"), Path("missing"), Path("also-missing")}),
            Path("missing") + ": no such file or folder");
}

TEST_F(Sources, SeveralRootsAreSortedAndDeduplicated) {
  WriteFile(Path("logs/b.log"), kW3c);
  WriteFile(Path("logs/A.log"), kW3c);
  WriteFile(Path("logs/a.log"), kW3c);
  WriteFile(Path("other/C.log"), kW3c);

  // The folder given twice yields each file once. A.log and a.log are both kept: case is ignored
  // for the order but not when duplicates are removed.
  SourceSet set = Build({Path("logs"), Path("logs")});
  EXPECT_EQ(Paths(set),
            (std::vector<std::string>{Path("logs/A.log"), Path("logs/a.log"), Path("logs/b.log")}));
  EXPECT_TRUE(set.multi);

  // Two of these files also lie in the given folder, so four roots give four sources and not five
  // or more. The set takes its name from the first root as given, not from the first in sorted
  // order.
  set = Build({Path("other/C.log"), Path("logs/b.log"), Path("logs"), Path("logs/a.log")});
  EXPECT_EQ(Paths(set), (std::vector<std::string>{Path("logs/A.log"), Path("logs/a.log"), Path("logs/b.log"),
                                                  Path("other/C.log")}));
  EXPECT_EQ(set.name, Path("other/C.log"));
  EXPECT_EQ(set.roots.size(), 4u);
  EXPECT_TRUE(set.multi);
}

// Two entries of one archive may bear one name: they are two sources, also
// when other paths are given and the archive is reached twice.
TEST_F(Sources, ZipEntriesOfOneNameStayApart) {
  WriteFile(Path("twice.zip"), ZipArchive({{"a.log", kW3c}, {"b.log", kW3c}, {"a.log", kW3c + kW3c}}));
  WriteFile(Path("other.log"), kW3c);
  for (const std::vector<std::string>& roots :
       {std::vector<std::string>{Path("twice.zip")}, {Path("twice.zip"), Path("other.log")},
        {Path("other.log"), Path("twice.zip"), Path("twice.zip")}}) {
    SCOPED_TRACE(roots.size());
    SourceSet set = Build(roots);
    std::vector<uint64_t> offsets;
    for (const SourceFile& file : set.files) {
      // The paths of the two entries are equal, so the offset of the local header is what tells
      // them apart.
      if (file.path == JoinPath(Path("twice.zip"), "a.log")) offsets.push_back(file.localHeaderOffset);
    }
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_NE(offsets[0], offsets[1]);
    // The archive alone gives 3 entries, and other.log makes 4. Reaching the archive twice must
    // still give 4, since the same entry at the same offset is a duplicate.
    EXPECT_EQ(set.files.size(), roots.size() == 1 ? 3u : 4u);
  }
}

TEST_F(Sources, ZipEntriesAreTakenByNameOrContent) {
  std::vector<ZipItem> items = {
      {"u_ex1.log", kW3c},
      {"u_ex2.log.gz", GzipMember(kW3c)},
      {"logs/notes.txt", kFieldsFirst},
      {"W3SVC1\\u_ex3.log", kW3c},  // a tool on Windows wrote "\\" between the parts
      {"readme.txt", kProse},
      {"stored.log", kW3c, 0},
      {"access.log.1", kNcsa, 0},
      {"nested.zip", "PK"},
  };
  // A DOS date packs the years since 1980, the month and the day into 7, 4 and 5 bits, so 44
  // stands for 2024. The time packs hours above minutes above seconds halved.
  items[0].dosDate = (44 << 9) | (3 << 5) | 7;  // 2024-03-07
  items[0].dosTime = (9 << 11) | (30 << 5);     // 09:30:00
  WriteFile(Path("a.zip"), ZipArchive(items));

  SourceSet set = Build({Path("a.zip")});
  EXPECT_TRUE(set.multi);
  // Backslashes in entry names become "/" in the path. Order again ignores case, so W3SVC1 comes
  // last, after the names starting with "u". The prose readme.txt is missing from the list.
  EXPECT_EQ(Paths(set), (std::vector<std::string>{Path("a.zip/access.log.1"), Path("a.zip/logs/notes.txt"),
                                                  Path("a.zip/nested.zip"), Path("a.zip/stored.log"),
                                                  Path("a.zip/u_ex1.log"), Path("a.zip/u_ex2.log.gz"),
                                                  Path("a.zip/W3SVC1/u_ex3.log")}));
  // An archive or gzip file inside is listed as not read, with why.
  EXPECT_EQ(set.files[2].error, "zipInZip");
  EXPECT_EQ(set.files[5].error, "gzInZip");
  const SourceFile& entry = set.files[4];
  EXPECT_EQ(entry.zipPath, Path("a.zip"));
  EXPECT_EQ(entry.entryName, "u_ex1.log");
  EXPECT_EQ(entry.zipMethod, 8);
  EXPECT_EQ(entry.uncompressedSize, kW3c.size());
  // For an entry, size is the number of compressed bytes in the archive, not the length of the
  // log.
  EXPECT_EQ(entry.size, entry.compressedSize);
  EXPECT_LT(entry.compressedSize, kW3c.size());
  // This is 2024-03-07 09:30:00 in UTC: the DOS time, which has no time zone, is taken without a
  // shift.
  EXPECT_EQ(entry.lastWrite, platform::FiletimeFromUnix(1709803800));
  EXPECT_EQ(entry.entryTime, entry.lastWrite);
  EXPECT_EQ(set.files[3].zipMethod, 0);
  // Other entries are stored ahead of this one, so its local header cannot be at offset 0.
  EXPECT_EQ(set.files[3].localHeaderOffset > 0, true);
}

TEST_F(Sources, ZipEntrySniffing) {
  // The first entry shows that the start of a deflated text is enough. The gzip entry begins with
  // compressed bytes, not with log text. The last two hold the same directive as the first and are
  // still refused, so readable content alone does not decide; method 14 is LZMA.
  std::vector<ZipItem> items = {
      {"deflated.txt", kFieldsFirst + std::string(10000, 'x')},
      {"gzip.log.gz", GzipMember(kW3c)},
      {"locked.txt", kFieldsFirst, 0, 1},
      {"lzma.txt", kFieldsFirst, 14},
  };
  WriteFile(Path("s.zip"), ZipArchive(items));
  std::vector<ZipEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadZipDirectory(Path("s.zip"), entries, error));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(ZipEntryLooksLikeLog(Path("s.zip"), entries[0]));
  EXPECT_FALSE(ZipEntryLooksLikeLog(Path("s.zip"), entries[1]));
  EXPECT_FALSE(ZipEntryLooksLikeLog(Path("s.zip"), entries[2]));
  EXPECT_FALSE(ZipEntryLooksLikeLog(Path("s.zip"), entries[3]));
  EXPECT_FALSE(ZipEntryLooksLikeLog(Path("gone.zip"), entries[0]));
}

TEST_F(Sources, ZipWithoutLogsOrDirectory) {
  // This archive can be read but holds no log, which fails the build.
  WriteFile(Path("empty.zip"), ZipArchive({{"readme.txt", kProse}, {"data.csv", "1,2\n"}}));
  EXPECT_EQ(
      BuildError({Path("empty.zip")}),
      Path("empty.zip") + ": no log files in this zip archive (.log, or .txt that starts like a W3C log)");

  std::string whole = ZipArchive({{"a.log", kW3c}});
  // A zip ends with a record of at least 22 bytes that locates its directory, and cutting 60 bytes
  // removes it. Unlike the archive without logs, this one stays in the set as a single source with
  // an error, whether it was given directly or found in a folder. Its zipPath is empty because the
  // source is the archive itself, not an entry.
  WriteFile(Path("logs/cut.zip"), whole.substr(0, whole.size() - 60));
  for (const std::string& root : {Path("logs/cut.zip"), Path("logs")}) {
    SourceSet set = Build({root});
    ASSERT_EQ(set.files.size(), 1u) << root;
    EXPECT_EQ(set.files[0].path, Path("logs/cut.zip"));
    EXPECT_EQ(set.files[0].error, "zipInvalid");
    EXPECT_EQ(set.files[0].size, whole.size() - 60);
    EXPECT_EQ(set.files[0].zipPath, "");
  }
}

TEST_F(Sources, ZipInsideFolderIsExpanded) {
  // The upper-case extension is recognised, and the entry's path continues that of the archive as
  // if it were a folder.
  WriteFile(Path("logs/z/arch.ZIP"), ZipArchive({{"in.log", kW3c}}));
  SourceSet set = Build({Path("logs")});
  EXPECT_EQ(Paths(set), std::vector<std::string>{Path("logs/z/arch.ZIP/in.log")});
  EXPECT_EQ(set.files[0].zipPath, Path("logs/z/arch.ZIP"));
}

class Latest : public Sources {
 protected:
  // The time is set after writing, because writing the file would replace it with the current
  // time.
  void Log(const std::string& relative, int64_t unixSeconds, const std::string& text = kW3c) {
    WriteFile(Path(relative), text);
    SetTime(Path(relative), unixSeconds);
  }
};

TEST_F(Latest, KeepsTheNewestLogsOfEachRoot) {
  Log("logs/old.log", 1000);
  Log("logs/new.log", 3000);
  Log("logs/mid.log", 2000);
  SourceSet set = Build({Path("logs")});
  // The return value is the number of files dropped: 3 files with 1 kept gives 2.
  EXPECT_EQ(KeepLatest(set, 1), 2u);
  EXPECT_EQ(Paths(set), std::vector<std::string>{Path("logs/new.log")});

  // KeepLatest changes the set it is given, so the next limit needs a new one. What is left stays
  // in path order, mid before new, not in order of time.
  set = Build({Path("logs")});
  EXPECT_EQ(KeepLatest(set, 2), 1u);
  EXPECT_EQ(Paths(set), (std::vector<std::string>{Path("logs/mid.log"), Path("logs/new.log")}));
}

// With equal times the last in path order wins. That order is a.log, B.log, b.log, so b.log stays.
TEST_F(Latest, EqualTimesKeepTheGreaterPath) {
  Log("logs/a.log", 5000);
  Log("logs/b.log", 5000);
  Log("logs/B.log", 5000);
  SourceSet set = Build({Path("logs")});
  EXPECT_EQ(KeepLatest(set, 1), 2u);
  EXPECT_EQ(Paths(set), std::vector<std::string>{Path("logs/b.log")});
}

TEST_F(Latest, NothingChangesWhenEverythingFits) {
  Log("logs/a.log", 1000);
  Log("logs/prose.txt", 2000, kProse);
  SourceSet set = Build({Path("logs/a.log"), Path("logs/prose.txt")});
  // Neither the failed file nor the prose is dropped while the count is within the limit. A limit
  // of 0 means no limit, not an empty set.
  set.files[0].error = "cannotRead";
  EXPECT_EQ(KeepLatest(set, 2), 0u);
  EXPECT_EQ(KeepLatest(set, 0), 0u);
  EXPECT_EQ(set.files.size(), 2u);
}

TEST_F(Latest, DropsFilesThatAreNotLogsOrFailed) {
  Log("logs/a.log", 1000);
  Log("logs/b.log", 2000);
  Log("logs/prose.txt", 9000, kProse);
  Log("logs/httperr1.log", 8000, kProse);
  Log("logs/x.gz", 7000, "not even gzip");
  Log("logs/s.tarvsum", 6000, kSummaryBytes);
  // The prose file is given as a root of its own, since the walk would not take it. That makes 6
  // sources, and index 1 is b.log in path order.
  SourceSet set = Build({Path("logs"), Path("logs/prose.txt")});
  set.files[1].error = "cannotRead";  // b.log, the newest plain log
  // Dropped are b.log for its error, prose.txt because it is no log although it is the newest, and
  // a.log as the oldest of the four left. The summary and x.gz count as logs, even though x.gz
  // holds no gzip data.
  EXPECT_EQ(KeepLatest(set, 3), 3u);
  EXPECT_EQ(Paths(set),
            (std::vector<std::string>{Path("logs/httperr1.log"), Path("logs/s.tarvsum"), Path("logs/x.gz")}));
}

TEST_F(Latest, ZipEntriesCountAsLogs) {
  WriteFile(Path("logs/a.zip"), ZipArchive({{"one.log", kW3c}, {"two.log", kW3c}}));
  Log("logs/old.log", 1000);
  SourceSet set = Build({Path("logs")});
  ASSERT_EQ(set.files.size(), 3u);
  // The entries' times come from the archive, so they are overwritten here to make both older than
  // old.log at 1000. With 10, 20 and 1000, keeping two drops one.log.
  set.files[0].lastWrite = platform::FiletimeFromUnix(10);
  set.files[1].lastWrite = platform::FiletimeFromUnix(20);
  EXPECT_EQ(KeepLatest(set, 2), 1u);
  EXPECT_EQ(Paths(set), (std::vector<std::string>{Path("logs/a.zip/two.log"), Path("logs/old.log")}));
}

// "logs/a" is also the start of the text "logs/ab". If that were enough to belong to a root,
// new.log would count for the first root and push out old.log; each root must keep its own newest
// file.
TEST_F(Latest, ARootHoldsOnlyWhatLiesBelowIt) {
  Log("logs/a/old.log", 1000);
  Log("logs/a/older.log", 500);
  Log("logs/ab/new.log", 3000);
  SourceSet set = Build({Path("logs/a"), Path("logs/ab")});
  EXPECT_EQ(KeepLatest(set, 1), 1u);
  EXPECT_EQ(Paths(set), (std::vector<std::string>{Path("logs/a/old.log"), Path("logs/ab/new.log")}));
}

// The same rule for files: a.log2 does not belong to the root a.log, so each root holds one file
// and a limit of 1 drops nothing.
TEST_F(Latest, AFileRootHoldsItself) {
  Log("logs/a.log", 1000);
  Log("logs/a.log2", 3000);
  SourceSet set = Build({Path("logs/a.log"), Path("logs/a.log2")});
  EXPECT_EQ(KeepLatest(set, 1), 0u);
  EXPECT_EQ(set.files.size(), 2u);
}

}  // namespace
}  // namespace tarv::test
