#include "core/cef.h"

namespace tarv {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string CefEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\\' || c == '=') {
      out += '\\';
      out += c;
    } else if (c == '\r' || c == '\n') {
      out += ' ';
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Seen by a reader as the visible escape, never as the control itself.
      out += "\\\\x";
      out += kHexDigits[static_cast<unsigned char>(c) >> 4];
      out += kHexDigits[c & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tarv
