#pragma once

// Reading UTF-8 one character at a time, for the functions that judge or
// convert text from outside.

#include <cstddef>
#include <string_view>

namespace tarv {

// What an ill-formed sequence reads as.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one well-formed UTF-8 sequence at `i` (the byte ranges of the
// Unicode standard: no overlong forms, no surrogates, nothing above
// U+10FFFF) and moves `i` past it. On an ill-formed one, gives U+FFFD and
// moves past its maximal valid prefix only, so the byte that broke it starts
// the next sequence. `i` must be below text.size(). Inline: the text
// functions call it once a character.
inline char32_t DecodeUtf8(std::string_view text, size_t& i) {
  unsigned char lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int following;
  char32_t c;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    following = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    following = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    following = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacementCharacter;
  }
  for (int k = 0; k < following; ++k) {
    if (i >= text.size()) return kReplacementCharacter;
    unsigned char next = static_cast<unsigned char>(text[i]);
    if (next < low || next > high) return kReplacementCharacter;
    c = (c << 6) | (next & 0x3F);
    ++i;
    low = 0x80;
    high = 0xBF;
  }
  return c;
}

// Whether text[start, end), which DecodeUtf8 read as `c`, was well-formed:
// U+FFFD comes from an ill-formed sequence unless it was written out itself.
inline bool DecodedWellFormed(std::string_view text, size_t start, size_t end, char32_t c) {
  return c != kReplacementCharacter || text.substr(start, end - start) == "\xEF\xBF\xBD";
}

}  // namespace tarv
