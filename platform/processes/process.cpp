/*
 * Starts other programs by two kinds of route. RunProgram and RunProgramOutput stay with the
 * program until it ends, the first by spawning and reaping it here, the second by handing a
 * ChildSpec to RunChild. StartProgram and StartDetached fork a short-lived middle child that
 * starts the program and exits, so the caller has only that child to reap. The middle child
 * reports back through its exit code in StartProgram and through a pipe in StartDetached, which
 * also has a process id to return.
 */
#include "platform/processes/process.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/processes/account.h"
#include "platform/processes/child_process.h"
#include "platform/processes/null_ended.h"

extern char** environ;

namespace tarv::platform {
namespace {

// Spawns argv with standard input and output on /dev/null; 0 or an errno.
int Spawn(const std::vector<std::string>& argv, pid_t& pid, bool newSession) {
  // An empty vector would leave only the closing null in the array, so there would be no name to
  // look up; the answer is that of a program not found.
  if (argv.empty() || argv[0].empty()) return ENOENT;
  std::vector<char*> pointers = NullEnded(argv);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The file actions are carried out in the new process, so this one keeps its own streams.
  // Standard error has no action and stays shared.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (newSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // posix_spawnp returns the error number itself, so callers hand this code, not errno, to
  // ErrnoWord.
  int code = ::posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return code;
}

// Reaps the child and folds its status into one number: exit code 3 stays 3, an end by SIGKILL (9)
// becomes 128 + 9 = 137, and 127 stands for a wait that failed.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handled meanwhile interrupts the wait while the child is still unreaped, so only
    // EINTR repeats it.
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

// This process's environment with the given NAME=value pairs put over it.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& added) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    bool replaced = false;
    for (const std::string& pair : added) {
      size_t equals = pair.find('=');
      // The compared prefix includes the "=", so an added "HOME=/x" replaces "HOME=/root" but
      // leaves "HOMEPAGE=y" alone. A pair without "=" replaces nothing and is still appended
      // below.
      if (equals != std::string::npos && text.starts_with(std::string_view(pair).substr(0, equals + 1))) {
        replaced = true;
      }
    }
    if (!replaced) merged.emplace_back(text);
  }
  merged.insert(merged.end(), added.begin(), added.end());
  return merged;
}

// One write may take only part of the data, so the pointer and the remaining size move on by what
// was taken until nothing is left.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

// On false the output is emptied and `exitStatus` keeps its old value. A time-out or a cut output
// still returns true, with the bytes kept so far.
bool RunProgramOutput(const std::vector<std::string>& argv, int& exitStatus, std::string& output,
                      std::string* error, size_t limit, double timeoutSeconds) {
  ChildSpec spec;
  spec.argv = argv;
  spec.captureOutput = true;
  spec.outputLimit = limit;
  spec.timeoutSeconds = timeoutSeconds;
  ChildOutcome outcome;
  if (!RunChild(spec, outcome, error)) {
    output.clear();
    return false;
  }
  output = std::move(outcome.output);
  exitStatus = outcome.exitCode;
  return true;
}

