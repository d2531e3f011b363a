#include "report/report_parts.h"

#include <algorithm>

namespace tarv {
namespace {

constexpr size_t kEnd = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// Just past the string whose opening quote is at `at`; kEnd when the text
// ends first.
size_t SkipString(std::string_view text, size_t at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return kEnd;
}

// Just past the value that starts at `at`: a container at its closing
// bracket, a string at its quote, any other value at the next separator;
// kEnd when the text ends first.
size_t SkipValue(std::string_view text, size_t at) {
  size_t depth = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      at = SkipString(text, at);
      if (at == kEnd || depth == 0) return at;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return at;
      if (--depth == 0) return at + 1;
    } else if (depth == 0 && (c == ',' || IsBlank(c))) {
      return at;
    }
    ++at;
  }
  return depth == 0 ? at : kEnd;
}

// The raw text of the string at `at` and the position after it; false when
// there is no string there.
bool RawString(std::string_view text, size_t& at, std::string_view& raw) {
  if (at >= text.size() || text[at] != '"') return false;
  const size_t end = SkipString(text, at);
  if (end == kEnd) return false;
  raw = text.substr(at + 1, end - at - 2);
  at = end;
  return true;
}

// The member whose key starts at `at`: its key, and where its value starts.
bool Member(std::string_view text, size_t at, std::string_view& key, size_t& value) {
  if (!RawString(text, at, key)) return false;
  at = SkipBlanks(text, at);
  if (at >= text.size() || text[at] != ':') return false;
  value = SkipBlanks(text, at + 1);
  return true;
}

// Where the value of the object's first member starts, with its key; false
// when the object holds none.
bool FirstMember(std::string_view text, size_t at, std::string_view& key, size_t& value) {
  at = SkipBlanks(text, at);
  if (at >= text.size() || text[at] != '{') return false;
  return Member(text, SkipBlanks(text, at + 1), key, value);
}

// The "chapters" array among the document's members: from its opening to
// just past its closing bracket. False when there is none.
bool FindChapters(std::string_view text, size_t& open, size_t& close) {
  std::string_view key;
  size_t value = 0;
  if (!FirstMember(text, 0, key, value)) return false;
  while (true) {
    const size_t end = SkipValue(text, value);
    if (end == kEnd) return false;
    if (key == "chapters") {
      open = value;
      close = end;
      return text[value] == '[';
    }
    const size_t at = SkipBlanks(text, end);
    if (at >= text.size() || text[at] != ',') return false;
    if (!Member(text, SkipBlanks(text, at + 1), key, value)) return false;
  }
}

// Whether the chapter object (its "id" first, as the document writes it) is
// one of the parts.
bool Wanted(std::string_view chapter, ReportParts parts) {
  std::string_view key, id;
  size_t value = 0;
  if (!FirstMember(chapter, 0, key, value) || key != "id" || !RawString(chapter, value, id)) return false;
  const auto* found = std::find(std::begin(kChapterIds), std::end(kChapterIds), id);
  return found != std::end(kChapterIds) && (parts.chapters >> (found - std::begin(kChapterIds)) & 1) != 0;
}

}  // namespace

ReportParts ChapterParts(std::initializer_list<std::string_view> ids) {
  ReportParts parts{0};
  for (std::string_view id : ids) {
    const auto* found = std::find(std::begin(kChapterIds), std::end(kChapterIds), id);
    if (found != std::end(kChapterIds)) parts.chapters |= uint32_t{1} << (found - std::begin(kChapterIds));
  }
  return parts;
}

bool ParseReportParts(std::string_view text, ReportParts parts, JsonValue& out, std::string& error) {
  size_t open = 0;
  size_t close = 0;
  if (parts.Whole() || !FindChapters(text, open, close)) return ParseJson(text, out, error, false);
  // The text again with the wanted chapters alone in the array; a text that
  // is no such document is parsed whole, which says what is wrong with it.
  std::string kept(text.substr(0, open + 1));
  for (size_t at = SkipBlanks(text, open + 1); at + 1 < close;) {
    const size_t end = SkipValue(text, at);
    if (end == kEnd || end <= at || end >= close) return ParseJson(text, out, error, false);
    const std::string_view chapter = text.substr(at, end - at);
    if (Wanted(chapter, parts)) {
      if (kept.size() > open + 1) kept += ',';
      kept += chapter;
    }
    at = SkipBlanks(text, end);
    if (text[at] == ',') {
      at = SkipBlanks(text, at + 1);
    } else if (at + 1 < close) {
      return ParseJson(text, out, error, false);
    }
  }
  kept += text.substr(close - 1);
  // The parts left are parsed as they are; damage among them is said as the
  // whole text's.
  return ParseJson(kept, out, error, false) || ParseJson(text, out, error, false);
}

}  // namespace tarv
