/*
 * Turns known-hosts text into "type key" strings and such a string into a SHA256 fingerprint. A
 * file is read whole, cut into lines and then into blank-separated fields, of which only the key
 * type and the key are kept. Failures give an empty result rather than an error, so a caller
 * cannot tell an unreadable file from one without keys.
 */
#include "ssh/host_keys.h"

#include "core/files.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/sha256.h"
#include "platform/env.h"

namespace tarv {
namespace {

constexpr uint64_t kKnownHostsLimit = 4u << 20;

// Counting '\r' as blank keeps it out of the key on lines that end in CRLF.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && Blank(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && !Blank(line[end])) ++end;
    // Trailing blanks leave `end` equal to `at`. No empty field is stored, so calling front() on a
    // field is valid.
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

}  // namespace

std::vector<std::string> ParseKnownHostKeys(std::string_view text) {
  std::vector<std::string> keys;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<std::string_view> fields = Fields(line);
    // An optional @cert-authority or @revoked marker comes first.
    size_t first = !fields.empty() && fields[0].front() == '@' ? 1 : 0;
    // Hosts, type and key must follow the marker: with "@revoked" in front `first` is 1 and four
    // fields are needed. The size test comes first because it also guards fields[first].
    if (fields.size() < first + 3 || fields[first].front() == '#') continue;
    keys.push_back(std::string(fields[first + 1]) + " " + std::string(fields[first + 2]));
  }
  return keys;
}

std::vector<std::string> KnownHostKeys(const std::string& path) {
  std::string text;
  if (path.empty() || !ReadWholeFile(path, text, kKnownHostsLimit)) return {};
  return ParseKnownHostKeys(text);
}

std::string HostKeyFingerprint(std::string_view typeAndKey) {
  const size_t blank = typeAndKey.find(' ');
  if (blank == std::string_view::npos || blank == 0) return {};
  std::string bytes;
  if (!platform::Base64Decode(typeAndKey.substr(blank + 1), bytes) || bytes.empty()) return {};
  platform::Sha256Hasher hasher;
  platform::Sha256Digest digest{};
  if (!hasher.Add(bytes.data(), bytes.size()) || !hasher.Finish(digest)) return {};
  // The 32 digest bytes encode to 44 characters ending in one '=', which leaves 43 after the trim.
  std::string encoded = platform::Base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  return std::string(typeAndKey.substr(0, blank)) + " SHA256:" + encoded;
}

std::string DefaultKnownHostsFile() {
  const std::string home = platform::HomeFolder();
  return home.empty() ? std::string() : home + "/.ssh/known_hosts";
}

}  // namespace tarv
