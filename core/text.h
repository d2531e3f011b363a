#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv {

// ASCII A-Z to a-z; every other byte, UTF-8 included, stays.
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A copy of text with A-Z lower-cased.
inline std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// Equal when A-Z are folded on both sides.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// True when `text` begins with `prefix`, A-Z folded on both sides.
inline bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. Never fails.
std::string ToUtf8(const std::u16string& text);

// UTF-8 to UTF-16; each maximal ill-formed subsequence becomes one U+FFFD.
// Never fails.
std::u16string ToUtf16(std::string_view text);

// Whether the text holds a control character: C0, DEL, C1 (U+0080 to
// U+009F) or a mark that reorders the text around it on a screen (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool HasControlCharacter(std::string_view text);

// Whether the text is blanks alone (or empty): ASCII blanks, the
// no-break, typographic and ideographic spaces, the zero-width ones and the
// byte-order mark.
bool OnlyBlanks(std::string_view text);

// The text with its control characters shown as escapes, so that a value
// from a log cannot drive a terminal or reorder a line: C0 bytes and DEL as
// "\xHH", C1 characters and the reordering marks HasControlCharacter names
// as "\uHHHH", and a byte 0x80 to 0x9F outside any UTF-8 sequence (a C1
// control to an 8-bit terminal) as "\xHH". The bytes named in `kept` (a
// line end, a tab) stay as they are.
std::string VisibleText(std::string_view text, std::string_view kept = {});

// True when the text holds a C0 control byte (NUL above all) or DEL. A path
// or name that arrives from outside with one is refused: a NUL would open
// one file while the answer names another, and the others hide or reorder
// what a listing shows.
bool HoldsControlByte(std::string_view text);

// The absolute form of a path: relative to the current folder, "." and ".."
// folded. The empty path, or one the platform cannot resolve, comes back as
// it was.
std::string FullPath(const std::string& path);

// The part after the last "/" or "\" (names from Windows data use either);
// the whole text when it has neither, empty when it ends with one.
std::string FileNameOf(std::string_view path);

// A number given on the command line: optional leading blanks and one "+",
// then base-10 digits only, nothing after. A value too large for 32 bits
// reads as 4294967295. False (and `out` untouched) for a null, empty or
// negative text, anything else that is not such a number, and a value outside
// [min, max].
bool ParseUIntInRange(const char* text, uint32_t min, uint32_t max, uint32_t& out);

// "2026-09-12T07:05:00Z" of the UTC time; 0 (no time at all) gives "". Times
// outside the years 0000 to 9999 are written as the nearest end of that range.
std::string FormatUtcIso(int64_t unixSeconds);

// "2026-09-12", the UTC day of the time; 0 gives "1970-01-01".
std::string FormatDay(int64_t unixSeconds);

}  // namespace tarv
