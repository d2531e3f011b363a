// Reads the input as an agent's address. An accepted one is host[:port] after
// an optional scheme: nothing that could start a path, query, fragment or
// user part, no blank or control byte, and a port in range.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/agent_address.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!tarv::IsAgentAddress(text)) return 0;
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (tarv::StartsWithIgnoringAsciiCase(text, scheme)) {
      text.remove_prefix(scheme.size());
      while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    }
  }
  if (text.empty()) std::abort();
  for (unsigned char c : text) {
    if (c <= ' ' || c >= 0x7f) std::abort();
    if (c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' || c == '%') std::abort();
  }
  const size_t close = text.rfind(']');
  const size_t colon = text.rfind(':');
  if (text.front() == '[' || (colon != std::string_view::npos && text.find(':') == colon)) {
    if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close)) return 0;
    uint32_t port = 0;
    for (char c : text.substr(colon + 1)) {
      if (c < '0' || c > '9' || port > 65535) std::abort();
      port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (port < 1 || port > 65535) std::abort();
  }
  return 0;
}
