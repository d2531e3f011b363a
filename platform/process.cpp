#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (newSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  int code = ::posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return code;
}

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

bool RunProgram(const std::vector<std::string>& argv, int& exitStatus, std::string* error) {
  pid_t pid = 0;
  if (int code = Spawn(argv, pid, false); code != 0) {
    if (error != nullptr) *error = ErrnoWord(code);
    return false;
  }
  exitStatus = WaitFor(pid);
  return true;
}

bool StartProgram(const std::vector<std::string>& argv, std::string* error) {
  // An intermediate child starts the program and ends at once; this process
  // reaps it, and the program is adopted by init when it ends.
  pid_t middle = ::fork();
  if (middle < 0) {
    if (error != nullptr) *error = ErrnoWord(errno);
    return false;
  }
  if (middle == 0) {
    pid_t pid = 0;
    int code = Spawn(argv, pid, true);
    ::_exit(code == 0 ? 0 : (code < 255 ? code : 255));
  }
  int status = WaitFor(middle);
  if (status != 0) {
    if (error != nullptr) *error = ErrnoWord(status);
    return false;
  }
  return true;
}

}  // namespace tarv::platform
