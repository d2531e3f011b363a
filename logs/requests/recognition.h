#pragma once

// What a request is about, judged from its text alone. Every function is pure,
// matches bytes with ASCII-only lower-casing and never allocates.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarv {

// Bits of ClassifyPath.
enum PathClass : uint32_t {
  kPathStatic = 1,
  kPathSensitive = 2,
  kPathAdmin = 4,
  kPathLogin = 8,
  kPathDownload = 16,
  kPathLoginPage = 32,  // only together with kPathLogin
};

// Bits of FindAttackPattern.
enum AttackCategory : uint32_t {
  kAttackSql = 1,
  kAttackScript = 2,
  kAttackTraversal = 4,
  kAttackCommand = 8,
};

// The PathClass bits of a path; only its first 512 bytes are looked at.
uint32_t ClassifyPath(std::string_view path);

// The attack categories whose words occur in the path and query (the two
// joined by '?' and cut at 1024 bytes); 0 when none.
uint32_t FindAttackPattern(std::string_view path, std::string_view query);

// No card number has fewer digits.
inline constexpr size_t kMinCardDigits = 13;

// False when the text cannot hold a card number: it is shorter than
// kMinCardDigits, or at most twice as long less one and its byte 12, which
// such a number would cover, is neither a digit nor a byte that separates the
// groups of a grouped number (' ', '-', '+', or the '%' of "%20"). Most texts
// a record passes to the two functions below are answered here, inline,
// without a call.
inline bool MayHoldCardNumber(std::string_view text) {
  if (text.size() < kMinCardDigits) return false;
  const char middle = text[kMinCardDigits - 1];
  return text.size() >= 2 * kMinCardDigits || (middle >= '0' && middle <= '9') || middle == ' ' ||
         middle == '-' || middle == '+' || middle == '%';
}

// FindCardNumber and MaskCardDigits of a text that MayHoldCardNumber.
std::string_view FindCardNumberInLongText(std::string_view text);
std::string_view MaskCardDigitsOfLongText(std::string_view text, std::span<char> buffer);

// The first payment card number in the text (issuer prefix and length, then
// the Luhn check), as a view into the text; empty when none. A number may be
// written in groups: four digits, then groups of one to six, three groups at
// least, behind one kind of separator (a blank, '-', '+' or "%20"); the view
// then holds the separators too.
inline std::string_view FindCardNumber(std::string_view text) {
  return MayHoldCardNumber(text) ? FindCardNumberInLongText(text) : std::string_view();
}

// Stars the digits of a card number FindCardNumber found, in `out` (a copy of
// its first out.size() bytes, or those bytes themselves): all but the first
// six and the last four. Separators stay.
void StarCardMiddle(std::string_view card, std::span<char> out);

// Stars every card number still found in a text that was masked already: the
// tail of one masked number can begin a grouped number with the digits after
// it. `bytes` are the text's own bytes, writable. Each round stars digits, so
// the rounds end.
void StarRemainingCards(std::string_view text, char* bytes);

// Room for a text of a record with its card numbers masked.
inline constexpr size_t kTextBuffer = 2048;

// The text with the middle digits of every card number in it starred (the
// first six and last four stay, as in a masked card number), copied into the
// buffer and cut to its size; the text itself when it holds no card number.
// The buffer may hold the text's own bytes. Whatever the analysis keeps of a
// request passes through here, so that it never holds a card number in clear.
inline std::string_view MaskCardDigits(std::string_view text, std::span<char> buffer) {
  return MayHoldCardNumber(text) ? MaskCardDigitsOfLongText(text, buffer) : text;
}

// Whether a query parameter name is one that carries a secret (whole name,
// any case).
bool IsSecretKey(std::string_view name);

// IsSecretKey of the name as written or with its "%XX" escapes decoded
// ("api%5Fkey", "pass%77ord").
bool IsEncodedSecretKey(std::string_view name);

// Whether a (percent-encoded) parameter value is nothing but a date or time:
// compact digits (yyyymmdd[HHMM[SS[fff]]]) or ISO 8601.
bool LooksLikeTimestamp(std::string_view value);

}  // namespace tarv
