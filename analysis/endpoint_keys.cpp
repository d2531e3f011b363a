#include "analysis/endpoint_keys.h"

#include <array>
#include <cstdint>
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

constexpr uint32_t kDigitByte = 1, kHexByte = 2, kSlashByte = 4, kDotByte = 8;
constexpr uint32_t kAllKinds = kDigitByte | kHexByte;

constexpr std::array<uint8_t, 256> MakePathBytes() {
  std::array<uint8_t, 256> kinds{};
  for (int c = '0'; c <= '9'; ++c) kinds[c] = kDigitByte | kHexByte;
  for (int c = 'a'; c <= 'f'; ++c) kinds[c] = kHexByte;
  for (int c = 'A'; c <= 'F'; ++c) kinds[c] = kHexByte;
  kinds['/'] = kSlashByte;
  kinds['.'] = kDotByte;
  return kinds;
}
constexpr std::array<uint8_t, 256> kPathBytes = MakePathBytes();

// IsIdSegment of a non-empty text whose byte kinds, AND-ed, are `kinds`: only
// a text of 36 bytes or of 16 hexadecimal digits needs the full test.
bool IsIdText(std::string_view text, uint32_t kinds) {
  if (kinds & kDigitByte) return true;
  return (text.size() == 36 || (text.size() >= 16 && (kinds & kHexByte))) && IsIdSegment(text);
}

// The identifier segments of a path replaced by "{id}", in the buffer; the
// path itself when it has none or the result does not fit. One pass over the
// bytes finds the segments; only the parts between replaced ones are copied.
// `anyDigit` tells whether the path holds a digit at all.
std::string_view ReplaceIdSegments(std::string_view path, std::span<char> buffer, bool& anyDigit) {
  size_t used = 0;
  size_t copied = 0;  // the path up to here is in the buffer (or replaced)
  size_t start = 0;   // the first byte of the current segment
  size_t dot = std::string_view::npos;
  bool fits = true;
  uint32_t seen = 0;
  uint32_t kinds = kAllKinds;
  uint32_t kindsBeforeDot = kAllKinds;
  for (size_t i = 0; i <= path.size(); ++i) {
    const uint32_t kind = i < path.size() ? kPathBytes[static_cast<uint8_t>(path[i])] : kSlashByte;
    seen |= kind;
    if (!(kind & kSlashByte)) {
      if ((kind & kDotByte) && dot == std::string_view::npos) {
        dot = i;
        kindsBeforeDot = kinds;
      }
      kinds &= kind;
      continue;
    }
    if (i > start) {
      size_t idEnd = 0;
      if (IsIdText(path.substr(start, i - start), kinds)) {
        idEnd = i;
      } else if (dot != std::string_view::npos && dot > start &&
                 IsIdText(path.substr(start, dot - start), kindsBeforeDot)) {
        idEnd = dot;  // the extension stays
      }
      if (idEnd != 0 && fits) {
        fits = Append(buffer, used, path.substr(copied, start - copied)) && Append(buffer, used, "{id}");
        copied = idEnd;
      }
    }
    start = i + 1;
    dot = std::string_view::npos;
    kinds = kAllKinds;
  }
  anyDigit = (seen & kDigitByte) != 0;
  // Every replacement ends past the first byte, so nothing copied means none.
  if (!fits || copied == 0 || !Append(buffer, used, path.substr(copied))) return path;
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
  std::string_view replaced = ReplaceIdSegments(path, buffer, anyDigit);
  if (!anyDigit) return path;
  // A card number inside a segment ("pan-4111...") is not an identifier.
  return MaskCardDigits(replaced, buffer);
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
