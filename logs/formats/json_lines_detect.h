#pragma once

// Recognition of nginx JSON-lines access logs (one JSON object per line, keys
// named after nginx variables) from their first line.

#include <string>
#include <string_view>
#include <vector>

#include "logs/scan.h"

namespace tarv {

// The FieldId of an nginx variable used as a JSON key (exact case), or -1.
int JsonKeyField(std::string_view key);

// The top-level keys of a one-line JSON object, as written (escapes not
// decoded). Nested values are not followed. False for an empty object or
// anything that is not an object.
bool ExtractJsonKeys(std::string_view line, std::vector<std::string>& keys);

// The format of a head whose first non-empty line is a JSON object with a time
// key (time_local or time_iso8601) and a status key. False, with `out`
// untouched, otherwise.
bool DetectJsonLines(std::string_view text, LineFormat& out);

// The JSON-lines format of the keys of a line, in order.
LineFormat BuildJsonFormat(const std::vector<std::string>& keys);

}  // namespace tarv
