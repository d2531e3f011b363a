/*
 * These tests run the file functions against real temporary folders and check results, error words
 * and what is left on disk. Replacing goes through a temporary file that must vanish on failure,
 * with the target intact; ReplaceOutputFile also follows links first. InputFile reads at offsets
 * and falls back from unbuffered to buffered access. Injected faults stand for system errors that
 * are hard to cause, and they are set right before the call meant to meet them.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <vector>

#include "platform/fault.h"
#include "tests/support/test_support.h"

namespace tarv::platform {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Directory order is unspecified, so the names are sorted to compare with a fixed list. Names
// starting with a dot are listed too, so a temporary left behind can't hide from the tests that
// use this.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The second write meets an existing target, which it must replace without complaint.
TEST(ReplaceFileAtomically, WritesAndLeavesOnlyTheTarget) {
  TempDir dir;
  std::string path = dir.File("state.json");
  ASSERT_TRUE(ReplaceFileAtomically(path, "first"));
  ASSERT_TRUE(ReplaceFileAtomically(path, "second"));
  EXPECT_EQ(ReadFile(path), "second");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"state.json"});
}

// Names up to the longest a folder takes, and the mode asked for.
TEST(ReplaceFileAtomically, LongNamesAndTheGivenMode) {
  // 255 bytes is the usual limit for one name on Linux. Adding a suffix like .test0.tmp (10 bytes)
  // to a name of 254 would give 264, so the long cases pass only if the temporary's name is kept
  // within the limit as well.
  struct Case {
    size_t nameLength;
    unsigned mode;
  } cases[] = {{10, 0644}, {10, 0600}, {230, 0644}, {254, 0600}, {255, 0600}};
  for (const Case& c : cases) {
    TempDir dir;
    std::string name(c.nameLength, 'n');
    std::string path = dir.File(name);
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(path, "first", &error, c.mode)) << c.nameLength << ": " << error;
    ASSERT_TRUE(ReplaceFileAtomically(path, "second", &error, c.mode)) << c.nameLength << ": " << error;
    EXPECT_EQ(ReadFile(path), "second") << c.nameLength;
    // Compared with the full name, so a shortened target name would fail here too.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{name}) << c.nameLength;
    EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all), c.mode)
        << c.nameLength;
  }
}

// Each case breaks one step, from opening the temporary to renaming it. The target is touched only
// by the rename, so at any of these points the old content must still be whole.
TEST(ReplaceFileAtomically, FailedStepKeepsTargetAndLeavesNoTemporary) {
  struct Case {
    FaultPoint point;
    int error;
    const char* word;
  };
  // EXDEV gets no word of its own: its number on Linux, 18, becomes "error18".
  const Case cases[] = {
      {FaultPoint::Open, EACCES, "accessDenied"}, {FaultPoint::Write, ENOSPC, "diskFull"},
      {FaultPoint::Write, EIO, "ioError"},        {FaultPoint::Sync, EIO, "ioError"},
      {FaultPoint::Rename, EXDEV, "error18"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.File("state.json");
    WriteFile(path, "old content");
    InjectFault(c.point, 0, c.error);
    std::string error;
    EXPECT_FALSE(ReplaceFileAtomically(path, std::string(100000, 'n'), &error)) << c.word;
    EXPECT_EQ(error, c.word);
    EXPECT_EQ(ReadFile(path), "old content") << c.word;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"state.json"}) << c.word;
    // Ends this case's fault, so that it can't reach into the next case and give the wrong word
    // there.
    ClearFaults();
  }
}

TEST(ReplaceFileAtomically, DoesNotFollowALinkPlantedAtTheTemporaryName) {
  TempDir dir;
  std::string path = dir.File("state.json");
  std::string victim = dir.File("victim");
  WriteFile(path, "old");
  WriteFile(victim, "precious");
  // Makes the temporary's name known beforehand, so the link can sit exactly where the first one
  // would go. An open that followed it would write "new" into victim.
  UsePredictableTemporaryNames();
  fs::create_symlink(victim, path + ".test0.tmp");

  std::string error;
  EXPECT_FALSE(ReplaceFileAtomically(path, "new", &error));
  // The call gives up at a taken name and doesn't try another by itself; the next call uses a new
  // name.
  EXPECT_EQ(error, "exists");
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(ReadFile(path), "old");
  // Cleaning up after a failure must spare what the call didn't create, here the link.
  EXPECT_TRUE(fs::is_symlink(path + ".test0.tmp"));

  // The next name is free: the write goes through, the link stays untouched.
  EXPECT_TRUE(ReplaceFileAtomically(path, "new", &error));
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"state.json", "state.json.test0.tmp", "victim"}));
}

// A rename replaces the name itself, so the link goes and its victim is untouched.
// ReplaceOutputFile does the opposite: there the link stays and the file behind it is replaced.
TEST(ReplaceFileAtomically, ReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
  TempDir dir;
  std::string path = dir.File("state.json");
  std::string victim = dir.File("victim");
  WriteFile(victim, "precious");
  fs::create_symlink(victim, path);
  ASSERT_TRUE(ReplaceFileAtomically(path, "new"));
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ReadFile(victim), "precious");
}

// An output the user named: the file at the end of its links is replaced,
// every link stays, the replaced file keeps its mode.
TEST(ReplaceOutputFile, ReplacesWhatTheLinksLeadToAndKeepsTheMode) {
  TempDir dir;
  fs::create_directory(dir.File("real"));
  const std::string real = dir.File("real/report.json");
  // Relative, a chain of two, absolute.
  fs::create_symlink("real/report.json", dir.File("near"));
  // A relative link is read from the folder it lies in. Here chain leads to near, and near to
  // real/report.json, both under the temporary folder and not under the current one.
  fs::create_symlink("near", dir.File("chain"));
  fs::create_symlink(real, dir.File("absolute"));
  for (const char* link : {"near", "chain", "absolute"}) {
    const std::string name = link;
    WriteFile(real, "old");
    // Set to 0600 on each round. A replacement given the common 0644 would fail the mode check
    // below.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    std::string target;
    ASSERT_TRUE(FinalLinkTarget(dir.File(name), target)) << name;
    // Both sides are made canonical because the same file can be spelled in several ways; only
    // where the path leads matters.
    EXPECT_EQ(fs::canonical(target), fs::canonical(real)) << name;
    std::string error;
    ASSERT_TRUE(ReplaceOutputFile(dir.File(name), "new " + name, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir.File(name))) << name;
    EXPECT_EQ(ReadFile(real), "new " + name);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
  // The real file's folder is checked, as a temporary made beside the final target would be left
  // there.
  EXPECT_EQ(Names(dir.File("real")), std::vector<std::string>{"report.json"});
}

TEST(ReplaceOutputFile, NewFilesLoopsAndFolders) {
  TempDir dir;
  std::string error;
  // A dangling link: the file is made where it points.
  fs::create_symlink("made.json", dir.File("dangling"));
  // The link's target doesn't exist yet, so there is no old mode to keep and nothing to replace,
  // only a place to write to.
  ASSERT_TRUE(ReplaceOutputFile(dir.File("dangling"), "made", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir.File("dangling")));
  EXPECT_EQ(ReadFile(dir.File("made.json")), "made");
  // A plain new file.
  ASSERT_TRUE(ReplaceOutputFile(dir.File("plain.json"), "plain", &error)) << error;
  EXPECT_EQ(ReadFile(dir.File("plain.json")), "plain");
  // Links without end and folders are refused and left as they are.
  fs::create_symlink("loop-b", dir.File("loop-a"));
  fs::create_symlink("loop-a", dir.File("loop-b"));
  // loop-a leads to loop-b and back, so following has to end by itself with an error. Replacing
  // the link as a way out would lose it, which the check below rules out.
  EXPECT_FALSE(ReplaceOutputFile(dir.File("loop-a"), "x", &error));
  EXPECT_EQ(error, "symbolicLink");
  EXPECT_TRUE(fs::is_symlink(dir.File("loop-a")));
  fs::create_directory(dir.File("folder"));
  fs::create_symlink("folder", dir.File("to-folder"));
  // The folder is refused whether named directly or reached through a link, with the same word.
  for (const char* name : {"folder", "to-folder"}) {
    EXPECT_FALSE(ReplaceOutputFile(dir.File(name), "x", &error)) << name;
    EXPECT_EQ(error, "isFolder") << name;
  }
  EXPECT_TRUE(fs::is_symlink(dir.File("to-folder")));
  // The full listing also shows that the refused calls left no temporary.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"dangling", "folder", "loop-a", "loop-b", "made.json",
                                                         "plain.json", "to-folder"}));
}

// Listing must not look through links: to-folder isn't a directory here, and a dangling link is an
// entry like the others, not an error.
TEST(ListDirectory, ReportsLinksAsLinks) {
  TempDir dir;
  WriteFile(dir.File("file"), "12345");
  fs::create_directory(dir.File("folder"));
  fs::create_symlink(dir.File("file"), dir.File("to-file"));
  fs::create_directory_symlink(dir.File("folder"), dir.File("to-folder"));
  fs::create_symlink(dir.File("missing"), dir.File("dangling"));

  std::vector<DirEntry> entries;
  ASSERT_TRUE(ListDirectory(dir.path(), entries));
  // Keyed by name because the order of the listing isn't fixed.
  std::map<std::string, FileInfo> byName;
  for (const DirEntry& entry : entries) byName[entry.name] = entry.info;
  // The five made above; "." and ".." must not be among them.
  ASSERT_EQ(byName.size(), 5u);
  struct Case {
    const char* name;
    bool isDirectory;
    bool isLink;
    uint64_t size;
  };
  // Folders and links have size 0. For to-file that is neither the 5 bytes behind it nor the
  // length of its target path, which lstat would give as a link's size.
  const Case cases[] = {
      {"file", false, false, 5},     {"folder", true, false, 0},   {"to-file", false, true, 0},
      {"to-folder", false, true, 0}, {"dangling", false, true, 0},
  };
  for (const Case& c : cases) {
    const FileInfo& info = byName[c.name];
    EXPECT_EQ(info.isDirectory, c.isDirectory) << c.name;
    EXPECT_EQ(info.isSymbolicLink, c.isLink) << c.name;
    EXPECT_EQ(info.size, c.size) << c.name;
  }

  std::string error;
  entries.clear();
  EXPECT_FALSE(ListDirectory(dir.File("missing"), entries, &error));
  EXPECT_EQ(error, "notFound");
  EXPECT_FALSE(ListDirectory(dir.File("file"), entries, &error));
  EXPECT_EQ(error, "notFolder");
}

// The bytes step by 16 or 17: 0, 16, 32, 49, 65 and so on, cut to eight bits. Neighbours differ,
// so a read that starts a byte too early or too late doesn't compare equal.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
  return bytes;
}

TEST(InputFile, ReadAtStopsShortAtTheEnd) {
  TempDir dir;
  std::string content = Pattern(10000);
  WriteFile(dir.File("file"), content);
  InputFile file;
  ASSERT_TRUE(file.Open(dir.File("file")));
  uint64_t size = 0;
  ASSERT_TRUE(file.Size(size));
  EXPECT_EQ(size, 10000u);
  struct Case {
    uint64_t offset;
    size_t length;
    int64_t got;
  };
  // Reads past the end are short, not errors: at 9990 only 10 of 100 bytes are left, and at 10000
  // or far beyond, 0 come back. A failure is -1, so callers can tell it from the end.
  const Case cases[] = {{0, 10000, 10000}, {9990, 100, 10}, {10000, 100, 0}, {20000, 100, 0}, {5, 0, 0}};
  for (const Case& c : cases) {
    std::string buffer(c.length, '\xAA');
    EXPECT_EQ(file.ReadAt(c.offset, buffer.data(), c.length), c.got) << c.offset;
    // The offset is held to the content's size because substr throws beyond it, as it would for
    // 20000.
    EXPECT_EQ(buffer.substr(0, static_cast<size_t>(c.got)),
              content.substr(std::min<size_t>(c.offset, content.size()), static_cast<size_t>(c.got)));
  }
}

// Opening never waits for a writer, and only regular files stay open.
TEST(InputFile, OnlyRegularFilesOpen) {
  TempDir dir;
  // A plain blocking open of a pipe for reading waits until a writer comes. None does here, so
  // such an open would hang the test.
  ASSERT_EQ(test::RunCommand("mkfifo '" + dir.File("pipe") + "'"), 0);
  // Binding creates the socket file, and it stays on disk after the Python process has ended.
  ASSERT_EQ(test::RunCommand("python3 -c \"import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])\" '" +
                             dir.File("socket") + "'"),
            0);
  WriteFile(dir.File("file"), "content");
  // An empty word means the file opens; null means it must fail, but the word isn't checked.
  const struct {
    std::string path;
    const char* word;
  } cases[] = {
      {dir.File("pipe"), "notRegularFile"},
      {dir.File("socket"), nullptr},  // the system refuses it at the open
      {"/dev/null", "notRegularFile"},
      {dir.path(), "isFolder"},
      {dir.File("file"), ""},
  };
  for (const auto& c : cases) {
    const bool regular = c.word != nullptr && *c.word == 0;
    // Both ways of opening have to refuse the same kinds of file, also where an unbuffered open
    // falls back to a buffered one.
    for (bool unbuffered : {false, true}) {
      InputFile file;
      std::string error;
      EXPECT_EQ(file.Open(c.path, unbuffered, &error), regular) << c.path;
      EXPECT_EQ(file.IsOpen(), regular) << c.path;
      if (c.word != nullptr) {
        EXPECT_EQ(error, c.word) << c.path;
      }
    }
    FileInfo info;
    // Asking about a file works for every kind, including those that Open refuses.
    ASSERT_TRUE(GetFileInfo(c.path, info)) << c.path;
    EXPECT_EQ(info.isRegular, regular) << c.path;
  }
}

TEST(InputFile, ReadErrorsAreReported) {
  TempDir dir;
  WriteFile(dir.File("file"), "content");
  InputFile file;
  ASSERT_TRUE(file.Open(dir.File("file")));
  // Set after the open, so that the fault meets the read. Without it the read would return the 7
  // bytes of "content".
  InjectFault(FaultPoint::Read, 0, EIO);
  char buffer[8];
  std::string error;
  EXPECT_EQ(file.ReadAt(0, buffer, sizeof buffer, &error), -1);
  EXPECT_EQ(error, "ioError");

  InputFile missing;
  EXPECT_FALSE(missing.Open(dir.File("missing"), true, &error));
  EXPECT_EQ(error, "notFound");
  EXPECT_FALSE(missing.IsOpen());
}

// Unbuffered reads need aligned buffers, offsets and lengths; whatever the
// file system and the alignment, the bytes read must be the file's.
TEST(InputFile, UnbufferedReadsGiveTheSameBytes) {
  TempDir disk;
  std::vector<std::string> folders = {disk.path()};
  // A memory file system too, where one is mounted.
  struct RemoveAtEnd {
    // Removed by the destructor, so the folder also goes when a failed ASSERT leaves the test
    // early. Errors land in a code and are ignored, since a throw from a destructor would end the
    // program. An empty name means that no folder was made.
    std::string folder;
    ~RemoveAtEnd() {
      std::error_code ignored;
      if (!folder.empty()) fs::remove_all(folder, ignored);
    }
  } memory;
  if (fs::is_directory("/dev/shm")) {
    // This folder lies outside the TempDir, which is why it needs its own removal.
    memory.folder = "/dev/shm/" + fs::path(disk.path()).filename().string();
    fs::create_directory(memory.folder);
    folders.push_back(memory.folder);
  }
  // The 100 bytes after three pages make the file end off a 4096 boundary, so its last unbuffered
  // read has to come back short.
  std::string content = Pattern(3 * 4096 + 100);
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    std::string path = folder + "/file";
    WriteFile(path, content);
    InputFile file;
    ASSERT_TRUE(file.Open(path, true));

    // The two spare pages leave room to move the start up by at most 4096 bytes and still hold the
    // largest request, 3 * 4096.
    std::vector<char> storage(content.size() + 2 * 4096);
    // Moves up to the next multiple of 4096: an address with remainder 16 gets 4080 added. One
    // that is already aligned moves a whole page, still within the spare room.
    char* aligned = storage.data() + (4096 - reinterpret_cast<uintptr_t>(storage.data()) % 4096);
    EXPECT_EQ(file.ReadAt(0, aligned, 2 * 4096), 2 * 4096);
    EXPECT_EQ(std::memcmp(aligned, content.data(), 2 * 4096), 0);
    // Three pages are asked for, but from 4096 only 12388 - 4096 = 8292 bytes are left, which is 2
    // * 4096 + 100.
    EXPECT_EQ(file.ReadAt(4096, aligned, 3 * 4096), 2 * 4096 + 100);
    EXPECT_EQ(std::memcmp(aligned, content.data() + 4096, 2 * 4096 + 100), 0);
    // Offset, buffer and length are all off alignment here, yet the caller gets the full count and
    // needn't know.
    EXPECT_EQ(file.ReadAt(77, aligned + 1, 5000), 5000);
    EXPECT_EQ(std::memcmp(aligned + 1, content.data() + 77, 5000), 0);
  }
}

// A file system that refuses unbuffered access, at opening or at a read it
// finds misaligned, answers EINVAL; the file then reads buffered.
TEST(InputFile, UnbufferedFallsBackOnInvalid) {
  TempDir dir;
  std::string content = Pattern(8192);
  WriteFile(dir.File("file"), content);
  std::string buffer(4096, '\0');

  InjectFault(FaultPoint::Open, 0, EINVAL);
  InputFile refused;
  // The open succeeds in spite of the fault: EINVAL is answered by opening again without the
  // unbuffered flag, and Unbuffered() then tells which way was taken.
  ASSERT_TRUE(refused.Open(dir.File("file"), true));
  EXPECT_FALSE(refused.Unbuffered());
  EXPECT_EQ(refused.ReadAt(100, buffer.data(), buffer.size()), 4096);
  EXPECT_EQ(buffer, content.substr(100, 4096));

  InputFile file;
  ASSERT_TRUE(file.Open(dir.File("file"), true));
  // If the open has already fallen back, there is no unbuffered read left to refuse, and the rest
  // would test nothing.
  if (!file.Unbuffered()) GTEST_SKIP() << "no unbuffered reads on this file system";
  InjectFault(FaultPoint::Read, 0, EINVAL);
  // The refused read is repeated buffered within the same call, so the caller sees all 4096 bytes
  // and no error.
  EXPECT_EQ(file.ReadAt(4096, buffer.data(), buffer.size()), 4096);
  EXPECT_EQ(buffer, content.substr(4096));
  // The change lasts: the file stays buffered after the one refusal.
  EXPECT_FALSE(file.Unbuffered());
}

TEST(SetModifiedTime, LeavesTheAccessTime) {
  TempDir dir;
  std::string path = dir.File("file");
  WriteFile(path, "x");
  // Gives the access time a known value far from both now and the new modified time, so any change
  // to it shows.
  ASSERT_EQ(test::RunCommand("touch -a -d @1000000000 '" + path + "'"), 0);
  ASSERT_TRUE(SetModifiedTime(path, 1700000000));
  FileInfo info;
  ASSERT_TRUE(GetFileInfo(path, info));
  EXPECT_EQ(info.modifiedUnix, 1700000000);
  EXPECT_EQ(info.modifiedFiletime, FiletimeFromUnix(1700000000));
  EXPECT_EQ(info.accessedFiletime, FiletimeFromUnix(1000000000));

  std::string error;
  EXPECT_FALSE(SetModifiedTime(dir.File("missing"), 1, &error));
  EXPECT_EQ(error, "notFound");
}

TEST(Filetime, ConvertsAndClampsToItsRange) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Seconds from 1601, where FILETIME starts, to the Unix epoch in 1970.
  constexpr int64_t kEpoch = 11644473600;
  struct Case {
    int64_t seconds;
    int64_t nanoseconds;
    uint64_t filetime;
  };
  // A FILETIME counts 100 ns: 1 s and 500 ns add 10000005. Fractions round down, so 1 ns before
  // the epoch gives one tick less. Times before 1601 become 0, and the extreme seconds must be
  // caught before multiplying overflows.
  const Case cases[] = {
      {0, 0, kFiletimeUnixEpoch},
      {1, 500, kFiletimeUnixEpoch + 10000005},
      {-1, 999999999, kFiletimeUnixEpoch - 1},
      {1700000000, 0, 133444736000000000},
      {-kEpoch, 0, 0},
      {-kEpoch - 1, 999999999, 0},
      {std::numeric_limits<int64_t>::min(), 0, 0},
      {std::numeric_limits<int64_t>::max(), 0, kMax},
      {1833029933769, 999999999, 18446744073699999999ULL},
      {1833029933770, 0, kMax},
  };
  // The last, partial second of the range clamps as a whole: 1833029933770 s would be
  // 18446744073700000000, a little below kMax, but kMax is expected. One second earlier still
  // converts exactly.
  for (const Case& c : cases) {
    EXPECT_EQ(FiletimeFromUnix(c.seconds, c.nanoseconds), c.filetime) << c.seconds;
  }
  struct Back {
    uint64_t filetime;
    int64_t seconds;
  };
  // Seconds round down, not towards zero: one tick before the Unix epoch is -1, while 9999999
  // ticks after it are still 0. The largest value holds 1844674407370 whole seconds since 1601,
  // from which kEpoch is taken.
  const Back backs[] = {
      {kFiletimeUnixEpoch, 0},
      {kFiletimeUnixEpoch + 9999999, 0},
      {kFiletimeUnixEpoch - 1, -1},
      {133444736000000000, 1700000000},
      {0, -kEpoch},
      {kMax, 1844674407370 - kEpoch},
  };
  for (const Back& b : backs) EXPECT_EQ(UnixFromFiletime(b.filetime), b.seconds) << b.filetime;
}

}  // namespace
}  // namespace tarv::platform
