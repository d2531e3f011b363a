#pragma once

// Number members of documents from outside read as records want them: the
// value truncated toward zero and held to the field's range (a huge or crafted
// number cannot overflow), anything that is no number 0. A string member is
// read with JsonValue::StringOr.

#include <cstdint>

#include "core/json.h"

namespace tarv::net {

int64_t Int64Field(const JsonValue* value);
uint64_t UInt64Field(const JsonValue* value);
uint32_t UInt32Field(const JsonValue* value);
int32_t Int32Field(const JsonValue* value);

}  // namespace tarv::net
