#pragma once

// The format of a log file: W3C field directives, access logs and JSON lines
// recognised from the file's head.

#include <string>

#include "logs/formats/access_log_detect.h"
#include "logs/formats/json_lines_detect.h"
#include "logs/formats/time_local.h"
#include "logs/formats/w3c_fields.h"
#include "logs/scan.h"

namespace tarv {

// How much of a file's head detection reads.
inline constexpr size_t kSniffBytes = 65536;

// The format of a plain log file from its first 64 KiB: the last "#Fields:"
// directive of a W3C header, else a detected access-log or JSON-lines format.
// Never fails: an unreadable or unrecognised file gives the invalid W3C format
// (a W3C file that starts with a byte-order mark included).
LineFormat SniffFormat(const std::string& path);

// Whether a format has a column named exactly "time_local" (an access-log-like
// format).
bool HasTimeLocalColumn(const LineFormat& format);

}  // namespace tarv
