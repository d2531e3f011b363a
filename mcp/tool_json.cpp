/*
 * Helpers that carry values between tool arguments, reports and answers. The readers give null or
 * false for a missing or mistyped member, so the caller picks between a default and a ToolError.
 */
#include "mcp/tool_json.h"

#include "mcp/tool_error.h"

namespace tarv {

JsonValue BoolValue(bool value) {
  JsonValue result;
  result.kind = JsonKind::Bool;
  result.boolean = value;
  return result;
}

JsonValue TextValue(std::string_view text) { return JsonValue(std::string(text)); }

void CopyMember(JsonValue& out, std::string_view key, const JsonValue* source) {
  if (source == nullptr) return;
  if (const JsonValue* value = source->Find(key)) JsonObjectSet(out, std::string(key), *value);
}

const std::string* StringMember(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.Find(key);
  return value != nullptr && value->kind == JsonKind::String ? &value->text : nullptr;
}

bool WholeNumberIn(const JsonValue& value, double low, double high, int64_t& out) {
  if (value.kind != JsonKind::Number) return false;
  const double number = JsonNumberValue(value, -1);
  // Written as a negation so that NaN, which fails both comparisons, is refused too. The cast then
  // sees only values in range: with 1 to 500, 2.9 gives 2 and 500.5 is refused.
  if (!(number >= low && number <= high)) return false;
  out = static_cast<int64_t>(number);
  return true;
}

void ParseToolJson(JsonValue& out, const std::string& text) {
  std::string error;
  if (!ParseJson(text, out, error, false)) throw ToolError{"internal error reading the settings: " + error};
}

}  // namespace tarv
