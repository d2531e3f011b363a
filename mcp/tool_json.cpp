#include "mcp/tool_json.h"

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

}  // namespace tarv
