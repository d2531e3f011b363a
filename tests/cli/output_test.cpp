/*
 * Checks where a finished report goes and how a browser is then asked to show it, using real
 * files, a real pipe and small shell scripts in place of browsers. Several tests list their
 * scratch folder after writing, since a leftover temporary file counts as a failure just like
 * wrong content. The browser test builds one environment step by step, adding programs from the
 * last choice to the first, so its steps depend on their order. Working directory, environment and
 * captured streams belong to the whole process, so these tests cannot share it with others running
 * at the same time.
 */
#include "cli/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "platform/fault.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Names are sorted because directory_iterator gives them in no fixed order; subfolders are listed
// but not entered.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteReportOutput, StandardOutputForDashAndEmpty) {
  for (std::string target : {"-", ""}) {
    std::string error;
    testing::internal::CaptureStdout();
    // The length of 5 is given because a plain C string would end at the NUL. Getting back a, NUL,
    // b, CR, LF unchanged shows that neither the NUL nor the line ending is altered.
    bool ok = WriteReportOutput(target, std::string_view("a\0b\r\n", 5), error);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, std::string("a\0b\r\n", 5));
  }
}

TEST(WriteReportOutput, NulInAnyCaseDiscards) {
  TempDir dir;
  // The targets are relative names, so a file created by mistake would land in this folder and
  // show up in the listing below.
  fs::current_path(dir.path());
  for (std::string target : {"NUL", "nul", "Nul"}) {
    std::string error;
    EXPECT_TRUE(WriteReportOutput(target, "report", error)) << target;
  }
  EXPECT_TRUE(Listing(dir.path()).empty());
}

TEST(WriteReportOutput, FilesAreReplacedWholeOrLeftAlone) {
  TempDir dir;
  std::string target = dir.File("report.json");
  std::string error;
  // Created, then replaced; -- and -x are file names.
  ASSERT_TRUE(WriteReportOutput(target, "first", error));
  ASSERT_TRUE(WriteReportOutput(target, "second", error));
  EXPECT_EQ(ReadFile(target), "second");
  // An empty report still makes a file, of zero length.
  ASSERT_TRUE(WriteReportOutput(dir.File("--"), "", error));
  EXPECT_EQ(ReadFile(dir.File("--")), "");
  // The exact listing also shows that replacing the report left no temporary file behind.
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"--", "report.json"}));

  // A failed write leaves the old report and nothing else.
  platform::InjectFault(platform::FaultPoint::Write, 0, ENOSPC);
  // ENOSPC has to come out as the words "the disk is full", with the target's own path in the
  // message and not that of any helper file.
  EXPECT_FALSE(WriteReportOutput(target, "third", error));
  platform::ClearFaults();
  EXPECT_EQ(error, "cannot write " + target + ": the disk is full");
  EXPECT_EQ(ReadFile(target), "second");
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"--", "report.json"}));

  std::string missing = dir.File("no/such/folder/r.html");
  // Missing parent folders are reported, not created.
  EXPECT_FALSE(WriteReportOutput(missing, "x", error));
  EXPECT_EQ(error, "cannot write " + missing + ": that folder does not exist");

  fs::create_directory(dir.File("folder"));
  EXPECT_FALSE(WriteReportOutput(dir.File("folder"), "x", error));
  EXPECT_TRUE(fs::is_directory(dir.File("folder")));
}

TEST(WriteReportOutput, AFifoIsWrittenToNotReplaced) {
  TempDir dir;
  std::string fifo = dir.File("pipe");
  ASSERT_EQ(test::RunCommand("mkfifo '" + fifo + "'"), 0);
  std::string received;
  // Opening a FIFO for writing waits until someone opens it for reading, so the reader needs its
  // own thread and must be started before the write.
  std::thread reader([&] { received = ReadFile(fifo); });
  std::string error;
  EXPECT_TRUE(WriteReportOutput(fifo, "through the pipe", error)) << error;
  // The join comes before the comparison because `received` is a plain string filled by the other
  // thread.
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  // Renaming a finished file over the target would have left a regular file here.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A reader that opens the report while it is being replaced sees one whole
// version, never a mix or a short file.
TEST(WriteReportOutput, AConcurrentReaderNeverSeesHalfAReport) {
  TempDir dir;
  std::string target = dir.File("report.html");
  // Each version is 1 MiB of a single letter, so a short read or a mixture of both equals neither
  // of them.
  const std::string versions[] = {std::string(1 << 20, 'a'), std::string(1 << 20, 'b')};
  std::string error;
  // The first version is in place before the reader starts, so the reader has a file to open from
  // its first pass.
  ASSERT_TRUE(WriteReportOutput(target, versions[0], error));
  std::atomic<bool> done{false};
  // Plain integers are enough: only the reader changes them, and the test looks at them after the
  // join.
  int torn = 0, reads = 0;
  std::thread reader([&] {
    while (!done.load()) {
      std::string seen = ReadFile(target);
      ++reads;
      if (seen != versions[0] && seen != versions[1]) ++torn;
    }
  });
  // Starting at 1 makes the first replacement write the b version over the a version; from then on
  // the content changes with each write.
  for (int i = 1; i <= 60; ++i) ASSERT_TRUE(WriteReportOutput(target, versions[i % 2], error)) << error;
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"report.html"});
}

