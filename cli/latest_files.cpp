/*
 * Trims a source set to its newest files through KeepLatest; a latest of 0 leaves the set as it
 * is.
 */
#include "cli/latest_files.h"

#include <cstdio>

namespace tarv {

void ApplyLatest(const CommandLine& line, SourceSet& set, bool announce) {
  if (line.latest == 0) return;
  // Taken before KeepLatest shrinks the set.
  const size_t before = set.files.size();
  const uint64_t dropped = KeepLatest(set, line.latest);
  if (announce && dropped > 0) {
    std::fprintf(stderr, "Tarv: reading the %zu newest of %zu log files (--latest)\n", set.files.size(),
                 before);
  }
}

}  // namespace tarv
