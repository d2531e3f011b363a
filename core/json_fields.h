#pragma once

// Number members of documents from outside or from files read as records: the
// value truncated toward zero and held to the field's range (a huge or crafted
// number cannot overflow); anything that is not a number gives 0.

#include <cstdint>
#include <string>

#include "core/json.h"

namespace tarv {

int64_t Int64Field(const JsonValue* value);
uint64_t UInt64Field(const JsonValue* value);
uint32_t UInt32Field(const JsonValue* value);
int32_t Int32Field(const JsonValue* value);

// The JSON object a file holds; false when the path is empty, the file is
// missing, unreadable or longer than maxBytes (0: no bound of its own), or it
// is not one JSON object.
bool ReadJsonObjectFile(const std::string& path, JsonValue& root, uint64_t maxBytes = 0);

}  // namespace tarv
