#pragma once

// Members of documents from outside or from files read as records want them:
// a string member's text or "", a number member's value truncated toward zero
// and held to the field's range (a huge or crafted number cannot overflow),
// anything else 0.

#include <cstdint>
#include <string>

#include "core/json.h"

namespace tarv {

std::string TextField(const JsonValue* value);
int64_t Int64Field(const JsonValue* value);
uint64_t UInt64Field(const JsonValue* value);
uint32_t UInt32Field(const JsonValue* value);
int32_t Int32Field(const JsonValue* value);

}  // namespace tarv
