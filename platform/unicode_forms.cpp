/*
 * Answers two questions about a UTF-8 text with ICU's tables: whether NFKC normalization would
 * leave it unchanged, and whether it holds a default-ignorable code point. Both functions first
 * convert to UTF-16 through the same helper and return false when that fails. Ill-formed text is
 * therefore reported as not composed, but also as holding nothing invisible.
 */
#include "platform/unicode_forms.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <climits>
#include <vector>

namespace tarv::platform {
namespace {

// UTF-16 as ICU takes it; false for ill-formed UTF-8 or a text beyond its
// lengths.
bool ToIcu(std::string_view utf8, std::vector<UChar>& out) {
  // The limit keeps size() + 1 within int32_t for the casts below.
  if (utf8.size() > INT_MAX / 2) return false;
  // UTF-16 never needs more units than UTF-8 has bytes (four bytes become two units at most), and
  // the extra unit leaves room for the terminator.
  out.resize(utf8.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(length));
  return true;
}

}  // namespace

bool IsCompatibilityComposed(std::string_view utf8) {
  std::vector<UChar> text;
  if (!ToIcu(utf8, text)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  if (U_FAILURE(status)) return false;
  const UBool composed = unorm2_isNormalized(nfkc, text.data(), static_cast<int32_t>(text.size()), &status);
  return U_SUCCESS(status) && composed;
}

bool HoldsInvisibleCharacter(std::string_view utf8) {
  std::vector<UChar> text;
  if (!ToIcu(utf8, text)) return false;
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Advances i by one unit, or by two for a surrogate pair, which is why the loop header has no
    // increment.
    U16_NEXT(text.data(), i, length, c);
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
  }
  return false;
}

}  // namespace tarv::platform
