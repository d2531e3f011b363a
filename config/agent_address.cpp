#include "config/agent_address.h"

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

bool AllOf(std::string_view text, bool (*test)(char)) {
  for (char c : text) {
    if (!test(c)) return false;
  }
  return !text.empty() && text.size() <= kMostHostBytes;
}

bool IsBareIpv6(std::string_view text) {
  size_t colons = 0;
  for (char c : text) colons += c == ':' ? 1 : 0;
  return colons >= 2 && AllOf(text, IsIpv6Byte);
}

bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  return port >= 1 && port <= 65535;
}

bool IsHostAndPort(std::string_view text) {
  std::string_view host = text;
  std::string_view port;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && (!rest.starts_with(':') || !IsPort(rest.substr(1)))) return false;
    return IsBareIpv6(host);
  }
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (!IsPort(port)) return false;
  }
  return AllOf(host, IsNameByte);
}

}  // namespace

bool IsAgentAddress(std::string_view address) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (address.starts_with(scheme)) {
      std::string_view rest = address.substr(scheme.size());
      while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
      return IsHostAndPort(rest);
    }
  }
  return IsHostAndPort(address) || IsBareIpv6(address);
}

}  // namespace tarv
