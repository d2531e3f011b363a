/*
 * Runs a child program while collecting its output under size limits and a deadline. RunChild
 * spawns it in its own process group, polls the pipes until both streams end, then polls for its
 * exit; a timeout, a cancellation or a failed wait leads to KillAndReap instead. The deadline is
 * shared by both loops and covers either the whole run or the time since the child was last heard.
 */
#include "platform/processes/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"
#include "platform/files/private_file.h"
#include "platform/processes/null_ended.h"

extern char** environ;

namespace tarv::platform {
namespace {

// The cancel callback cannot wake a poll, so waits are cut to this length when there is one.
constexpr int kCancelCheckMillis = 100;
constexpr int kReapStepMillis = 10;

// The monotonic clock keeps deadlines unaffected when the system time is set.
double MonotonicSeconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Setting -1 makes a repeated close harmless and marks the stream as ended for RunChild's loop.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read = -1;
  int write = -1;
  bool Open() {
    // Close-on-exec keeps the original ends out of the program; the copies made with dup2 do not
    // carry the flag.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
  }
  ~Pipe() {
    CloseFd(read);
    CloseFd(write);
  }
};

// Starts the child in a process group of its own, with default signal
// handling and nothing blocked, so that a kill of the group reaches it.
int Spawn(const ChildSpec& spec, int outputFd, int errorFd, pid_t& pid) {
  if (spec.argv.empty() || spec.argv[0].empty()) return ENOENT;
  std::vector<char*> argv = NullEnded(spec.argv);
  // Must outlive the spawn call, which reads these pointers.
  std::vector<char*> envp = spec.ownEnvironment ? NullEnded(spec.environment) : std::vector<char*>();
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so those the caller may have changed are put back to
  // default.
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Group 0 means a new group numbered like the child's pid, which the kill of -pid relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int code = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(),
                            spec.ownEnvironment ? envp.data() : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return code;
}

// Appends what one read gives, up to the limit; false at the end of the
// stream or on a read error.
bool ReadSome(int fd, std::string& into, uint64_t limit, bool& cut) {
  char buffer[8192];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  // An interrupted or not yet ready read keeps the stream open; other errors end it.
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  // Bytes over the limit are read and dropped, so the child does not stall on a full pipe. With a
  // limit of 10000 and 8000 held, a read of 4096 adds 2000 and sets cut; an exact fit does not.
  uint64_t room = limit > into.size() ? limit - into.size() : 0;
  into.append(buffer, static_cast<size_t>(std::min<uint64_t>(room, static_cast<uint64_t>(got))));
  if (static_cast<uint64_t>(got) > room) cut = true;
  return true;
}

// Exit codes pass through; a signal gives 128 plus its number, so SIGTERM (15) becomes 143.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

// The group kill also takes descendants that stayed in the group. A child that had already exited
// keeps its own code; one killed here gives 137.
void KillAndReap(pid_t pid, int& exitCode) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  pid_t ended = -1;
  do {
    ended = ::waitpid(pid, &status, 0);
  } while (ended < 0 && errno == EINTR);
  exitCode = ended == pid ? DecodeStatus(status) : 127;
}

}  // namespace

ChildOutputFile::~ChildOutputFile() { Close(); }

bool ChildOutputFile::Open(const std::string& path, bool append, std::string* error) {
  Close();
  // Appending does not create: a missing file is an error then. O_NOFOLLOW refuses a link as the
  // last part of the path.
  int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_CREAT | O_TRUNC);
  fd_ = ::open(path.c_str(), flags, 0600);
  if (fd_ < 0) {
    if (error != nullptr) *error = ErrnoWord(errno);
    return false;
  }
  // The mode given to open counts only for a file it creates, so an existing one needs this step.
  NarrowFileMode(fd_, 0600);
  return true;
}

void ChildOutputFile::Close() { CloseFd(fd_); }

