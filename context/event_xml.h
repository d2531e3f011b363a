#pragma once

// The few readers the rendered XML of an event log entry needs; none is a
// general XML parser. They work on UTF-8 text, find their markers by plain
// search and never expand anything but the five named and the numeric
// character references, so an input cannot make them grow or recurse.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/xml_unescape.h"

namespace tarv::net {

// The unescaped value of the attribute `name` of a tag text; "" when there
// is none or it is not closed.
std::string XmlAttribute(std::string_view tag, std::string_view name);

// The unescaped text of the first element `tag`; "" when it is empty or any
// part is missing.
std::string XmlElementText(std::string_view xml, std::string_view tag);

// (Name, value) of every Data element, in document order.
std::vector<std::pair<std::string, std::string>> XmlDataItems(std::string_view xml);

}  // namespace tarv::net
