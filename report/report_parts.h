#pragma once

// Which chapters of a report a caller reads. A report's text is written whole
// (and shared by every caller of a cache), but read back only in the chapters
// a caller shows: a chapter such as traffic holds every minute of every day,
// and a document read back takes some forty times its text.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tarv {

// The chapters in document order; the index is the chapter number.
inline constexpr std::string_view kChapterIds[] = {
    "inventory",    "overview", "traffic",   "performance", "errors",  "clients",
    "applications", "origin",   "bandwidth", "security",    "logging",
};

struct ReportParts {
  static constexpr uint32_t kAllChapters = (uint32_t{1} << std::size(kChapterIds)) - 1;

  uint32_t chapters = kAllChapters;  // bit n: chapter number n

  bool Whole() const { return chapters == kAllChapters; }
  bool Covers(ReportParts other) const { return (other.chapters & ~chapters) == 0; }
  ReportParts operator|(ReportParts other) const { return ReportParts{chapters | other.chapters}; }
};

// The named chapters alone; a name that is no chapter ("advice") adds none.
ReportParts ChapterParts(std::initializer_list<std::string_view> ids);

// Parses a report document's text with the chapters of `parts` alone in its
// "chapters" (every other member whole); the others are passed over unread.
// As ParseJson otherwise.
bool ParseReportParts(std::string_view text, ReportParts parts, JsonValue& out, std::string& error);

}  // namespace tarv