// True once the child was started, even if it was then stopped; timedOut and cancelled in the
// outcome tell how it ended.
bool RunChild(const ChildSpec& spec, ChildOutcome& outcome, std::string* error) {
  outcome = ChildOutcome{};
  Pipe errorPipe, outputPipe;
  if (!errorPipe.Open() || (spec.captureOutput && !outputPipe.Open())) {
    if (error != nullptr) *error = "noPipe";
    return false;
  }
  // A negative timeout counts as zero, which stops the child at the first check.
  const double allowed = std::max(spec.timeoutSeconds, 0.0);
  double deadline = MonotonicSeconds() + allowed;
  // An output file wins over capturing, and with neither the output goes to /dev/null.
  int outputFd = spec.outputFile != nullptr ? spec.outputFile->Descriptor() : spec.captureOutput ? outputPipe.write : -1;
  pid_t pid = 0;
  if (int code = Spawn(spec, outputFd, errorPipe.write, pid); code != 0) {
    if (error != nullptr) *error = ErrnoWord(code);
    return false;
  }
  // The read ends report the end of a stream only when no write end is left open, this process's
  // own included.
  CloseFd(errorPipe.write);
  CloseFd(outputPipe.write);

  // With a silence deadline, every byte the child sends moves it on; bytes
  // that go to the output file show as the file's growth.
  off_t written = -1;
  auto heard = [&](double now) {
    if (spec.deadlineCountsSilence) deadline = now + allowed;
  };
  auto fileGrew = [&] {
    struct stat info {};
    if (outputFd < 0 || spec.outputFile == nullptr || ::fstat(outputFd, &info) != 0) return false;
    // The first call only sets the baseline, so content already in an appended file does not count
    // as growth.
    const bool grew = written >= 0 && info.st_size != written;
    written = info.st_size;
    return grew;
  };
  fileGrew();
  auto stopped = [&](double now) {
    if (spec.deadlineCountsSilence && fileGrew()) heard(now);
    // Cancellation is asked first and wins when the deadline has passed too.
    if (spec.cancelled && spec.cancelled()) outcome.cancelled = true;
    else if (now >= deadline) outcome.timedOut = true;
    return outcome.cancelled || outcome.timedOut;
  };
  auto waitMillis = [&](double now, int cap) {
    // The extra millisecond avoids waking just short of the deadline, and 2e9 keeps the value
    // within int. With 0.25 seconds left this gives 251, or 100 when there is a cancel callback.
    int left = static_cast<int>(std::min((deadline - now) * 1000.0 + 1.0, 2e9));
    if (spec.cancelled) left = std::min(left, kCancelCheckMillis);
    return std::max(0, std::min(left, cap));
  };

  // Both streams until they end: the child normally closes them by exiting.
  while (errorPipe.read >= 0 || outputPipe.read >= 0) {
    double now = MonotonicSeconds();
    if (stopped(now)) break;
    struct pollfd fds[2];
    int count = 0;
    for (int fd : {errorPipe.read, outputPipe.read}) {
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    }
    // Growth of a file does not wake poll, so it is looked at every 100 ms; otherwise the cap has
    // no practical effect.
    const int cap = spec.deadlineCountsSilence && spec.outputFile != nullptr ? kReapStepMillis * 10 : 1 << 30;
    int ready = ::poll(fds, static_cast<nfds_t>(count), waitMillis(now, cap));
    // Timeouts and interruptions go round again, and stopped decides whether to go on.
    if (ready <= 0) continue;
    heard(MonotonicSeconds());
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      bool errorStream = fds[i].fd == errorPipe.read;
      bool more = errorStream ? ReadSome(fds[i].fd, outcome.errorOutput, spec.errorLimit, outcome.errorCut)
                              : ReadSome(fds[i].fd, outcome.output, spec.outputLimit, outcome.outputCut);
      // Closing the read end drops the stream from the next poll; the loop ends when both are
      // gone. A descendant that still holds a stream keeps it going until the deadline.
      if (!more) CloseFd(errorStream ? errorPipe.read : outputPipe.read);
    }
  }
  // The child can close its streams and run on, so its exit is polled under the same deadline.
  // Skipped when the first loop was stopped.
  while (!outcome.timedOut && !outcome.cancelled) {
    int status = 0;
    pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      outcome.exitCode = DecodeStatus(status);
      return true;
    }
    if (ended < 0 && errno != EINTR) break;
    double now = MonotonicSeconds();
    if (stopped(now)) break;
    // Naps for at most 10 ms, less when the deadline is nearer.
    struct timespec step {0, static_cast<long>(waitMillis(now, kReapStepMillis)) * 1'000'000};
    ::nanosleep(&step, nullptr);
  }
  KillAndReap(pid, outcome.exitCode);
  return true;
}

// Copies the entries, so the list is unaffected by later changes to the environment.
std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace tarv::platform
