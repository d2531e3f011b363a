#pragma once

// The field names of W3C extended logs and the "#Fields:" directive that
// declares which column carries which field.

#include <string_view>

#include "logs/scan.h"

namespace tarv {

// The UTF-8 byte-order mark that some tools write at the start of a log; a
// scan skips it there.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Whether a line (without its LF) is a "#Fields:" directive: it begins so and
// holds no CR except at its end. A CR inside means a file whose lines end in
// CR alone, which no reader here can split.
bool IsFieldsDirective(std::string_view line);

// Whether two directives declare the same columns (the same schema).
bool SameFormat(const LineFormat& a, const LineFormat& b);

// The FieldId of a W3C column name (ASCII case ignored), or -1. Any name of 13
// bytes or more holding "forwarded-for", and "originalip"/"original-ip", are
// the forwarded-for field.
int W3cFieldId(std::string_view name);

// The display name of a field id; "" for an id outside 0 to 21.
const char* FieldName(int id);

// The W3C format a directive line declares. The line begins with "#Fields:"
// and carries no '\n'; a trailing CR is allowed. The first column of a field
// wins; columns from index 128 on keep their names but map to nothing.
LineFormat ParseFieldsDirective(std::string_view line);

}  // namespace tarv
