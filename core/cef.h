#pragma once

// The escape of a value in the extension of a CEF record, as the log
// forwarder and the alert syslog output write it.

#include <string>
#include <string_view>

namespace tarv {

// A backslash before every "\" and "="; every CR and LF becomes a blank, so
// a value can neither end its key nor the record; any other C0 control
// becomes "\\xHH", which a reader decodes to the visible "\xHH".
std::string CefEscape(std::string_view text);

}  // namespace tarv
