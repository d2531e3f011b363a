/*
 * Runs FetchSshLogs against a shell script named ssh that drops the options and the destination
 * and executes the remote command on this machine. The remote folder is thus a temporary folder,
 * and the cache is another. The script notes each command in a file, so the tests can count round
 * trips as well as bytes. FAKE_LISTING and FAKE_LISTING_CODE replace the listing and its exit
 * code, and FAKE_SSH_DROPS makes commands that begin with its value fail like a lost connection.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "platform/env.h"
#include "ssh/ssh_logs.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

namespace fs = std::filesystem;

// An ssh on PATH that runs the remote command on this machine and notes it.
constexpr char kFakeSsh[] = R"(#!/bin/sh
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do shift; done
shift 2
printf '%s\n' "$1" >> "$FAKE_SSH_CALLS"
if [ -n "$FAKE_LISTING" ] && [ "${1#LC_ALL=C find}" != "$1" ]; then cat "$FAKE_LISTING"; exit "${FAKE_LISTING_CODE:-0}"; fi
if [ -n "$FAKE_SSH_DROPS" ] && [ "${1#$FAKE_SSH_DROPS}" != "$1" ]; then echo 'Connection closed by 192.0.2.1' >&2; exit 255; fi
exec /bin/sh -c "$1"
)";

// The text depends only on the line numbers, so LogLines(0, 100) followed by LogLines(100, 40)
// equals LogLines(0, 140), which the append test relies on. The seconds run from 10 to 59 and so
// keep two digits.
std::string LogLines(int from, int count) {
  std::string text;
  for (int i = from; i < from + count; ++i) {
    text += "192.0.2." + std::to_string(i % 250) + " - - [10/Dec/2026:10:00:" + std::to_string(10 + i % 50) +
            " +0000] \"GET /page/" + std::to_string(i) + " HTTP/1.1\" 200 " + std::to_string(500 + i) +
            " \"-\" \"curl/8.0\"\n";
  }
  return text;
}

class FetchSshLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(tools_.File("ssh"), kFakeSsh);
    // Without the execute permission the search along PATH would not run the script.
    fs::permissions(tools_.File("ssh"), fs::perms::owner_all);
    env_.Set("PATH", tools_.path() + ":" + platform::GetEnv("PATH").value_or("/usr/bin:/bin"));
    env_.Set("FAKE_SSH_CALLS", tools_.File("calls"));
    // Cleared so that values from the caller's environment cannot change what the script does.
    env_.Set("FAKE_LISTING", std::nullopt);
    env_.Set("FAKE_LISTING_CODE", std::nullopt);
    env_.Set("FAKE_SSH_DROPS", std::nullopt);
    target_ = SshTarget{"deploy", "web03", 22, remote_.path()};
  }

  // Empties the call notes first, so Calls() covers the latest fetch alone. The cache folder stays
  // as it is, which lets a second Fetch() in a test meet the copies of the first.
  uint64_t Fetch(bool expectOk = true) {
    test::WriteFile(tools_.File("calls"), "");
    uint64_t bytes = 0;
    folder_.clear();
    error_.clear();
    EXPECT_EQ(FetchSshLogs(target_, cache_.path(), SshOptions(), folder_, bytes, error_, &skipped_), expectOk)
        << error_;
    return bytes;
  }

  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::string text = test::ReadFile(tools_.File("calls"));
    // Takes one command per line. The script ends each note with a newline, so no last command is
    // lost.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      calls.push_back(text.substr(at, end - at));
    }
    return calls;
  }

  std::string Remote(const std::string& name) { return remote_.File(name); }
  std::string Local(const std::string& name) { return folder_ + "/" + name; }

  // Members are destroyed in reverse order, so env_ goes before the folders that its variables
  // point to.
  test::TempDir tools_, remote_, cache_;
  test::ScopedEnv env_;
  SshTarget target_;
  std::string folder_, error_;
  std::vector<SkippedRemoteFile> skipped_;
};

TEST_F(FetchSshLogsTest, CopiesLogsWholeOnceAndSkipsWhatIsNoLog) {
  const std::string access = LogLines(0, 200);
  test::WriteFile(Remote("access.log"), access);
  // Control bytes instead of text, so the probe must reject it. At 3000 bytes it is shorter than
  // the probe's limit of 4096 and is read whole.
  test::WriteFile(Remote("notes.log"), std::string(3000, '\x01'));
  test::WriteFile(Remote("old.log.gz"), "not even gzip, copied as it is");
  test::WriteFile(Remote("a/access.log"), LogLines(1000, 5));
  test::WriteFile(Remote("b/access.log"), LogLines(2000, 7));
  // A fixed time in the past, which the local copy could not have by chance.
  test::RunCommand("touch -d @1700000000 " + Remote("access.log"));
  const uint64_t bytes = Fetch();
  EXPECT_EQ(folder_, cache_.path() + "/" + SshCacheFolderName(target_));
  EXPECT_EQ(test::ReadFile(Local("access.log")), access);
  EXPECT_EQ(test::ReadFile(Local("old.log.gz")), "not even gzip, copied as it is");
  EXPECT_EQ(test::ReadFile(Local("a/access.log")), LogLines(1000, 5));
  EXPECT_EQ(test::ReadFile(Local("b/access.log")), LogLines(2000, 7));
  EXPECT_FALSE(fs::exists(Local("notes.log")));
  // The copy carries the remote time, not the time of the fetch.
  EXPECT_EQ(FileModifiedUnix(Local("access.log")), 1700000000);
  // Probes of the three new plain files, the notes included, and the copies.
  const uint64_t probes = 4096 + 3000 + LogLines(1000, 5).size() + LogLines(2000, 7).size();
  // 30 is the length of the text in old.log.gz. That file is missing from the probes, and
  // notes.log is missing from the copies.
  const uint64_t copies = access.size() + 30 + LogLines(1000, 5).size() + LogLines(2000, 7).size();
  EXPECT_EQ(bytes, probes + copies);

  // Nothing changed: the listing and the probe of the file that is no log.
  EXPECT_EQ(Fetch(), 3000u);
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(FetchSshLogsTest, AppendsOnlyTheTailOfAGrownFile) {
  test::WriteFile(Remote("access.log"), LogLines(0, 100));
  Fetch();
  const std::string more = LogLines(100, 40);
  // The single quotes hold because the generated log lines contain none.
  test::RunCommand("printf '%s' '" + more + "' >> " + Remote("access.log"));
  EXPECT_EQ(Fetch(), more.size());
  EXPECT_EQ(test::ReadFile(Local("access.log")), LogLines(0, 140));
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  // tail -c +N counts bytes from 1, so the first new byte is the old size plus one: after 8000
  // held bytes it would be +8001.
  EXPECT_NE(calls[1].find("tail -c +" + std::to_string(LogLines(0, 100).size() + 1) + " "), std::string::npos);
}

TEST_F(FetchSshLogsTest, ARotatedOrReplacedFileIsCopiedWhole) {
  test::WriteFile(Remote("access.log"), LogLines(0, 100));
  Fetch();
  // Shrunk: rotated in place.
  test::WriteFile(Remote("access.log"), LogLines(500, 10));
  EXPECT_EQ(Fetch(), LogLines(500, 10).size());
  EXPECT_EQ(test::ReadFile(Local("access.log")), LogLines(500, 10));
  // Replaced by a larger file under the same name: never appended to the old copy.
  test::WriteFile(Remote("access.log"), LogLines(900, 60));
  EXPECT_EQ(Fetch(), LogLines(900, 60).size());
  EXPECT_EQ(test::ReadFile(Local("access.log")), LogLines(900, 60));
}

TEST_F(FetchSshLogsTest, TakesOnlyListedPathsInsideTheTargetFolder) {
  test::WriteFile(Remote("access.log"), LogLines(0, 3));
  test::WriteFile(tools_.File("secret.log"), LogLines(0, 3));
  const std::string root = remote_.path();
  // The entries in turn: a path outside the folder, one that climbs out, one with a dot part, one
  // four levels deep, one with a parent step inside, the folder itself, and a sibling whose name
  // merely begins like the folder. Only the last is acceptable.
  test::WriteFile(tools_.File("listing"), "10\t1\t" + tools_.File("secret.log") + "\n" +
                                             "10\t1\t" + root + "/../secret.log\n" +
                                             "10\t1\t" + root + "/./x.log\n" +
                                             "10\t1\t" + root + "/a/b/c/d.log\n" +
                                             "10\t1\t" + root + "/a/../c.log\n" +
                                             "10\t1\t" + root + "/\n" +
                                             "10\t1\t" + root + "x/escape.log\n" +
                                             std::to_string(LogLines(0, 3).size()) + "\t1\t" + root +
                                             "/access.log\n");
  env_.Set("FAKE_LISTING", tools_.File("listing"));
  Fetch();
  std::vector<std::string> names;
  // Walks the whole cache root, not just the target's folder, so a file written beside that folder
  // would show up too.
  for (const auto& entry : fs::recursive_directory_iterator(cache_.path())) {
    names.push_back(fs::relative(entry.path(), cache_.path()).string());
  }
  const std::string folderName = SshCacheFolderName(target_);
  EXPECT_EQ(names, (std::vector<std::string>{folderName, folderName + "/access.log"}));
}

TEST_F(FetchSshLogsTest, FailuresSayWhatWentWrong) {
  test::WriteFile(tools_.File("listing"), "");
  env_.Set("FAKE_LISTING", tools_.File("listing"));
  Fetch(false);
  EXPECT_EQ(error_, "no files in " + remote_.path() + " on web03");
  EXPECT_TRUE(folder_.empty());

  // ssh itself failing on a file stops the fetch with its error.
  test::WriteFile(Remote("gone.log"), LogLines(0, 3));
  test::WriteFile(tools_.File("listing"), "10\t1\t" + remote_.path() + "/gone.log\n");
  // The probe is a command that begins with head, so the listing still works and the connection is
  // lost at the first file.
  env_.Set("FAKE_SSH_DROPS", "head");
  Fetch(false);
  EXPECT_EQ(error_, "Connection closed by 192.0.2.1");
  // Unlike after the empty listing, the folder is already known when a file fails.
  EXPECT_EQ(folder_, cache_.path() + "/" + SshCacheFolderName(target_));
  env_.Set("FAKE_SSH_DROPS", std::nullopt);

  // No usable cache root.
  test::WriteFile(Remote("access.log"), LogLines(0, 3));
  env_.Set("FAKE_LISTING", std::nullopt);
  uint64_t bytes = 0;
  std::string folder, error;
  EXPECT_FALSE(FetchSshLogs(target_, "", SshOptions(), folder, bytes, error));
  // rfind with position 0 tests the beginning of the text, as what follows depends on the system.
  EXPECT_EQ(error.rfind("cannot create ", 0), 0u) << error;
}

TEST_F(FetchSshLogsTest, WhatTheServerWillNotGiveIsLeftOutWithANote) {
  // find lists what it can and ends with 1 for an unreadable subfolder; a
  // listed file that is gone, or that no command can read (a folder here,
  // as no file is unreadable to root), is skipped beside a readable log.
  const std::string root = remote_.path();
  const std::string access = LogLines(0, 20);
  test::WriteFile(Remote("access.log"), access);
  fs::create_directories(Remote("error.log"));
  fs::create_directories(Remote("old.log.gz"));
  test::WriteFile(tools_.File("listing"), "10\t1\t" + root + "/error.log\n" + "10\t1\t" + root + "/gone.log\n" +
                                             "10\t1\t" + root + "/old.log.gz\n" + std::to_string(access.size()) +
                                             "\t1\t" + root + "/access.log\n");
  env_.Set("FAKE_LISTING", tools_.File("listing"));
  // With code 1 but usable lines, the fetch must go on and succeed.
  env_.Set("FAKE_LISTING_CODE", "1");
  Fetch();
  EXPECT_EQ(test::ReadFile(Local("access.log")), access);
  ASSERT_EQ(skipped_.size(), 3u);
  // The skipped files are expected in the order of the listing.
  const std::string paths[] = {root + "/error.log", root + "/gone.log", root + "/old.log.gz"};
  for (size_t i = 0; i < skipped_.size(); ++i) {
    EXPECT_EQ(skipped_[i].path, paths[i]);
    EXPECT_FALSE(skipped_[i].reason.empty()) << paths[i];
    EXPECT_FALSE(fs::exists(Local(paths[i].substr(root.size() + 1)))) << paths[i];
  }
  EXPECT_NE(skipped_[1].reason.find("No such file"), std::string::npos) << skipped_[1].reason;

  // A listing that failed without naming a file is still the fetch's error.
  test::WriteFile(tools_.File("listing"), "");
  // FAKE_LISTING_CODE is still 1, which is why the error differs from the "no files in" that an
  // empty listing with code 0 gives.
  Fetch(false);
  EXPECT_EQ(error_, "ssh stopped with code 1");
}

TEST(SshCacheDir, TakesTarvSshCacheAndMakesIt) {
  test::TempDir dir;
  test::ScopedEnv env;
  // Neither a nor a/b exists yet, so the parent has to be made as well.
  env.Set("TARV_SSH_CACHE", dir.File("a/b"));
  EXPECT_EQ(SshCacheDir(), dir.File("a/b"));
  EXPECT_TRUE(fs::is_directory(dir.File("a/b")));
  // An empty value counts as not set and leads to the default folder.
  env.Set("TARV_SSH_CACHE", "");
  EXPECT_EQ(SshCacheDir(), platform::LocalAppDataFolder() + "/ssh");
}

}  // namespace
}  // namespace tarv
