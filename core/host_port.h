#pragma once

// The one reading of a host as a user names it, with or without a port:
// "name", "name:port", "[v6]", "[v6]:port", or a bare IPv6 literal such as
// "::1" (which cannot carry a port, its colons being its own).

#include <string>
#include <string_view>

namespace tarv {

struct HostPort {
  std::string host;  // without brackets
  std::string port;  // "" when none was written, else the digits of 1..65535
  bool ipv6 = false;
};

// False for an empty host, an unclosed bracket or anything after it but a
// port, a port that is not 1..65535, or a host byte outside letters, digits,
// ".", "-", "_" (names) or hex digits, ":" and "." (IPv6 literals); a name
// may not start with "-", so it can never pass for an option.
bool SplitHostPort(std::string_view text, HostPort& out);

// "host:port" for messages and addresses, an IPv6 literal in brackets.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace tarv
