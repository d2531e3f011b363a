#include "core/json_writer.h"

#include <array>
#include <atomic>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarv {
namespace {

std::atomic<uint64_t> userPseudonymBasis{kDefaultUserPseudonymBasis};

// How EscapeString treats each byte: copied, replaced by an escape, or the
// start of a UTF-8 sequence that has to be checked.
enum : uint8_t { kCopy = 0, kEscape = 1, kMultiByte = 2 };

struct Escape {
  char text[7];
  uint8_t size;
};

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == 0x7F) {
      table[c] = kEscape;
    } else if (c >= 0x80) {
      table[c] = kMultiByte;
    }
  }
  return table;
}();

constexpr std::array<Escape, 128> kEscapes = [] {
  std::array<Escape, 128> table{};
  constexpr char hex[] = "0123456789abcdef";
  for (int c = 0; c < 128; ++c) {
    Escape& e = table[c];
    e = Escape{{'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], 0}, 6};
    switch (c) {
      case '\t':
        e = Escape{{'\\', 't'}, 2};
        break;
      case '\n':
        e = Escape{{'\\', 'n'}, 2};
        break;
      case '\r':
        e = Escape{{'\\', 'r'}, 2};
        break;
      case '"':
        e = Escape{{'\\', '"'}, 2};
        break;
      case '\\':
        e = Escape{{'\\', '\\'}, 2};
        break;
      default:
        break;
    }
  }
  return table;
}();

inline uint64_t Load8(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Whether any of eight bytes is not a plain copy: below 0x20, 0x7F and
// above, the quote, backslash, "<", ">" or "&". A byte b is flagged by the
// high bit of (b - 1) & ~b when it is zero, of (b - 0x20) & ~b when it is
// below 0x20 and of b | (b + 1) when it is 0x7F or above; borrows and carries
// may flag more bytes, but only when some byte is flagged anyway. Setting
// bit 1 folds "<" onto ">", setting bit 2 folds the quote onto "&".
constexpr bool NeedsCare(uint64_t word) {
  const uint64_t angle = (word | 0x02 * kOnes) ^ (0x3E * kOnes);
  const uint64_t quote = (word | 0x04 * kOnes) ^ (0x26 * kOnes);
  const uint64_t backslash = word ^ (0x5C * kOnes);
  const uint64_t flags = ((angle - kOnes) & ~angle) | ((quote - kOnes) & ~quote) |
                         ((backslash - kOnes) & ~backslash) | ((word - 0x20 * kOnes) & ~word) | word |
                         (word + kOnes);
  return (flags & kHighBits) != 0;
}

// The length of the well-formed UTF-8 sequence that starts at p (a byte of
// 0x80 or above), or 0 when that byte cannot start one.
inline size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned c = p[0];
  const size_t left = static_cast<size_t>(end - p);
  auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3) return 0;
    const unsigned low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = c == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4) return 0;
    const unsigned low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned high = c == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

MaskKind KeyMaskKind(std::string_view key, bool mask) {
  if (key == "secretValue") return MaskKind::Secret;
  if (key == "cardNumber") return MaskKind::CardNumber;
  if (mask) {
    if (key == "client" || key == "topClient") return MaskKind::Client;
    if (key == "user") return MaskKind::User;
  }
  return MaskKind::None;
}

std::string MaskClient(std::string_view text) {
  const size_t first = text.find(':');
  if (first != std::string_view::npos) {
    size_t cut = text.rfind(':');
    const size_t second = text.find(':', first + 1);
    if (second != std::string_view::npos) {
      const size_t third = text.find(':', second + 1);
      if (third != std::string_view::npos) cut = third;
    }
    std::string_view prefix = text.substr(0, cut);
    while (!prefix.empty() && prefix.back() == ':') prefix.remove_suffix(1);
    std::string masked(prefix);
    masked += "::x";
    return masked;
  }
  const size_t dot = text.rfind('.');
  if (dot != std::string_view::npos) {
    std::string masked(text.substr(0, dot + 1));
    masked += 'x';
    return masked;
  }
  if (text.empty()) return {};
  std::string masked(1, text[0]);
  masked += "***";
  return masked;
}

std::string MaskUser(std::string_view text) {
  uint64_t hash = UserPseudonymBasis();
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  constexpr char hex[] = "0123456789abcdef";
  std::string pseudonym = "user-000000";
  for (size_t i = 0; i < 6; ++i) pseudonym[10 - i] = hex[(hash >> (4 * i)) & 15];
  return pseudonym;
}

std::string MaskCardNumber(std::string_view text) {
  if (text.size() <= 10) return std::string(text.size(), '*');
  std::string masked(text.substr(0, 6));
  masked.append(text.size() - 10, '*');
  masked.append(text.substr(text.size() - 4));
  return masked;
}

// Trims a fixed-point text as Double writes it: trailing zeros and a bare
// point go when decimals were asked for, and a negative zero loses its sign.
void AppendFixed(std::string& out, char* begin, char* end, int decimals) {
  if (decimals >= 1) {
    while (end > begin && end[-1] == '0') --end;
    if (end > begin && end[-1] == '.') --end;
  }
  if (end - begin == 2 && begin[0] == '-' && begin[1] == '0') ++begin;
  out.append(begin, end);
}

constexpr uint64_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};

