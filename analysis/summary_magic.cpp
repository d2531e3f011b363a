#include "analysis/summary_magic.h"

#include "platform/files/files.h"

namespace tarv {

bool IsSummaryFile(const std::string& path) {
  platform::InputFile file;
  if (!file.Open(path)) return false;
  char head[8];
  return file.ReadAt(0, head, sizeof head) == static_cast<int64_t>(sizeof head) &&
         std::string_view(head, sizeof head) == kSummaryMagic;
}

}  // namespace tarv
