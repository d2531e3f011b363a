/*
 * Delivers finished output and reports how that went. WriteReportOutput picks the destination from
 * the target's spelling and kind and turns a failure into a sentence, which SayOutputFailure then
 * prints for the same target. Modes that print directly pass their exit code through
 * StandardOutputWritten at the end, so that lost output changes the result.
 */
#include "cli/output.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "core/files.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/files/files.h"
#include "platform/files/special_files.h"
#include "platform/local_time.h"

namespace tarv {
namespace {

bool IsNullDevice(const std::string& target) {
  // Setting bit 0x20 folds ASCII upper case to lower, so NUL, Nul and nul all match; the size
  // check keeps "nul.txt" an ordinary file.
  return target.size() == 3 && (target[0] | 0x20) == 'n' && (target[1] | 0x20) == 'u' &&
         (target[2] | 0x20) == 'l';
}

// The file system's words, as the platform layer gives them, read as the
// end of a sentence.
std::string WriteFailureSentence(const std::string& word) {
  static constexpr std::pair<std::string_view, const char*> kSentences[] = {
      {"notFound", "that folder does not exist"},
      {"accessDenied", "permission denied"},
      {"diskFull", "the disk is full"},
      {"readOnly", "the file system is read-only"},
      {"isFolder", "that is a folder"},
      {"notFolder", "a part of the path is not a folder"},
      {"nameTooLong", "the name is too long"},
      {"ioError", "the device reported an input/output error"},
      {"tooLarge", "the file would be larger than this file system allows"},
      {"tooManyFiles", "too many files are open"},
      {"symbolicLink", "the path holds a loop of symbolic links"},
  };
  for (const auto& [code, sentence] : kSentences) {
    if (word == code) return sentence;
  }
  // A word without an entry is shown as it came: "busy" gives "the write failed (busy)".
  return word.empty() ? "the write failed" : "the write failed (" + word + ")";
}

}  // namespace

bool WriteReportOutput(const std::string& target, std::string_view bytes, std::string& error) {
  if (target.empty() || target == "-") {
    size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // stdout may be buffered, so a full disk behind a redirect can surface only at the flush,
    // after fwrite has counted every byte as written.
    if (written != bytes.size() || std::fflush(stdout) != 0) {
      error = "cannot write to standard output";
      return false;
    }
    return true;
  }
  if (IsNullDevice(target)) return true;
  std::string word;
  bool ok = platform::IsSpecialFile(target) ? platform::WriteToSpecialFile(target, bytes, &word)
                                            : platform::ReplaceOutputFile(target, bytes, &word);
  if (!ok) error = "cannot write " + target + ": " + WriteFailureSentence(word);
  return ok;
}

void SayOutputFailure(const std::string& target, const std::string& error) {
  std::fprintf(stderr, target.empty() || target == "-" ? "%s\n" : "Tarv: %s\n", error.c_str());
}

int StandardOutputWritten(int code) {
  // A flush can succeed although an earlier write failed, so the stream's lasting error flag is
  // asked too. On failure a code of 0 becomes 1, while a 2 stays 2.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return code;
  std::fputs("cannot write to standard output\n", stderr);
  return code == 0 ? 1 : code;
}

std::string DefaultReportPath(const std::string& input) {
  std::string folder = platform::LocalAppDataFolder();
  if (folder.empty()) return {};
  folder += "/Reports";
  // A folder that cannot be made shows up as the write's error.
  CreateDirectories(folder);
  // Trailing separators would hide the last component: "/srv/site/" is cut to "/srv/site" and
  // gives "site", while "/" keeps its one character and ends up as "report".
  std::string full = FullPath(input);
  while (full.size() > 1 && (full.back() == '/' || full.back() == '\\')) full.pop_back();
  std::string name = FileNameOf(full);
  if (name.empty()) name = "report";
  platform::LocalTime now = platform::LocalTimeOf(platform::NowUnix());
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d.html", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  return folder + "/" + name + stamp;
}

bool IsOwnConsole() { return platform::OwnsTerminalSession(); }

void PauseIfOwnConsole() {
  if (!IsOwnConsole()) return;
  // The prompt goes to standard error, so redirected output stays free of it.
  std::fputs("\nPress Enter to close this window.", stderr);
  std::fflush(stderr);
  platform::ReadStandardInputByte();
}

}  // namespace tarv
