#include "platform/processes/processor_share.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files/files.h"

namespace tarv::platform {
namespace {

constexpr int kBelowNormalNice = 10;
constexpr long kCpuPeriodMicros = 100000;
constexpr char kCgroupRoot[] = "/sys/fs/cgroup";

bool ReadSmallFile(const std::string& path, std::string& out) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return false;
  char buffer[4096];
  const size_t got = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  out.assign(buffer, got);
  return true;
}

// Writes a control file the kernel made; one that is not there is not made.
bool WriteControlFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Whether the folder lies on a cgroup v2 file system: on a machine of cgroup
// v1 the mount point is a plain tmpfs, where the same names would be files of
// no effect.
bool IsCgroup2(const std::string& folder) {
  struct statfs info {};
  return ::statfs(folder.c_str(), &info) == 0 && info.f_type == CGROUP2_SUPER_MAGIC;
}

// The cgroup v2 folder of this process: the path of the "0::" line of
// /proc/self/cgroup below the cgroup mount.
bool OwnCgroup(const std::string& mount, std::string& folder) {
  std::string text;
  if (!ReadSmallFile("/proc/self/cgroup", text)) return false;
  const size_t at = text.find("0::");
  if (at == std::string::npos) return false;
  size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  folder = mount + text.substr(at + 3, end - at - 3);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return true;
}

}  // namespace

bool LowerProcessPriority(std::string* error) {
  errno = 0;
  if (::setpriority(PRIO_PROCESS, 0, kBelowNormalNice) != 0) {
    if (error != nullptr) *error = ErrnoWord(errno);
    return false;
  }
  return true;
}

bool CapProcessorShare(int percent, std::string* error) { return CapProcessorShareUnder(kCgroupRoot, percent, error); }

bool CapProcessorShareUnder(const std::string& mount, int percent, std::string* error) {
  auto fail = [&](const char* word) {
    if (error != nullptr) *error = word;
    return false;
  };
  if (percent < 1 || percent > 99) return fail("badShare");
  std::string parent;
  if (!OwnCgroup(mount, parent) || !IsCgroup2(parent)) return fail("noCgroup");
  // One group for the role, kept for its next start: a group that held a
  // process cannot be removed while that process runs.
  const std::string group = parent + "/tarv-agent";
  std::string made;
  if (!MakeDirectory(group, &made) && made != "exists") return fail("notDelegated");
  const std::string pid = std::to_string(::getpid());
  const long processors = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  const long quota = std::max(1000L, kCpuPeriodMicros * processors * percent / 100);
  // The process leaves its group first: a group that holds processes cannot
  // hand the cpu controller to its children. The controller may be on
  // already, so a refused "+cpu" is not yet a failure; cpu.max decides.
  if (WriteControlFile(group + "/cgroup.procs", pid)) {
    WriteControlFile(parent + "/cgroup.subtree_control", "+cpu");
    if (WriteControlFile(group + "/cpu.max", std::to_string(quota) + " " + std::to_string(kCpuPeriodMicros))) {
      return true;
    }
    WriteControlFile(parent + "/cgroup.procs", pid);
  }
  ::rmdir(group.c_str());
  return fail("notDelegated");
}

double ProcessCpuSeconds() {
  timespec t{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

DutyCycle::DutyCycle(int percent)
    : share_(std::clamp(percent, 1, 100) / 100.0 * std::max(1u, std::thread::hardware_concurrency())),
      wallStart_(MonotonicSeconds()),
      cpuStart_(ProcessCpuSeconds()) {}

double DutyCycle::PauseSeconds() {
  const double wall = MonotonicSeconds() - wallStart_;
  const double cpu = ProcessCpuSeconds() - cpuStart_;
  // The wall time that cpu seconds may take at the share, less what passed.
  const double pause = std::max(0.0, cpu / share_ - wall);
  wallStart_ = MonotonicSeconds() + pause;
  cpuStart_ = ProcessCpuSeconds();
  return pause;
}

}  // namespace tarv::platform
