/*
 * Turns the words after an option into typed values for the option table's handlers. The Take
 * readers pull arguments through the cursor and report trouble as an ArgProblem, so nullopt from
 * them means success; the last two helpers work on text already in hand and touch no cursor.
 */
#include "cli/option_values.h"

#include <algorithm>

#include "core/text.h"

namespace tarv {

OptionResult Missing(std::string_view name) { return Refuse("missing value for", name); }

OptionResult TakeValue(ArgCursor& cursor, std::string_view name, std::string& out) {
  auto value = cursor.Next();
  if (!value) return Missing(name);
  out = std::move(*value);
  return std::nullopt;
}

std::optional<std::string> TakeOptional(ArgCursor& cursor) {
  const std::string* next = cursor.Peek();
  // Only the first character is looked at, so a lone "-" is left behind as well.
  if (next == nullptr || (!next->empty() && (*next)[0] == '-')) return std::nullopt;
  return cursor.Next();
}

OptionResult TakeNumber(ArgCursor& cursor, std::string_view name, uint32_t lo, uint32_t hi,
                        std::string_view message, uint32_t& out) {
  auto value = cursor.Next();
  if (!value) return Missing(name);
  if (!ParseUIntInRange(value->c_str(), lo, hi, out)) return Refuse(message, name);
  return std::nullopt;
}

bool ReadLooseNumber(std::string_view text, int32_t lo, int32_t hi, int32_t& out) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Clamped well past every range in use, so a long run of digits cannot wrap.
  int64_t number = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Before the clamp the product reaches about 1.1e13 at most, far inside int64_t.
    number = std::min<int64_t>(number * 10 + (text[at] - '0'), int64_t{1} << 40);
  }
  if (negative) number = -number;
  // " -12abc" arrives here as -12; with lo 0 it is refused and `out` keeps its earlier value.
  if (number < lo || number > hi) return false;
  out = static_cast<int32_t>(number);
  return true;
}

std::string WithoutLeadingBackslashes(std::string_view text) {
  size_t at = text.find_first_not_of('\\');
  return at == std::string_view::npos ? std::string() : std::string(text.substr(at));
}

}  // namespace tarv
