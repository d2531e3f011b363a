#include "analysis/endpoint_keys.h"

#include <cstring>

#include "analysis/recognition.h"

namespace tarv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsGuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !IsHex(s[i])) return false;
  }
  return true;
}

// Appends bytes to the output; false when they do not fit.
bool Append(std::span<char> buffer, size_t& used, std::string_view bytes) {
  if (bytes.size() > buffer.size() - used) return false;
  if (bytes.empty()) return true;
  std::memcpy(buffer.data() + used, bytes.data(), bytes.size());
  used += bytes.size();
  return true;
}

// The identifier segments of a path replaced by "{id}", in the buffer; the
// path as it is when the result does not fit.
std::string_view ReplaceIdSegments(std::string_view path, std::span<char> buffer) {
  size_t used = 0;
  size_t pos = 0;
  while (pos < path.size()) {
    if (path[pos] == '/') {
      if (!Append(buffer, used, "/")) return path;
      ++pos;
      continue;
    }
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(pos, end - pos);
    bool ok;
    if (IsIdSegment(segment)) {
      ok = Append(buffer, used, "{id}");
    } else {
      size_t dot = segment.find('.');
      if (dot != std::string_view::npos && dot > 0 && IsIdSegment(segment.substr(0, dot))) {
        ok = Append(buffer, used, "{id}") && Append(buffer, used, segment.substr(dot));
      } else {
        ok = Append(buffer, used, segment);
      }
    }
    if (!ok) return path;
    pos = end;
  }
  return {buffer.data(), used};
}

}  // namespace

bool IsIdSegment(std::string_view segment) {
  if (segment.empty()) return false;
  bool digits = true, hex = true;
  for (char c : segment) {
    digits = digits && IsDigit(c);
    hex = hex && IsHex(c);
  }
  if (digits) return true;
  if (IsGuid(segment)) return true;
  return segment.size() >= 16 && hex;
}

std::string_view NormalizeEndpoint(std::string_view path, std::span<char> buffer) {
  bool anyDigit = false;
  for (char c : path) anyDigit = anyDigit || IsDigit(c);
  if (!anyDigit) return path;
  // A card number inside a segment ("pan-4111...") is not an identifier.
  return MaskCardDigits(ReplaceIdSegments(path, buffer), buffer);
}

std::string_view FileExtension(std::string_view path, std::span<char> buffer) {
  size_t slash = path.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view extension = segment.substr(dot + 1);
  if (extension.empty() || extension.size() > kExtensionBuffer || extension.size() > buffer.size()) return {};
  for (size_t i = 0; i < extension.size(); ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (!IsDigit(c) && !(c >= 'a' && c <= 'z')) return {};
    buffer[i] = c;
  }
  return {buffer.data(), extension.size()};
}

}  // namespace tarv
