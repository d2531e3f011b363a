#pragma once

// Recognition of the error logs nginx and Apache write beside their access
// logs, so that a file of them is named for what it is instead of an
// unknown format.

#include <string_view>

namespace tarv {

// Whether the first non-empty line of `head` starts as nginx writes an error
// line ("2026/12/01 10:00:00 [error] ...") or Apache does ("[Tue Dec 01
// 10:00:00.123456 2026] [core:error] ..." or without the fraction).
bool LooksLikeServerErrorLog(std::string_view head);

}  // namespace tarv
