#pragma once

#include <string>

#include "core/json.h"

namespace tarv::net {

// The JSON object a request body holds, read strictly; false for an empty
// body, text that is no JSON, or a value that is no object.
bool ParseBodyObject(const std::string& body, JsonValue& object);

}  // namespace tarv::net
