#pragma once

// The program's own tables of characters that hide in a name or make it pass
// for another name, so that two names that look alike are refused rather
// than kept apart.

#include <string_view>

namespace tarv {

// Whether the text holds a character that shows nothing where it stands: the
// soft hyphen, the combining grapheme joiner, zero-width spaces and joiners,
// the marks of direction, the Hangul fillers, variation selectors, the
// byte-order mark and the tags. Ill-formed bytes are not such a character.
bool HoldsInvisibleCharacter(std::string_view utf8);

// Whether the text is well-formed UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF) without a character that passes for another text:
// a space other than the ASCII blank, a full-width or half-width form, a
// ligature, a compatibility letter, a superscript or subscript, a letterlike
// or number form, an enclosed or mathematical letter or digit, or a combining
// accent after a Latin letter (which has a composed form).
bool HoldsNoLookAlike(std::string_view utf8);

}  // namespace tarv
