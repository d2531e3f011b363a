/*
 * Turns the character references of XML text back into the characters they stand for. XmlUnescape
 * walks the input once from left to right, copies plain characters, and takes the text between an
 * ampersand and the next semicolon as a name. The five named references are matched directly;
 * NumericReference then checks and converts a numeric one, and AppendUtf8 writes its code point as
 * bytes.
 */
#include "core/xml_unescape.h"

#include <charconv>
#include <cstdint>

namespace tarv {
namespace {

// Needs a code point that NumericReference has accepted, as it checks no range itself. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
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
  // The number must use up all the digits: a sign, a stray letter or a value too large for
  // uint32_t makes the name no reference.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  return code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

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
    // Goes on after the semicolon and never rereads the output, so "&amp;lt;" gives "&lt;" and not
    // "<".
    i = semicolon + 1;
  }
  return out;
}

}  // namespace tarv
