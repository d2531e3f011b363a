#include "config/ssh_target.h"

#include <string>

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
    if (value > 65535) return 65536;
  }
  return value;
}

// A port written as digits only, 1 to 65535; 0 otherwise.
int32_t WholePort(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  int32_t value = LeadingNumber(text);
  return value <= 65535 ? value : 0;
}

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
    return inner.find(':') != std::string_view::npos &&
           inner.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
  }
  if (host.empty() || host.front() == '-') return false;
  for (char c : host) {
    if (!IsAsciiAlnum(c) && c != '.' && c != '-') return false;
  }
  return true;
}

bool ParseSshUrl(std::string_view url, SshTarget& out) {
  size_t schemeLength = 0;
  for (std::string_view scheme : kSchemes) {
    if (url.substr(0, scheme.size()) == scheme) schemeLength = scheme.size();
  }
  if (schemeLength == 0) return false;
  std::string_view rest = url.substr(schemeLength);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 >= rest.size()) return false;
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
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    int32_t port = LeadingNumber(authority.substr(colon + 1));
    if (port < 1 || port > 65535) return false;
    out.port = port;
    authority = authority.substr(0, colon);
  }
  out.host = std::string(authority);
  return out.path.size() >= 2 && AllowedUser(out.user) && ValidSshHost(out.host);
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
  int32_t port = 22;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    if (int32_t given = WholePort(host.substr(colon + 1)); given != 0) {
      port = given;
      host = host.substr(0, colon);
    }
  }
  if (!AllowedUser(user) || !ValidSshHost(host)) return {};
  return SshTargetName(user, std::string(host), port);
}

}  // namespace tarv
