#include "core/unicode_names.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "core/utf8.h"

namespace tarv {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

constexpr CodeRange kInvisible[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// Characters that the compatibility form would turn into other ones. A block
// that is mostly such characters is taken whole: no machine name needs any
// of it.
constexpr CodeRange kLookAlike[] = {
    {0x00A0, 0x00A0},    // no-break space
    {0x00A8, 0x00A8},    // spacing diaeresis
    {0x00AA, 0x00AA},    // feminine ordinal
    {0x00AF, 0x00AF},    // spacing macron
    {0x00B2, 0x00B5},    // superscript two and three, spacing acute, micro sign
    {0x00B8, 0x00BA},    // spacing cedilla, superscript one, masculine ordinal
    {0x00BC, 0x00BE},    // vulgar fractions
    {0x0132, 0x0133},    // IJ, ij
    {0x013F, 0x0140},    // L and l with middle dot
    {0x0149, 0x0149},    // n preceded by apostrophe
    {0x017F, 0x017F},    // long s
    {0x01C4, 0x01CC},    // DZ, LJ, NJ with caron and their cases
    {0x01F1, 0x01F3},    // DZ and its cases
    {0x1680, 0x1680},    // Ogham space mark
    {0x2000, 0x200A},    // typographic spaces
    {0x202F, 0x202F},    // narrow no-break space
    {0x205F, 0x205F},    // medium mathematical space
    {0x2070, 0x209F},    // superscripts and subscripts
    {0x2100, 0x2189},    // letterlike symbols and number forms
    {0x2460, 0x24FF},    // enclosed alphanumerics
    {0x3000, 0x3000},    // ideographic space
    {0x3200, 0x33FF},    // enclosed and squared CJK letters, words and units
    {0xFB00, 0xFB06},    // Latin ligatures
    {0xFB13, 0xFB17},    // Armenian ligatures
    {0xFF01, 0xFFEE},    // full-width and half-width forms
    {0x1D400, 0x1D7FF},  // mathematical letters and digits
};

// Letters of the Latin blocks, after which a combining accent has a composed
// form to use instead.
constexpr CodeRange kLatinLetter[] = {
    {'A', 'Z'}, {'a', 'z'}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x024F}, {0x1E00, 0x1EFF},
};

constexpr CodeRange kCombiningAccent = {0x0300, 0x036F};

bool Within(CodeRange range, char32_t c) { return c >= range.first && c <= range.last; }

bool InTable(std::span<const CodeRange> table, char32_t c) {
  return std::any_of(table.begin(), table.end(), [c](CodeRange range) { return Within(range, c); });
}

}  // namespace

bool HoldsInvisibleCharacter(std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    if (InTable(kInvisible, DecodeUtf8(utf8, i))) return true;
  }
  return false;
}

bool HoldsNoLookAlike(std::string_view utf8) {
  bool afterLatinLetter = false;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const char32_t c = DecodeUtf8(utf8, i);
    if (!DecodedWellFormed(utf8, start, i, c) || InTable(kLookAlike, c)) return false;
    if (afterLatinLetter && Within(kCombiningAccent, c)) return false;
    afterLatinLetter = InTable(kLatinLetter, c);
  }
  return true;
}

}  // namespace tarv