// The "%.*f" text of a finite value for 0 to 9 decimals, computed exactly
// from the double's bits: value * 10^decimals rounded to nearest with ties
// to even, as the C library rounds. Returns the end of the text, or nullptr
// when the scaled value does not fit 64 bits (the caller then takes the
// general path). The buffer holds at least 32 bytes.
char* FormatFixedFast(double value, int decimals, char* buffer) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int exponentBits = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (exponentBits != 0) {
    mantissa |= uint64_t{1} << 52;
    exponent = exponentBits - 1075;
  }
  // value * 10^decimals = mantissa * 10^decimals * 2^exponent, below 2^83
  // before the power of two is applied.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPowersOfTen[decimals];
  unsigned __int128 rounded;
  if (exponent >= 0) {
    if (exponent > 40) return nullptr;
    rounded = scaled << exponent;
  } else if (-exponent > 100) {
    rounded = 0;  // below a half, since scaled < 2^83
  } else {
    const int shift = -exponent;
    rounded = scaled >> shift;
    const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
  }
  if (rounded > std::numeric_limits<uint64_t>::max()) return nullptr;

  char digits[24];
  char* digitsEnd = std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(rounded)).ptr;
  const int count = static_cast<int>(digitsEnd - digits);
  char* p = buffer;
  if (negative) *p++ = '-';
  const int whole = count > decimals ? count - decimals : 0;
  if (whole == 0) *p++ = '0';
  std::memcpy(p, digits, static_cast<size_t>(whole));
  p += whole;
  if (decimals > 0) {
    *p++ = '.';
    const int fraction = count - whole;
    for (int zeros = decimals - fraction; zeros > 0; --zeros) *p++ = '0';
    std::memcpy(p, digits + whole, static_cast<size_t>(fraction));
    p += fraction;
  }
  return p;
}

}  // namespace

uint64_t UserPseudonymBasis() { return userPseudonymBasis.load(std::memory_order_relaxed); }

void SetUserPseudonymBasis(uint64_t basis) { userPseudonymBasis.store(basis, std::memory_order_relaxed); }

std::string MaskValue(MaskKind kind, std::string_view text) {
  switch (kind) {
    case MaskKind::Client:
      return MaskClient(text);
    case MaskKind::User:
      return MaskUser(text);
    case MaskKind::Secret:
      return "********";
    case MaskKind::CardNumber:
      return MaskCardNumber(text);
    case MaskKind::None:
      break;
  }
  return std::string(text);
}

JsonWriter& JsonWriter::BeforeValue() {
  if (levels.empty()) return *this;
  JsonWriterLevel& level = levels.back();
  if (level.count != 0) out += ',';
  ++level.count;
  if (!level.compact) {
    out += '\n';
    out.append(2 * levels.size(), ' ');
  }
  return *this;
}

JsonWriter& JsonWriter::ValueStart() {
  if (afterKey) {
    afterKey = false;
    return *this;
  }
  return BeforeValue();
}

JsonWriter& JsonWriter::BeginContainer(char open, bool compact) {
  ValueStart();
  pendingMask = MaskKind::None;
  out += open;
  const bool inCompact = !levels.empty() && levels.back().compact;
  levels.push_back(JsonWriterLevel{static_cast<uint8_t>(compact || inCompact ? 1 : 0), 0});
  return *this;
}

