/*
 * Counts this process's open descriptors and threads from Linux's /proc, giving -1 when the source
 * cannot be opened.
 */
#include "platform/process_info.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>

namespace tarv::platform {

int OpenDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and ".."; the other entries are named by descriptor number.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the listing's own descriptor
}

int ThreadCount() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int threads = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "Threads:", 8) == 0) {
      // %d skips the blanks after the label; threads stays -1 if no number follows.
      std::sscanf(line + 8, "%d", &threads);
      break;
    }
  }
  std::fclose(status);
  return threads;
}

}  // namespace tarv::platform
