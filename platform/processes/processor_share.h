#pragma once

// Keeping a background role from crowding out the work of the machine it
// runs on: a lower scheduling priority, and a cap on the processor share of
// the whole process, enforced by the kernel (a cgroup v2 cpu.max) where this
// process may set one, else by a measured duty cycle that the role paces
// itself with.

#include <cstdint>
#include <string>

namespace tarv::platform {

// Moves the process to a lower priority (nice 10): below normal.
bool LowerProcessPriority(std::string* error = nullptr);

// Caps the whole process at percent of all processors with a cgroup of its
// own under the cgroup it runs in (cgroup v2, cpu controller delegated to
// it). False, with nothing changed, where the system does not allow it.
bool CapProcessorShare(int percent, std::string* error = nullptr);

// The same under the cgroup file system mounted at `mount` (for tests); false
// with "noCgroup" where that is no cgroup v2 file system.
bool CapProcessorShareUnder(const std::string& mount, int percent, std::string* error = nullptr);

// A share of all processors kept by pausing: the caller asks, between steps
// of its work, how long to pause so that the process's processor time since
// the last pause stays within the share.
class DutyCycle {
 public:
  explicit DutyCycle(int percent);

  // Seconds to pause now (0 when within the share).
  double PauseSeconds();

 private:
  double share_;  // of all processors: percent / 100 x processor count
  double wallStart_;
  double cpuStart_;
};

// Processor seconds this process has used, all threads together.
double ProcessCpuSeconds();

}  // namespace tarv::platform
