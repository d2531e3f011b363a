/*
 * Splits an address into host and optional port, and joins the two again. The split tries brackets
 * first, then a bare IPv6 address, then a name, and checks characters and lengths without
 * resolving anything. Brackets are dropped on splitting and put back on joining.
 */
#include "core/host_port.h"

#include <cstdint>

namespace tarv {
namespace {

constexpr size_t kMostHostBytes = 253;

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool IsIpv6Byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

bool IsName(std::string_view text) {
  if (text.empty() || text.size() > kMostHostBytes || text.front() == '-') return false;
  for (char c : text) {
    if (!IsNameByte(c)) return false;
  }
  return true;
}

bool IsIpv6(std::string_view text) {
  if (text.size() < 2 || text.size() > kMostHostBytes) return false;
  size_t colons = 0;
  for (char c : text) {
    if (!IsIpv6Byte(c)) return false;
    colons += c == ':' ? 1 : 0;
  }
  // Two colons tell an address from a name with a port: "a:80" has one, so it is no address,
  // although its bytes all pass.
  return colons >= 2;
}

bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Five digits at most reach this sum, so it peaks at 99999 and cannot overflow.
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  return port >= 1 && port <= 65535;
}

}  // namespace

bool SplitHostPort(std::string_view text, HostPort& out) {
  // Cleared first, so a failed split leaves no old values; text must therefore not view the
  // strings in out.
  out = HostPort{};
  std::string_view host = text;
  std::string_view port;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    // "[::1]:80" has close = 4, giving host "::1" and rest ":80".
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return false;
      port = rest.substr(1);
      if (!IsPort(port)) return false;
    }
    if (!IsIpv6(host)) return false;
    out.ipv6 = true;
  } else if (IsIpv6(text)) {
    out.ipv6 = true;
  } else {
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (!IsPort(port)) return false;
    }
    if (!IsName(host)) return false;
  }
  out.host = std::string(host);
  out.port = std::string(port);
  return true;
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  // An empty port still leaves the colon, and SplitHostPort rejects "a:".
  std::string out =
      host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
  return out.append(":").append(port);
}

}  // namespace tarv
