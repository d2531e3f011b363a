#pragma once

#include <string>
#include <string_view>

namespace tarv {

// Text made safe inside HTML or XML element content and quoted attribute
// values: the quote, "&", "<" and ">" become their character references.
std::string HtmlEscape(std::string_view text);

}  // namespace tarv
