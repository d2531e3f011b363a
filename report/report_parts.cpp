#include "report/report_parts.h"

#include <algorithm>

namespace tarv {

ReportParts ChapterParts(std::initializer_list<std::string_view> ids) {
  ReportParts parts{0};
  for (std::string_view id : ids) {
    const auto* found = std::find(std::begin(kChapterIds), std::end(kChapterIds), id);
    if (found != std::end(kChapterIds)) parts.chapters |= uint32_t{1} << (found - std::begin(kChapterIds));
  }
  return parts;
}

}  // namespace tarv
