#include "logs/requests/endpoint_keys.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "logs/requests/recognition.h"
#include "logs/requests/recognition_text.h"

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

// The path with some of its parts replaced by "{id}", built in the buffer;
// only the bytes between replaced parts are copied.
class IdReplacer {
 public:
  IdReplacer(std::string_view path, std::span<char> buffer) : path_(path), buffer_(buffer) {}

  // Replaces path[start, end); the parts come in order.
  void Replace(size_t start, size_t end) {
    if (fits_) {
      fits_ =
          Append(buffer_, used_, path_.substr(copied_, start - copied_)) && Append(buffer_, used_, "{id}");
    }
    copied_ = end;
  }

  // The result; the path itself when nothing was replaced or it does not fit.
  // Every replaced part ends past the first byte, so nothing copied means none.
  std::string_view Result() {
    if (!fits_ || copied_ == 0 || !Append(buffer_, used_, path_.substr(copied_))) return path_;
    return {buffer_.data(), used_};
  }

 private:
  std::string_view path_;
  std::span<char> buffer_;
  size_t used_ = 0;
  size_t copied_ = 0;
  bool fits_ = true;
};

// Whether a short path has a separator of a grouped card number between two
// digits ("4111-1111-..."): only then can it hold one beside digit runs
// shorter than a card number.
bool MayHoldGroupedDigits(std::string_view path) {
  return path.find_first_of(" -+%") != std::string_view::npos && MayHoldCardNumber(path);
}

// IsIdSegment of a non-empty text that is not all digits: only a text of 16
// bytes or more can be one.
bool IsLongId(std::string_view text) { return text.size() >= 16 && IsIdSegment(text); }

// The bits start to end - 1 (end at most 64, start below it).
uint64_t BitRange(size_t start, size_t end) {
  const uint64_t below = end == 64 ? ~uint64_t{0} : (uint64_t{1} << end) - 1;
  return below & ~((uint64_t{1} << start) - 1);
}

// The identifier segments of a path of at most 64 bytes replaced by "{id}"
// (see IdReplacer), from the masks of its digits, slashes and dots: segments
// are stepped over slash by slash, their bytes never one by one.
std::string_view ReplaceShortPath(std::string_view path, std::span<char> buffer, uint64_t digits) {
  const uint64_t slashes =
      recognition::KindMask(path, [](__m128i v) { return recognition::Equal16(v, '/'); });
  const uint64_t dots = recognition::KindMask(path, [](__m128i v) { return recognition::Equal16(v, '.'); });
  IdReplacer replacer(path, buffer);
  uint64_t rest = slashes;
  size_t start = 0;
  for (;;) {
    const size_t end = rest != 0 ? static_cast<size_t>(std::countr_zero(rest)) : path.size();
    if (end > start) {
      const uint64_t segment = BitRange(start, end);
      const uint64_t segmentDots = dots & segment;
      const size_t dot = segmentDots != 0 ? static_cast<size_t>(std::countr_zero(segmentDots)) : end;
      if ((digits & segment) == segment || IsLongId(path.substr(start, end - start))) {
        replacer.Replace(start, end);
      } else if (dot > start && dot < end &&
                 ((digits & BitRange(start, dot)) == BitRange(start, dot) ||
                  IsLongId(path.substr(start, dot - start)))) {
        replacer.Replace(start, dot);  // the extension stays
      }
    }
    if (rest == 0) break;
    start = end + 1;
    rest &= rest - 1;
  }
  return replacer.Result();
}

// The same for a longer path: one pass over its bytes finds the segments and
// AND-s their byte kinds.
std::string_view ReplaceLongPath(std::string_view path, std::span<char> buffer) {
  IdReplacer replacer(path, buffer);
  size_t start = 0;  // the first byte of the current segment
  size_t dot = std::string_view::npos;
  uint32_t kinds = kAllKinds;
  uint32_t kindsBeforeDot = kAllKinds;
  for (size_t i = 0; i <= path.size(); ++i) {
    const uint32_t kind = i < path.size() ? kPathBytes[static_cast<uint8_t>(path[i])] : kSlashByte;
    if (!(kind & kSlashByte)) {
      if ((kind & kDotByte) && dot == std::string_view::npos) {
        dot = i;
        kindsBeforeDot = kinds;
      }
      kinds &= kind;
      continue;
    }
    if (i > start) {
      if (IsIdText(path.substr(start, i - start), kinds)) {
        replacer.Replace(start, i);
      } else if (dot != std::string_view::npos && dot > start &&
                 IsIdText(path.substr(start, dot - start), kindsBeforeDot)) {
        replacer.Replace(start, dot);  // the extension stays
      }
    }
    start = i + 1;
    dot = std::string_view::npos;
    kinds = kAllKinds;
  }
  return replacer.Result();
}

std::string_view ReplaceIdsAndCards(std::string_view path, std::span<char> buffer) {
  std::string_view replaced;
  if (path.size() <= recognition::kMaskBytes) {
    const uint64_t digits = recognition::DigitMask(path);
    if (digits == 0) return path;
    replaced = ReplaceShortPath(path, buffer, digits);
    // The digit runs of the key are parts of those of the path; a grouped
    // card number needs a separator.
    if (!recognition::HasCardLengthRun(digits) && !MayHoldGroupedDigits(path)) return replaced;
  } else {
    if (std::ranges::none_of(path, IsDigit)) return path;
    replaced = ReplaceLongPath(path, buffer);
  }
  // A card number inside a segment ("pan-4111...") is not an identifier.
  return MaskCardDigits(replaced, buffer);
}

bool EndsParameterValue(char c) { return c == ';' || c == '/' || c == '?' || c == '#'; }

}  // namespace

std::string_view MaskPathParameters(std::string_view path, std::span<char> buffer) {
  constexpr std::string_view kStars = "********";
  size_t used = 0;
  size_t copied = 0;
  bool masked = false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != ';' && path[i] != '/') continue;
    const size_t name = i + 1;
    size_t equals = name;
    while (equals < path.size() && path[equals] != '=' && !EndsParameterValue(path[equals])) ++equals;
    if (equals >= path.size() || path[equals] != '=') continue;
    size_t end = equals + 1;
    while (end < path.size() && !EndsParameterValue(path[end])) ++end;
    if (end == equals + 1 || !IsEncodedSecretKey(path.substr(name, equals - name))) continue;
    const std::string_view before = path.substr(copied, equals + 1 - copied);
    const size_t room = buffer.size() - used;
    std::memcpy(buffer.data() + used, before.data(), std::min(before.size(), room));
    used += std::min(before.size(), room);
    const size_t stars = std::min(kStars.size(), buffer.size() - used);
    std::memcpy(buffer.data() + used, kStars.data(), stars);
    used += stars;
    copied = end;
    masked = true;
    i = end - 1;
  }
  if (!masked) return path;
  const size_t rest = std::min(path.size() - copied, buffer.size() - used);
  std::memcpy(buffer.data() + used, path.data() + copied, rest);
  return {buffer.data(), used + rest};
}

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
  if (path.find('=') == std::string_view::npos) return ReplaceIdsAndCards(path, buffer);
  char masked[kEndpointBuffer];
  const std::string_view parameters =
      MaskPathParameters(path, std::span<char>(masked, std::min(buffer.size(), sizeof masked)));
  if (parameters.data() != masked) return ReplaceIdsAndCards(path, buffer);
  const std::string_view key = ReplaceIdsAndCards(parameters, buffer);
  if (key.data() != masked) return key;
  std::memcpy(buffer.data(), key.data(), key.size());
  return {buffer.data(), key.size()};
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
