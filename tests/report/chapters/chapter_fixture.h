#pragma once

// One chapter's analyses written alone and read back: the writer runs inside
// an object as the document runs it, the text must parse strictly, and each
// analysis is compared as one compact line.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json.h"
#include "report/context.h"
#include "tests/report/context_fixture.h"

namespace tarv::test {

// The "analyses" object that `write` fills for chapter `chapter`.
inline JsonValue WriteAnalyses(ReportContext& ctx, const char* chapter, void (*write)(ReportContext&)) {
  ctx.writer = JsonWriter{};
  ctx.currentChapter = chapter;
  ctx.writer.BeginObject(false);
  write(ctx);
  ctx.writer.EndObject();
  JsonValue analyses;
  std::string error;
  EXPECT_TRUE(ParseJson(ctx.writer.TakeText(), analyses, error, false)) << error;
  return analyses;
}

// A member of an object, at a path of keys joined by ".", as compact text;
// "" when a key is missing.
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

}  // namespace tarv::test
