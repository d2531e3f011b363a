#pragma once

// Which chapters a report document holds. A caller that shows a few of them
// (the text, one table, one chapter) has only those written: a chapter such
// as traffic writes every minute of every day, and a document read back takes
// some forty times its text. The header, the advice and the lists after the
// chapters are always written; the skipped list and the sample lines' schemas
// then hold what the written chapters name.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace tarv {

// The chapters in document order; the index is the chapter number.
inline constexpr std::string_view kChapterIds[] = {
    "inventory", "overview", "traffic",      "performance", "errors",  "clients",
    "applications", "origin", "bandwidth", "security",    "logging",
};

struct ReportParts {
  static constexpr uint32_t kAllChapters = (uint32_t{1} << std::size(kChapterIds)) - 1;

  uint32_t chapters = kAllChapters;  // bit n: chapter number n

  bool Whole() const { return chapters == kAllChapters; }
  bool Has(size_t number) const { return (chapters >> number & 1) != 0; }
  ReportParts operator|(ReportParts other) const { return ReportParts{chapters | other.chapters}; }
  bool operator==(const ReportParts&) const = default;
};

// The named chapters alone; a name that is no chapter ("advice") adds none.
ReportParts ChapterParts(std::initializer_list<std::string_view> ids);

}  // namespace tarv
