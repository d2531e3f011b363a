/*
 * Walks a parsed report by member name, from chapter to analysis to flag, handing back pointers
 * into the caller's document, which must outlive them.
 */
#include "report/report_lookup.h"

namespace tarv {

const JsonValue* FindChapter(const JsonValue& report, std::string_view chapterId) {
  const JsonValue* chapters = report.Find("chapters");
  if (chapters == nullptr) return nullptr;
  for (const JsonValue& chapter : chapters->items) {
    if (!chapter.IsObject()) continue;
    const JsonValue* id = chapter.Find("id");
    const std::string_view text = id != nullptr && id->kind == JsonKind::String ? std::string_view(id->text) : "";
    // The null check matters for an empty chapterId: a chapter without an id must not match it,
    // though one with a non-String id does.
    if (id != nullptr && text == chapterId) return &chapter;
  }
  return nullptr;
}

const JsonValue* FindReportAnalysis(const JsonValue& report, std::string_view chapterId,
                                    std::string_view analysisId) {
  const JsonValue* chapter = FindChapter(report, chapterId);
  if (chapter == nullptr) return nullptr;
  const JsonValue* analyses = chapter->Find("analyses");
  // Members can be looked up by name only in an Object, so any other kind ends the search here.
  if (analyses == nullptr || !analyses->IsObject()) return nullptr;
  return analyses->Find(analysisId);
}

bool IsTrueMember(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.Find(key);
  return value != nullptr && value->kind == JsonKind::Bool && value->boolean;
}

}  // namespace tarv
