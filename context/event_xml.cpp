#include "context/event_xml.h"

#include <charconv>
#include <cstdint>

namespace tarv::net {
namespace {

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The character of a numeric reference's name ("#65", "#x41"); false when the
// name is none, or names no character (0, a surrogate, beyond U+10FFFF).
bool NumericReference(std::string_view name, uint32_t& code) {
  if (name.size() < 2 || name[0] != '#') return false;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (digits[0] == 'x') {
    digits.remove_prefix(1);
    base = 16;
  }
  if (digits.empty()) return false;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  return code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string XmlUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // Once no ';' follows, none follows any later ampersand either: looking
  // again after each one would make a run of ampersands quadratic.
  bool semicolonsLeft = true;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const size_t semicolon = semicolonsLeft ? text.find(';', i + 1) : std::string_view::npos;
    if (semicolon == std::string_view::npos) {
      semicolonsLeft = false;
      out += text[i++];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semicolon - i - 1);
    uint32_t code = 0;
    if (name == "amp") {
      out += '&';
    } else if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (NumericReference(name, code)) {
      AppendUtf8(out, code);
    } else {
      out.append(text.substr(i, semicolon + 1 - i));
    }
    i = semicolon + 1;
  }
  return out;
}

std::string XmlAttribute(std::string_view tag, std::string_view name) {
  if (name.empty()) return {};
  size_t at = 0;
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    size_t i = at + name.size();
    at += 1;
    while (i < tag.size() && IsBlank(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && IsBlank(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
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
    if (close == std::string_view::npos) break;
    items.emplace_back(std::move(name), XmlUnescape(xml.substr(end + 1, close - end - 1)));
    at = close + 7;
  }
  return items;
}

}  // namespace tarv::net
