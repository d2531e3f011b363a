/*
 * Converts text between UTF-8 and UTF-16, finds or escapes characters that would disturb a
 * display, and handles paths, command-line numbers and UTC times. Text in UTF-8 is mostly walked
 * through DecodeUtf8, whose code points go to the classifying helpers or to the encoder of the
 * other form. Both time formatters share one split of the seconds into calendar fields. The
 * functions keep no state between calls, so they need no order.
 */
#include "core/text.h"

#include <algorithm>
#include <cstdio>

#include "core/civil.h"
#include "core/utf8.h"
#include "platform/files/files.h"

namespace tarv {
namespace {

// The lead byte carries the length and the top bits, each later byte six more: U+20AC becomes E2
// 82 AC. Surrogates are not checked for here; ToUtf8 replaces unpaired ones before calling.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // The 20 bits left are split ten and ten: U+1F600 leaves 0xF600, which gives 0xD83D and
    // 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Times the calendar functions below are asked to write: 0000-01-01T00:00:00Z
// to 9999-12-31T23:59:59Z.
constexpr int64_t kFirstSecond = DaysFromCivil(0, 1, 1) * 86400;
constexpr int64_t kLastSecond = DaysFromCivil(10000, 1, 1) * 86400 - 1;

struct UtcTime {
  unsigned year, month, day, hour, minute, second;
};

UtcTime SplitUtc(int64_t unixSeconds) {
  // The clamp keeps the year within four digits, which the fixed buffers of the formatters count
  // on.
  int64_t seconds = std::clamp(unixSeconds, kFirstSecond, kLastSecond);
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division rounds toward zero, so a time before 1970 leaves a negative rest: -1 gives day 0 and
  // rest -1, turned here into day -1 and 86399, that is 23:59:59 on 1969-12-31.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  uint32_t date = CivilFromDays(days);
  // The date comes packed in decimal digits: 20260912 splits into 2026, 9 and 12.
  return UtcTime{date / 10000,
                 date / 100 % 100,
                 date % 100,
                 static_cast<unsigned>(rest / 3600),
                 static_cast<unsigned>(rest / 60 % 60),
                 static_cast<unsigned>(rest % 60)};
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The marks that reorder the text around them on a screen: ALM, LRM, RLM,
// the embeddings and overrides, and the isolates.
bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || IsBidiControl(c); }

// Blanks a name may not consist of: the ASCII blank, the no-break and
// typographic spaces, the zero-width ones and the byte-order mark.
bool IsUnicodeBlank(char32_t c) {
  return c == ' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200D) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Undoes the split in AppendUtf16: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which is
      // U+1F600.
      char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      AppendUtf8(out, c);
      // Skips the low half, which would otherwise be read again as an unpaired surrogate.
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, kReplacementCharacter);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // DecodeUtf8 moves i past what it read; nothing else advances this loop or those of the two
  // tests below.
  size_t i = 0;
  while (i < text.size()) AppendUtf16(out, DecodeUtf8(text, i));
  return out;
}

bool HasControlCharacter(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (IsControl(DecodeUtf8(text, i))) return true;
  }
  return false;
}

bool OnlyBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsUnicodeBlank(DecodeUtf8(text, i))) return false;
  }
  return true;
}

bool HoldsControlByte(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass for
  // control bytes.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string VisibleText(std::string_view text, std::string_view kept) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  auto escapeByte = [&](std::string& out, unsigned char b) {
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  };
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if ((b < 0x20 || b == 0x7F) && kept.find(static_cast<char>(b)) == std::string_view::npos) {
        escapeByte(out, b);
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    const size_t start = i;
    const char32_t c = DecodeUtf8(text, i);
    // A U+FFFD really present in the text must be told from one that stands for broken bytes, so
    // the decoded character alone cannot decide.
    const bool wellFormed = DecodedWellFormed(text, start, i, c);
    if (wellFormed && IsControl(c)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 15];
    } else if (wellFormed) {
      out.append(text.substr(start, i - start));
    } else {
      // Broken bytes are judged one by one: a stray 0x9B becomes \x9B, while a stray 0xE9 is
      // copied, so the result can still hold invalid UTF-8.
      for (size_t k = start; k < i; ++k) {
        const unsigned char part = static_cast<unsigned char>(text[k]);
        if (part <= 0x9F) {
          escapeByte(out, part);
        } else {
          out += static_cast<char>(part);
        }
      }
    }
  }
  return out;
}

std::string FullPath(const std::string& path) {
  if (path.empty()) return path;
  return platform::AbsolutePath(path);
}

std::string FileNameOf(std::string_view path) {
  size_t separator = path.find_last_of("/\\");
  if (separator == std::string_view::npos) return std::string(path);
  return std::string(path.substr(separator + 1));
}

bool ParseUIntInRange(const char* text, uint32_t min, uint32_t max, uint32_t& out) {
  if (text == nullptr || *text == '\0' || *text == '-') return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  if (*p == '+') ++p;
  // Also turns away a minus after blanks, as in " -5", and a second sign, as in "+-5".
  if (*p < '0' || *p > '9') return false;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Capping at every digit keeps the product far inside 64 bits however long the text is.
    // "99999999999" ends as 4294967295 and so passes only when max is that value.
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(*p - '0'), uint64_t{0xFFFFFFFF});
  }
  // Trailing blanks count as something after the number, so "8 " is refused.
  if (*p != '\0') return false;
  if (value < min || value > max) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

std::string FormatUtcIso(int64_t unixSeconds) {
  if (unixSeconds == 0) return "";
  UtcTime t = SplitUtc(unixSeconds);
  // The clamped time takes 20 characters and the terminating NUL.
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

std::string FormatDay(int64_t unixSeconds) {
  // Zero is an ordinary time here, unlike in FormatUtcIso, and a time before year 0 comes out as
  // 0000-01-01.
  UtcTime t = SplitUtc(unixSeconds);
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", t.year, t.month, t.day);
  return text;
}

}  // namespace tarv
