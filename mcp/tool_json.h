#pragma once

// Small builders and readers of JSON values that the tools share.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tarv {

JsonValue BoolValue(bool value);
JsonValue TextValue(std::string_view text);

// Sets key to a copy of the source's member of that name when it has one.
void CopyMember(JsonValue& out, std::string_view key, const JsonValue* source);

// The text of a String member, or nullptr.
const std::string* StringMember(const JsonValue& object, std::string_view key);

// A JSON number from low to high, its fraction dropped; false for anything
// else, out unchanged.
bool WholeNumberIn(const JsonValue& value, double low, double high, int64_t& out);

// Parses a settings or set-up document, or throws a ToolError.
void ParseToolJson(JsonValue& out, const std::string& text);

}  // namespace tarv
