/*
 * Takes a URL apart from left to right: scheme, then host and port, then path and query, returning
 * false at the first part that breaks a rule. The output is cleared first and filled along the
 * way, so after a false result it can already hold some parts; use it only when the result is
 * true.
 */
#include "net/url.h"

#include "core/text.h"

namespace tarv::net {
namespace {

constexpr size_t kMaxHost = 255;
constexpr size_t kMaxPath = 4095;
constexpr size_t kMaxExtra = 8191;

}  // namespace

bool SplitUrl(std::string_view url, UrlParts& out) {
  out = {};
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  if (StartsWithIgnoringAsciiCase(url, "https://")) {
    out.secure = true;
    url.remove_prefix(8);
  } else if (StartsWithIgnoringAsciiCase(url, "http://")) {
    url.remove_prefix(7);
  } else {
    return false;
  }
  size_t authorityEnd = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, authorityEnd);
  std::string_view rest = authorityEnd == std::string_view::npos ? std::string_view() : url.substr(authorityEnd);
  // Cut before the port is looked for, since a password may itself hold a colon. The last "@"
  // counts: "a@b@host" leaves "host".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:8080" the bracket closes at index 4, so the host is "::1" and ":8080" is left
    // over.
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      if (port.empty()) return false;
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return false;
  }
  if (host.empty() || host.size() > kMaxHost) return false;
  out.port = out.secure ? 443 : 80;
  if (!port.empty()) {
    // Five digits stay below 100,000, so the sum cannot overflow an int.
    if (port.size() > 5) return false;
    int number = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) return false;
    out.port = number;
  }
  out.host = std::string(host);

  size_t extraStart = rest.find_first_of("?#");
  std::string_view path = rest.substr(0, extraStart);
  std::string_view extra = extraStart == std::string_view::npos ? std::string_view() : rest.substr(extraStart);
  // The fragment still counts towards the limit here, though it is cut off below.
  if (path.size() > kMaxPath || extra.size() > kMaxExtra) return false;
  out.path = path.empty() ? "/" : std::string(path);
  out.extra = std::string(extra.substr(0, extra.find('#')));
  return true;
}

}  // namespace tarv::net
