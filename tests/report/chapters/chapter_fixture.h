#pragma once

// Writes one chapter's analyses into a compact object and reads them back, so
// that a test compares each analysis as one line of JSON.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json.h"
#include "report/context.h"

namespace tarv::test {

// The analyses object a chapter writer fills, parsed. The writer starts
// afresh; the skipped list keeps what the chapter added.
inline JsonValue WriteAnalyses(ReportContext& ctx, const char* chapter, void (*write)(ReportContext&)) {
  ctx.currentChapter = chapter;
  ctx.writer = JsonWriter{};
  ctx.writer.BeginObject(true);
  write(ctx);
  ctx.writer.EndObject();
  JsonValue analyses;
  std::string error;
  EXPECT_TRUE(ParseJson(ctx.writer.TakeText(), analyses, error, false)) << error;
  return analyses;
}

// The compact text of a member of an object; "absent" when there is none.
inline std::string MemberText(const JsonValue& object, std::string_view key) {
  const JsonValue* member = object.Find(key);
  return member == nullptr ? "absent" : JsonToText(*member);
}

// The member keys of an object, joined with ",".
inline std::string MemberKeys(const JsonValue& object) {
  std::string keys;
  for (const JsonMember& member : object.members) keys += (keys.empty() ? "" : ",") + member.key;
  return keys;
}

}  // namespace tarv::test
