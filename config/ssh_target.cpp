/*
 * Turns typed addresses and SSH URLs into one canonical text, so that the same user, host and port
 * give the same key wherever they are compared. Text is split into user, host and port, the parts
 * are checked against the allowed characters, and SshTargetName joins them again with the port
 * written out. NormalizeSshTarget tries the URL form first and then the plain form; both end in
 * the same checks.
 */
#include "config/ssh_target.h"

#include <string>

#include "core/host_port.h"
#include "core/text.h"

namespace tarv {
namespace {

constexpr std::string_view kSchemes[] = {"ssh://", "sftp://", "scp://"};

// The value of the leading decimal digits, 0 when there are none; capped so
// a long run of digits cannot overflow.
int32_t LeadingNumber(std::string_view text) {
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the value before the next multiplication is at most 65535 and
    // cannot overflow. "70000" gives 65536, one above the highest port.
    if (value > 65535) return 65536;
  }
  return value;
}

// The host as targets keep it: an IPv6 literal in brackets.
std::string SshHost(const HostPort& parts) { return parts.ipv6 ? "[" + parts.host + "]" : parts.host; }

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// An empty user is the ssh client's default user.
bool AllowedUser(std::string_view user) { return user.empty() || ValidSshUser(user); }

}  // namespace

bool ValidSshUser(std::string_view user) {
  if (user.empty() || user.front() == '-') return false;
  for (char c : user) {
    if (!IsAsciiAlnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

bool ValidSshHost(std::string_view host) {
  if (host.size() >= 3 && host.front() == '[' && host.back() == ']') {
    std::string_view inner = host.substr(1, host.size() - 2);
    // The colon is required, so "[abc]" is refused although its letters are hex digits.
    return inner.find(':') != std::string_view::npos &&
           inner.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
  }
  if (host.empty() || host.front() == '-') return false;
  for (char c : host) {
    if (!IsAsciiAlnum(c) && c != '.' && c != '-') return false;
  }
  return true;
}

bool IsSshUrl(std::string_view text) {
  for (std::string_view scheme : kSchemes) {
    if (text.starts_with(scheme)) return true;
  }
  return false;
}

bool ParseSshUrl(std::string_view url, SshTarget& out) {
  size_t schemeLength = 0;
  for (std::string_view scheme : kSchemes) {
    // No scheme is the start of another, so at most one can match and their order does not matter.
    if (url.substr(0, scheme.size()) == scheme) schemeLength = scheme.size();
  }
  if (schemeLength == 0) return false;
  std::string_view rest = url.substr(schemeLength);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 >= rest.size()) return false;
  // Up to here a failure leaves `out` as the caller had it; a later failure leaves it reset and
  // partly filled, so it is meaningful only after true.
  out = SshTarget{};
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  out.path = std::string(path);
  size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    out.user = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  HostPort parts;
  if (!SplitHostPort(authority, parts)) return false;
  if (!parts.port.empty()) out.port = LeadingNumber(parts.port);
  out.host = SshHost(parts);
  // The length test catches a path of slashes alone: "//" was trimmed to "/" above.
  return out.path.size() >= 2 && !HasControlCharacter(out.path) && AllowedUser(out.user) && ValidSshHost(out.host);
}

std::string SshTargetName(const std::string& user, const std::string& host, int port) {
  std::string name;
  if (!user.empty()) name += user + "@";
  name += host;
  name += ":" + std::to_string(port > 0 ? port : 22);
  return name;
}

std::string NormalizeSshTarget(std::string_view text) {
  SshTarget target;
  if (ParseSshUrl(text, target)) return SshTargetName(target.user, target.host, target.port);
  std::string user;
  std::string_view host = text;
  size_t at = text.find('@');
  if (at != std::string_view::npos) {
    user = std::string(text.substr(0, at));
    host = text.substr(at + 1);
  }
  HostPort parts;
  if (!SplitHostPort(host, parts) || !AllowedUser(user) || !ValidSshHost(SshHost(parts))) return {};
  return SshTargetName(user, SshHost(parts), parts.port.empty() ? 22 : LeadingNumber(parts.port));
}

}  // namespace tarv
