#pragma once

// Finding a chapter and one of its analyses in a parsed report document; the
// text renderings, the CSV tables and the MCP tools all look them up this way.

#include <string_view>

#include "core/json.h"

namespace tarv {

// The first Object in the report's "chapters" whose first "id" has this text
// (a non-String id counts as empty); null when there is none.
const JsonValue* FindChapter(const JsonValue& report, std::string_view chapterId);

// That chapter's "analyses" Object's first member named analysisId; null when
// any step finds nothing.
const JsonValue* FindReportAnalysis(const JsonValue& report, std::string_view chapterId,
                                    std::string_view analysisId);

// The member is a Bool that is true ("wholeFile", say); false when it is
// missing or anything else.
bool IsTrueMember(const JsonValue& object, std::string_view key);

}  // namespace tarv
