/*
 * Cuts attribute values, element texts and Data items out of event XML by plain search. Text is
 * unescaped only after it has been cut out, so an escaped angle bracket or quote is not taken for
 * a marker.
 */
#include "context/event_xml.h"

#include "core/xml_unescape.h"

namespace tarv::net {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string XmlAttribute(std::string_view tag, std::string_view name) {
  if (name.empty()) return {};
  size_t at = 0;
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    size_t i = at + name.size();
    // Moves on before the checks, so that each continue searches behind this match instead of
    // finding it for ever.
    at += 1;
    while (i < tag.size() && IsBlank(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && IsBlank(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    // Only the quote character that opened the value closes it; the other kind may stand inside.
    const size_t close = tag.find(tag[i], i + 1);
    if (close == std::string_view::npos) return {};
    return XmlUnescape(tag.substr(i + 1, close - i - 1));
  }
  return {};
}

std::string XmlElementText(std::string_view xml, std::string_view tag) {
  const std::string open = "<" + std::string(tag);
  size_t at = 0;
  while ((at = xml.find(open, at)) != std::string_view::npos) {
    const size_t after = at + open.size();
    at += 1;
    // The name must end here, so a search for "Event" passes over "EventID".
    if (after >= xml.size() || (xml[after] != '>' && !IsBlank(xml[after]))) continue;
    const size_t end = xml.find('>', after);
    if (end == std::string_view::npos) return {};
    if (xml[end - 1] == '/') return {};
    const size_t close = xml.find("</" + std::string(tag) + ">", end + 1);
    if (close == std::string_view::npos) return {};
    return XmlUnescape(xml.substr(end + 1, close - end - 1));
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> XmlDataItems(std::string_view xml) {
  std::vector<std::pair<std::string, std::string>> items;
  size_t at = 0;
  while ((at = xml.find("<Data", at)) != std::string_view::npos) {
    const char next = at + 5 < xml.size() ? xml[at + 5] : '\0';
    // Skips longer names such as "DataItem"; at the end of the text the zero character fails here
    // too.
    if (!IsBlank(next) && next != '/' && next != '>') {
      at += 5;
      continue;
    }
    const size_t end = xml.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view start = xml.substr(at, end + 1 - at);
    std::string name = XmlAttribute(start, "Name");
    if (xml[end - 1] == '/') {
      items.emplace_back(std::move(name), std::string());
      at = end + 1;
      continue;
    }
    const size_t close = xml.find("</Data>", end + 1);
    // An unclosed element ends the reading, and the items found before it are kept.
    if (close == std::string_view::npos) break;
    items.emplace_back(std::move(name), XmlUnescape(xml.substr(end + 1, close - end - 1)));
    at = close + 7;
  }
  return items;
}

}  // namespace tarv::net