JsonWriter& JsonWriter::EndContainer(char close) {
  assert(!levels.empty());
  const JsonWriterLevel level = levels.back();
  levels.pop_back();
  if (!level.compact && level.count != 0) {
    out += '\n';
    out.append(2 * levels.size(), ' ');
  }
  out += close;
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  EscapeString(key);
  if (!levels.empty() && levels.back().compact) {
    out += ':';
  } else {
    out += ": ";
  }
  afterKey = true;
  pendingMask = KeyMaskKind(key, mask);
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  ValueStart();
  if (pendingMask != MaskKind::None) {
    EscapeString(MaskValue(pendingMask, value));
  } else {
    EscapeString(value);
  }
  pendingMask = MaskKind::None;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  ValueStart();
  pendingMask = MaskKind::None;
  out += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  ValueStart();
  pendingMask = MaskKind::None;
  out += "null";
  return *this;
}

JsonWriter& JsonWriter::UInt64(uint64_t value) {
  ValueStart();
  pendingMask = MaskKind::None;
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::Int64(int64_t value) {
  ValueStart();
  pendingMask = MaskKind::None;
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::Double(double value, int decimals) {
  ValueStart();
  pendingMask = MaskKind::None;
  if (!std::isfinite(value)) {
    out += "null";
    return *this;
  }
  // The C library reads a negative precision as none given.
  const int precision = decimals < 0 ? 6 : decimals;
  char buffer[64];
  if (precision <= 9) {
    if (char* end = FormatFixedFast(value, precision, buffer)) {
      AppendFixed(out, buffer, end, decimals);
      return *this;
    }
  }
  // to_chars with a precision produces exactly the text of "%.*f" in the C
  // locale, without going through the locale machinery.
  const auto result = std::to_chars(buffer, buffer + 63, value, std::chars_format::fixed, precision);
  if (result.ec == std::errc()) {
    AppendFixed(out, buffer, result.ptr, decimals);
    return *this;
  }
  // Beyond 63 characters the exact text is still written, from a buffer as
  // long as the largest double needs (309 integer digits) with the decimals.
  std::string wide(static_cast<size_t>(precision) + 320, '\0');
  const auto longResult =
      std::to_chars(wide.data(), wide.data() + wide.size(), value, std::chars_format::fixed, precision);
  AppendFixed(out, wide.data(), longResult.ptr, decimals);
  return *this;
}

std::string JsonWriter::TakeText() {
  std::string text = std::move(out);
  out.clear();
  return text;
}

namespace {

// The character of a well-formed sequence that is written as an escape, 0 for
// one copied as it is: the line and paragraph separators, which end a line
// of script, and the C1 controls and the marks that reorder a line, which
// would drive or rearrange the terminal or page that shows the text.
uint32_t EscapedCharacter(const unsigned char* p, size_t length) {
  if (length == 2) {
    const uint32_t c = (uint32_t{p[0]} & 0x1F) << 6 | (p[1] & 0x3F);
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C ? c : 0;
  }
  if (length != 3 || p[0] != 0xE2) return 0;
  const uint32_t c = 0x2000 | (uint32_t{p[1]} & 0x3F) << 6 | (p[2] & 0x3F);
  const bool shown = c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
                     (c >= 0x2066 && c <= 0x2069);
  return shown ? c : 0;
}

}  // namespace

JsonWriter& JsonWriter::EscapeString(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  const auto* run = p;
  while (p < end) {
    // Plain ASCII moves on eight bytes at a time.
    if (end - p >= 8 && !NeedsCare(Load8(p))) {
      p += 8;
      continue;
    }
    // Something among the next eight bytes needs a look: take the bytes
    // singly until eight plain ones in a row make the word scan worth trying.
    int plain = 0;
    while (p < end && plain < 8) {
      const unsigned char c = *p;
      const uint8_t kind = kByteClass[c];
      if (kind == kCopy) {
        ++p;
        ++plain;
        continue;
      }
      plain = 0;
      if (kind == kMultiByte) {
        const size_t length = Utf8SequenceLength(p, end);
        const uint32_t shown = length != 0 ? EscapedCharacter(p, length) : 0;
        if (length != 0 && shown == 0) {
          p += length;
          continue;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (shown != 0) {
          static constexpr char kHex[] = "0123456789abcdef";
          const char escape[] = {'\\', 'u', kHex[shown >> 12], kHex[(shown >> 8) & 15], kHex[(shown >> 4) & 15],
                                 kHex[shown & 15]};
          out.append(escape, sizeof escape);
          p += length;
        } else {
          out += "\xEF\xBF\xBD";
          ++p;
        }
        run = p;
        continue;
      }
      out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
      const Escape& escape = kEscapes[c];
      out.append(escape.text, escape.size);
      run = ++p;
    }
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
  out += '"';
  return *this;
}

}  // namespace tarv
