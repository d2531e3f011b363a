// Reads the input as host[:port]. An accepted one has a host without blanks,
// control bytes or separators of a path or user, never starting with "-", and
// a port that is empty or 1..65535 in at most five digits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/host_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tarv::HostPort parts;
  if (!tarv::SplitHostPort(text, parts)) return 0;
  if (parts.host.empty() || parts.host.front() == '-') std::abort();
  for (unsigned char c : parts.host) {
    if (c <= ' ' || c >= 0x7f || c == '/' || c == '@' || c == '[' || c == ']' || c == '%') std::abort();
  }
  if (parts.ipv6 != (parts.host.find(':') != std::string_view::npos)) std::abort();
  if (parts.port.size() > 5) std::abort();
  uint32_t port = 0;
  for (char c : parts.port) {
    if (c < '0' || c > '9') std::abort();
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!parts.port.empty() && (port < 1 || port > 65535)) std::abort();
  return 0;
}
