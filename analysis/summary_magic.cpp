/*
 * Recognises summaries by their first bytes alone; a file that cannot be opened or is too short
 * counts as none.
 */
#include "analysis/summary_magic.h"

#include "platform/files/files.h"

namespace tarv {

bool IsSummaryFile(const std::string& path) {
  platform::InputFile file;
  if (!file.Open(path)) return false;
  char head[8];
  // The length is checked first, so a short read never compares unfilled bytes.
  return file.ReadAt(0, head, sizeof head) == static_cast<int64_t>(sizeof head) &&
         std::string_view(head, sizeof head) == kSummaryMagic;
}

uint32_t SummaryFileVersion(const std::string& path) {
  platform::InputFile file;
  if (!file.Open(path)) return 0;
  unsigned char head[12];
  if (file.ReadAt(0, head, sizeof head) != static_cast<int64_t>(sizeof head) ||
      std::string_view(reinterpret_cast<const char*>(head), kSummaryMagic.size()) != kSummaryMagic) {
    return 0;
  }
  // Lowest byte first: 7, 0, 0, 0 gives 7 on any host.
  return uint32_t{head[8]} | uint32_t{head[9]} << 8 | uint32_t{head[10]} << 16 | uint32_t{head[11]} << 24;
}

}  // namespace tarv
