/*
 * Runs other programs directly, without a shell, found through PATH and with standard error
 * inherited. RunProgram waits for the end and reports the status. StartProgram detaches the
 * program through a short-lived child, whose exit code carries the result back. Both rest on Spawn
 * and WaitFor.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

extern char** environ;

namespace tarv::platform {
namespace {

// Spawns argv with standard input and output on /dev/null; 0 or an errno.
int Spawn(const std::vector<std::string>& argv, pid_t& pid, bool newSession) {
  if (argv.empty() || argv[0].empty()) return ENOENT;
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  // The pointers lead into argv's own strings, which must stay unchanged until the spawn returns.
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // A session of its own separates the program from the caller's terminal and its signals.
  if (newSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  int code = ::posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return code;
}

// Folds both kinds of end into one number: exit 3 gives 3, death by SIGKILL (9) gives 137. A
// failed wait gives 127, which a program may also return itself.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

}  // namespace

// True means that the program ran, whatever its status; exitStatus is left alone when the spawn
// fails.
bool RunProgram(const std::vector<std::string>& argv, int& exitStatus, std::string* error) {
  pid_t pid = 0;
  if (int code = Spawn(argv, pid, false); code != 0) {
    if (error != nullptr) *error = ErrnoWord(code);
    return false;
  }
  exitStatus = WaitFor(pid);
  return true;
}

// Blocks for up to about watchSeconds. A program that ends with status 0 within that time counts
// as started.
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
    // A spawn error travels as the exit code, capped at 254 so that it cannot be taken for
    // kFailedEarly. _exit skips the exit handlers and stdio buffers copied from the parent.
    if (code != 0) ::_exit(code < kFailedEarly ? code : kFailedEarly - 1);
    constexpr long kStepNanoseconds = 20'000'000;
    // Polls every 20 ms: 0.05 seconds gives three polls, at 0, 0.02 and 0.04. Zero or less skips
    // the watch.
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
  int status = WaitFor(middle);
  if (status != 0) {
    // Undoes the child's coding: 255 is an early failure, other values are read as an errno.
    if (error != nullptr) *error = status == kFailedEarly ? "programFailed" : ErrnoWord(status);
    return false;
  }
  return true;
}

}  // namespace tarv::platform
