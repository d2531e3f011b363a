#pragma once

// The system's Unicode tables, for names that must not pass for other names.

#include <string_view>

namespace tarv::platform {

// Whether the text is well-formed UTF-8 that normalization to the composed
// compatibility form leaves as it is: no decomposed accent, full-width
// letter, ligature or space other than the ASCII blank that shows like
// another text.
bool IsCompatibilityComposed(std::string_view utf8);

// Whether the text holds a character that shows nothing where it stands
// (Unicode's default-ignorable ones: zero-width spaces and joiners, the
// soft hyphen, variation selectors, tags).
bool HoldsInvisibleCharacter(std::string_view utf8);

}  // namespace tarv::platform
