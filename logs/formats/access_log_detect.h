#pragma once

// Recognition of NCSA access logs (common, combined, vhost_combined, with an
// optional response-time column) from the shape of their first lines.

#include <cstdint>
#include <string_view>

#include "logs/scan.h"

namespace tarv {

// Reads a double-quoted value at `cursor`: `out` gets the bytes between the
// quotes with escapes left as written (a quote after an odd run of backslashes
// is escaped) and the cursor moves past the closing quote. False, with both
// untouched, when the cursor is not at a quote or the quote is not closed.
bool ReadQuoted(const char*& cursor, const char* end, std::string_view& out);

// Whether one line (no '\n', no trailing CR) has the access-log shape, and its
// kind. trailingTime: 0 no response-time column, 1 seconds with decimals, 2
// whole microseconds, 3 a "-" in that column. The kind is set only on true.
bool ProbeAccessLine(std::string_view line, bool& vhostFirst, bool& combined, uint8_t& trailingTime);

// The access-log format of a file's head, looking at no more than 50 accepted
// lines. The first non-empty line must have the shape. False, with `out`
// untouched, when the head is not an access log.
bool DetectAccessLog(std::string_view text, LineFormat& out);

// The format of an access-log kind; a trailingTime of 3 gets the seconds
// column.
LineFormat BuildNcsaFormat(bool vhostFirst, bool combined, uint8_t trailingTime);

}  // namespace tarv