bool StartDetached(const std::vector<std::string>& argv, const DetachedStart& how, int& pid,
                   std::string* error) {
  if (argv.empty() || argv[0].empty()) {
    if (error != nullptr) *error = ErrnoWord(ENOENT);
    return false;
  }
  // Everything the middle child needs is made before the fork.
  std::vector<char*> pointers = NullEnded(argv);
  std::vector<std::string> added = how.environment;
  Account account;
  std::vector<gid_t> groups;
  bool switchUser = false;
  if (!how.account.empty()) {
    if (!ReadAccount(how.account, account)) {
      if (error != nullptr) *error = "noAccount";
      return false;
    }
    groups.assign(account.groups.begin(), account.groups.end());
    // Changing groups and user needs privileges, so the step is skipped when the process already
    // runs as that account; HOME, USER and LOGNAME are set either way.
    switchUser = account.uid != ::geteuid();
    for (const char* name : {"USER=", "LOGNAME="}) added.push_back(name + account.name);
    added.push_back("HOME=" + account.home);
  }
  std::vector<std::string> environment = MergedEnvironment(added);
  // These pointers lead into the strings of `environment`, which must stay unchanged until the
  // spawn.
  std::vector<char*> environmentPointers = NullEnded(environment);
  int pipeFds[2];
  // Close-on-exec keeps the started program from inheriting the write end; holding it, a
  // long-running program would keep the reader below from seeing the end of the pipe.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = ErrnoWord(errno);
    return false;
  }
  // A middle child starts the program and ends at once, so the program is
  // adopted by init and never becomes this process's zombie; it reports the
  // program's id, or the failure, through the pipe.
  pid_t middle = ::fork();
  if (middle < 0) {
    if (error != nullptr) *error = ErrnoWord(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (middle == 0) {
    ::close(pipeFds[0]);
    // The account's groups first, then its group, then the user: each step
    // needs the rights the next one gives up.
    if (switchUser && (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(account.gid) != 0 ||
                                 ::setuid(account.uid) != 0)) {
      int report[2] = {errno, 0};
      WriteAll(pipeFds[1], report, sizeof report);
      ::_exit(0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The folder is changed in the new process only; one that cannot be entered makes the spawn
    // fail and comes back in `code`.
    if (!how.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, how.folder.c_str());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    int code = ::posix_spawnp(&child, pointers[0], &actions, &attributes, pointers.data(),
                             environmentPointers.data());
    int report[2] = {code, static_cast<int>(child)};
    WriteAll(pipeFds[1], report, sizeof report);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  // The parent's write end is closed by now, so a middle child that dies without a report ends the
  // loop with a read of 0 bytes instead of blocking it. EIO then stands in for the missing cause.
  int report[2] = {EIO, 0};
  size_t got = 0;
  while (got < sizeof report) {
    ssize_t n = ::read(pipeFds[0], reinterpret_cast<char*>(report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(pipeFds[0]);
  // Only reaps the middle child; the outcome is taken from the report, not from its exit code.
  WaitFor(middle);
  if (got != sizeof report || report[0] != 0) {
    if (error != nullptr) *error = ErrnoWord(got == sizeof report ? report[0] : EIO);
    return false;
  }
  pid = report[1];
  return true;
}

bool RunProgram(const std::vector<std::string>& argv, int& exitStatus, std::string* error) {
  pid_t pid = 0;
  if (int code = Spawn(argv, pid, false); code != 0) {
    if (error != nullptr) *error = ErrnoWord(code);
    return false;
  }
  exitStatus = WaitFor(pid);
  return true;
}

bool StartProgram(const std::vector<std::string>& argv, std::string* error, double watchSeconds) {
  // The exit code of the intermediate child when the program failed early.
  constexpr int kFailedEarly = 255;
  // An intermediate child starts the program, watches it for a while and
  // ends; this process reaps it, and the program is adopted by init.
  pid_t middle = ::fork();
  if (middle < 0) {
    if (error != nullptr) *error = ErrnoWord(errno);
    return false;
  }
  if (middle == 0) {
    pid_t pid = 0;
    int code = Spawn(argv, pid, true);
    // An exit code has 8 bits, so the errno travels as it is, ENOENT as 2, and is held to 254 at
    // most to keep it apart from kFailedEarly.
    if (code != 0) ::_exit(code < kFailedEarly ? code : kFailedEarly - 1);
    constexpr long kStepNanoseconds = 20'000'000;
    // The watch has to happen here, as only the program's parent can wait for it. With 0.05
    // seconds it looks at 0, 0.02 and 0.04 and then ends; with 0 it never looks.
    for (double waited = 0; waited < watchSeconds; waited += kStepNanoseconds / 1e9) {
      int status = 0;
      pid_t ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == pid) {
        ::_exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kFailedEarly);
      }
      struct timespec step {0, kStepNanoseconds};
      ::nanosleep(&step, nullptr);
    }
    ::_exit(0);
  }
  // Blocks the caller until the watch is over, at once when `watchSeconds` is 0.
  int status = WaitFor(middle);
  if (status != 0) {
    if (error != nullptr) *error = status == kFailedEarly ? "programFailed" : ErrnoWord(status);
    return false;
  }
  return true;
}

}  // namespace tarv::platform
