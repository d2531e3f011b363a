#pragma once

// One chapter written the way the document writes it, read back: each
// analysis as its compact text, so that an expectation is one line.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json.h"
#include "report/chapters/chapters.h"
#include "tests/report/context_fixture.h"

namespace tarv::test {

struct Chapter {
  JsonValue analyses;

  // The analysis (or any member of the chapter's analyses object) as compact
  // JSON; empty when it is absent.
  std::string Of(std::string_view id) const {
    const JsonValue* value = analyses.Find(id);
    return value == nullptr ? std::string() : JsonToText(*value);
  }
  const JsonValue& At(std::string_view id) const {
    static const JsonValue kNone;
    const JsonValue* value = analyses.Find(id);
    return value == nullptr ? kNone : *value;
  }
};

// Writes the analyses of chapter `id` into a fresh writer, masked as the
// context's options say, and parses them.
inline Chapter WriteChapterOf(ReportContext& ctx, const char* id, void (*write)(ReportContext&)) {
  ctx.writer = JsonWriter{};
  ctx.writer.mask = ctx.options->masked;
  ctx.currentChapter = id;
  ctx.writer.BeginObject(false);
  write(ctx);
  ctx.writer.EndObject();
  Chapter chapter;
  std::string error;
  EXPECT_TRUE(ParseJson(ctx.writer.TakeText(), chapter.analyses, error, false)) << error;
  return chapter;
}

// The analyses object a chapter writer fills, parsed. The writer starts
// afresh; the skipped list keeps what the chapter added.
inline JsonValue WriteAnalyses(ReportContext& ctx, const char* chapter, void (*write)(ReportContext&)) {
  return WriteChapterOf(ctx, chapter, write).analyses;
}

// The compact text of a member of an object; "absent" when there is none.
inline std::string MemberText(const JsonValue& object, std::string_view key) {
  const JsonValue* member = object.Find(key);
  return member == nullptr ? "absent" : JsonToText(*member);
}

// A member of an object at a path of keys joined by ".", as compact JSON;
// empty when a key is missing.
inline std::string Member(const JsonValue& object, std::string_view path) {
  const JsonValue* value = &object;
  while (!path.empty()) {
    const size_t dot = path.find('.');
    value = value->Find(path.substr(0, dot));
    if (value == nullptr) return {};
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  return JsonToText(*value);
}

// The member keys of an object, joined with ",".
inline std::string MemberKeys(const JsonValue& object) {
  std::string keys;
  for (const JsonMember& member : object.members) keys += (keys.empty() ? "" : ",") + member.key;
  return keys;
}

// A context over the records' analysis with the given options, declared
// columns and previous period, prepared as the document prepares it.
struct ChapterBuild {
  ScanStats scan;
  ReportOptions options;
  ReportInput input;

  explicit ChapterBuild(const Analysis& a, const std::vector<std::string>& columns = {}) {
    input.analysis = &a;
    input.scan = &scan;
    if (!columns.empty()) {
      FieldsSection section;
      section.format = FormatOf(columns);
      scan.sections.push_back(section);
    }
  }

  Chapter Write(const char* id, void (*write)(ReportContext&)) {
    ReportContext ctx(input, options);
    PrepareReportContext(ctx);
    Chapter chapter = WriteChapterOf(ctx, id, write);
    skipped = SkippedList(ctx);
    return chapter;
  }

  std::string skipped;  // of the last Write
};

}  // namespace tarv::test