TEST(DefaultReportPath, NamesTheReportAfterTheInputUnderTheDataFolder) {
  TempDir dir;
  ScopedEnv env;
  env.Set("LOCALAPPDATA", dir.File("local"));
  fs::current_path(dir.path());
  // The root has no last part and falls back to "report", trailing slashes are dropped, and an
  // extension stays part of the name.
  struct Case {
    std::string input;
    std::string name;
  } cases[] = {{"/", "report"},
               {"/var/log/nginx//", "nginx"},
               {"logs/u_ex250314.log", "u_ex250314.log"},
               {"../" + fs::path(dir.path()).filename().string() + "/x", "x"}};
  for (const Case& c : cases) {
    std::string path = DefaultReportPath(c.input);
    // The folder is literal text inside a pattern, so each special character gets a backslash:
    // "a.b" becomes "a\.b". The name is followed by eight digits, a dash, six digits and .html.
    std::regex shape(std::regex_replace(dir.File("local/Tarv/Reports/"), std::regex(R"([.^$|()\[\]{}*+?\\])"),
                                        R"(\$&)") +
                     c.name + R"(-\d{8}-\d{6}\.html)");
    EXPECT_TRUE(std::regex_match(path, shape)) << c.input << " gave " << path;
  }
  // Nothing in the test makes this folder, so asking for the path has created it.
  EXPECT_TRUE(fs::is_directory(dir.File("local/Tarv/Reports")));
}

// A fake program that records how it was called and ends with `status`.
void FakeProgram(const std::string& path, const std::string& record, int status) {
  // Appending keeps one line per call in order, which lets a test see which program ran first. The
  // shell is given by its full path because PATH holds only the test's own folder.
  WriteFile(path, "#!/bin/sh\necho \"$0 $*\" >> '" + record + "'\nexit " + std::to_string(status) + "\n");
  fs::permissions(path, fs::perms::owner_all);
}

// Detached browsers write their record a moment after they were started:
// waits for that many lines.
std::string WaitForRecord(const std::string& record, size_t lines = 1) {
  // Waits up to 500 times 10 ms, about 5 seconds. After that the text is returned as it is, so the
  // caller's comparison fails and shows what did arrive.
  for (int i = 0; i < 500; ++i) {
    std::string text = fs::exists(record) ? ReadFile(record) : "";
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFile(record);
}

TEST(OpenInBrowser, TriesXdgOpenThenBrowserThenChromium) {
  TempDir dir;
  std::string bin = dir.File("bin"), record = dir.File("record");
  fs::create_directory(bin);
  ScopedEnv env;
  // With only this folder on PATH, browsers installed on the machine cannot be found and started.
  env.Set("PATH", bin);
  env.Set("BROWSER", std::nullopt);
  env.Set("TARV_NO_LAUNCH", std::nullopt);
  const std::string target = "/tmp/r eport.html";

  // Nothing to open it with.
  EXPECT_FALSE(OpenInBrowser(target));

  // The last resort.
  FakeProgram(bin + "/chromium", record, 0);
  EXPECT_TRUE(OpenInBrowser(target));
  EXPECT_EQ(WaitForRecord(record), bin + "/chromium " + target + "\n");
  // The scripts append, so the record is removed before the next step counts lines again.
  fs::remove(record);

  // $BROWSER before it: a missing program is passed over.
  FakeProgram(dir.File("browser"), record, 0);
  env.Set("BROWSER", dir.File("missing") + ":" + dir.File("browser"));
  EXPECT_TRUE(OpenInBrowser(target));
  EXPECT_EQ(WaitForRecord(record), dir.File("browser") + " " + target + "\n");
  fs::remove(record);

  // xdg-open first; when it fails the next one is asked.
  FakeProgram(bin + "/xdg-open", record, 3);
  EXPECT_TRUE(OpenInBrowser(target));
  // Two lines are awaited, and their order shows that the failing xdg-open ran before the next
  // choice was started.
  EXPECT_EQ(WaitForRecord(record, 2), bin + "/xdg-open " + target + "\n" + dir.File("browser") + " " + target + "\n");
  fs::remove(record);

  // When it takes the target, nothing else starts.
  FakeProgram(bin + "/xdg-open", record, 0);
  EXPECT_TRUE(OpenInBrowser(target));
  // Waiting for one line would return too early to notice a second program, so a fixed pause gives
  // it time to write.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadFile(record), bin + "/xdg-open " + target + "\n");
  fs::remove(record);

  // A target that would read as an option is refused.
  EXPECT_FALSE(OpenInBrowser("--help"));
  EXPECT_FALSE(fs::exists(record));

  // TARV_NO_LAUNCH: nothing is started.
  env.Set("TARV_NO_LAUNCH", "1");
  testing::internal::CaptureStderr();
  // The answer is still true, although the working xdg-open from the earlier step is left unused.
  EXPECT_TRUE(OpenInBrowser(target));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Tarv: TARV_NO_LAUNCH is set, so no browser is opened for " + target + "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(record));
}

TEST(IsOwnConsole, FalseUnderATestRunner) { EXPECT_FALSE(IsOwnConsole()); }

}  // namespace
}  // namespace tarv
