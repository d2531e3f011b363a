/*
 * Looks at processes through their /proc folders, signals them and waits for their end.
 * ListProcesses calls ReadProcess for each numeric folder, and both ReadProcess and ProcessAlive
 * rely on StatusEnded, so a zombie is over for all of them. Asking, waiting and killing are
 * separate calls, and the caller decides on the order. A process id is the only handle, and the
 * process may end between any two reads.
 */
#include "platform/processes/processes.h"

#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>

#include "platform/error.h"
#include "platform/files/files.h"

namespace tarv::platform {
namespace {

// A bounded read of a small /proc file.
std::string ReadProcFile(const std::string& path) {
  constexpr size_t kLimit = 1 << 20;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[4096];
  // A file that cannot be opened skips the loop and gives an empty text, which callers treat as a
  // process that is gone.
  while (in && text.size() < kLimit) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  return text;
}

bool ParsePid(const std::string& name, int& pid) {
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // Accepts "12" but not "self", "12x" or "0".
  return ec == std::errc() && end == name.data() + name.size() && pid > 0;
}

// The real user id from the "Uid:" line of the status file.
bool StatusUid(const std::string& status, uint32_t& uid) {
  // The newline in front ties the match to the start of a line. The line lists several ids, the
  // real one first, and the conversion stops at the blank after it.
  size_t at = status.find("\nUid:");
  if (at == std::string::npos) return false;
  at += 5;
  while (at < status.size() && (status[at] == '\t' || status[at] == ' ')) ++at;
  auto [end, ec] = std::from_chars(status.data() + at, status.data() + status.size(), uid);
  return ec == std::errc();
}

// 'Z' or 'X' in the state field: ended, waiting only to be reaped.
bool StatusEnded(const std::string& status) {
  size_t at = status.find("\nState:");
  // A status without a state line counts as ended.
  if (at == std::string::npos) return true;
  at += 7;
  while (at < status.size() && (status[at] == '\t' || status[at] == ' ')) ++at;
  return at >= status.size() || status[at] == 'Z' || status[at] == 'X';
}

bool Signal(int pid, int signal, std::string* error) {
  // To kill(), 0 and negative ids mean whole groups of processes, so they are refused before the
  // call.
  if (pid <= 0) {
    if (error != nullptr) *error = ErrnoWord(ESRCH);
    return false;
  }
  if (::kill(pid, signal) == 0) return true;
  if (error != nullptr) *error = ErrnoWord(errno);
  return false;
}

}  // namespace

int CurrentProcessId() { return static_cast<int>(::getpid()); }

bool ReadProcess(int pid, ProcessEntry& entry) {
  const std::string base = "/proc/" + std::to_string(pid);
  const std::string status = ReadProcFile(base + "/status");
  if (status.empty() || StatusEnded(status)) return false;
  entry = ProcessEntry{};
  entry.pid = pid;
  if (!StatusUid(status, entry.uid)) return false;
  if (status.starts_with("Name:")) {
    size_t start = status.find_first_not_of(" \t", 5);
    size_t end = status.find('\n');
    // With an empty name the search stops on the newline itself, so `start` equals `end` and the
    // name stays empty.
    if (start != std::string::npos && end != std::string::npos && start < end) {
      entry.name = status.substr(start, end - start);
    }
  }
  char target[PATH_MAX];
  ssize_t length = ::readlink((base + "/exe").c_str(), target, sizeof target);
  // readlink adds no closing null and cuts a long path silently, so a completely filled buffer
  // counts as unreadable. A link that cannot be read leaves its field empty, but the entry is
  // still returned.
  if (length > 0 && static_cast<size_t>(length) < sizeof target) {
    entry.exe.assign(target, static_cast<size_t>(length));
    // A program replaced on disk while it runs keeps its old path with this mark.
    constexpr std::string_view kDeleted = " (deleted)";
    if (entry.exe.size() > kDeleted.size() && entry.exe.ends_with(kDeleted)) {
      entry.exe.resize(entry.exe.size() - kDeleted.size());
    }
  }
  length = ::readlink((base + "/cwd").c_str(), target, sizeof target);
  if (length > 0 && static_cast<size_t>(length) < sizeof target)
    entry.folder.assign(target, static_cast<size_t>(length));
  const std::string cmdline = ReadProcFile(base + "/cmdline");
  size_t start = 0;
  bool first = true;
  while (start < cmdline.size()) {
    // "prog", "-a" and "b", each closed by a null byte, give the arguments "-a" and "b". Empty
    // arguments are kept, as two null bytes in a row still make a piece.
    size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    if (!first) entry.args.push_back(cmdline.substr(start, end - start));
    first = false;
    start = end + 1;
  }
  return true;
}

bool ListProcesses(std::vector<ProcessEntry>& processes, std::string* error) {
  processes.clear();
  std::vector<DirEntry> entries;
  if (!ListDirectory("/proc", entries, error)) return false;
  for (const DirEntry& dir : entries) {
    int pid = 0;
    if (!ParsePid(dir.name, pid)) continue;
    ProcessEntry entry;
    // A process that ended after the listing is left out without failing the whole call.
    if (ReadProcess(pid, entry)) processes.push_back(std::move(entry));
  }
  return true;
}

bool ProcessAlive(int pid) {
  if (pid <= 0) return false;
  // Signal 0 only tests for existence. Any error but ESRCH, such as a refusal for another user's
  // process, leaves the question open, and a zombie still accepts signals, so the status file
  // decides.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  const std::string status = ReadProcFile("/proc/" + std::to_string(pid) + "/status");
  return !status.empty() && !StatusEnded(status);
}

bool AskProcessToEnd(int pid, std::string* error) { return Signal(pid, SIGTERM, error); }

bool KillProcess(int pid, std::string* error) { return Signal(pid, SIGKILL, error); }

bool WaitForProcessEnd(int pid, int millis) {
  constexpr long kStepNanoseconds = 20'000'000;
  // Looks before it sleeps, so `millis` of 0 means a single look. With 50 it looks at 0, 20, 40
  // and 60 and gives up after about 60 ms, as the time is counted in whole steps.
  for (int waited = 0;; waited += 20) {
    if (!ProcessAlive(pid)) return true;
    if (waited >= millis) return false;
    struct timespec step {0, kStepNanoseconds};
    ::nanosleep(&step, nullptr);
  }
}

// Tries the text as a name first, so an account whose name is all digits wins over the user id of
// that number. `uid` is written only on success.
bool LookUpAccount(const std::string& name, uint32_t& uid) {
  if (name.empty()) return false;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // ERANGE means the buffer is too small for the account's strings; it is doubled and the lookup
  // repeated until it fits or the buffer has reached 1 MiB.
  while (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr) {
    uid = static_cast<uint32_t>(found->pw_uid);
    return true;
  }
  uint32_t number = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (ec != std::errc() || end != name.data() + name.size()) return false;
  // A number alone is not enough: it must belong to an account in the password database.
  while (::getpwuid_r(number, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return false;
  uid = number;
  return true;
}

}  // namespace tarv::platform
