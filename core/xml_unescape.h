#pragma once

// The character references of XML text: what an attribute or element value
// of a file the program reads (applicationHost.config, an event's XML) stands
// for.

#include <string>
#include <string_view>

namespace tarv {

// Decodes &amp; &lt; &gt; &quot; &apos; and &#N; / &#xH; in one pass; any
// other reference, or an ampersand without a later ';', is copied unchanged.
// Nothing else is expanded, so the text cannot grow beyond its length.
std::string XmlUnescape(std::string_view text);

}  // namespace tarv
