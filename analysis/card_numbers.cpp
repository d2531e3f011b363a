// FindCardNumber: the first run of digits that has a card issuer's prefix and
// length and passes the Luhn check. Only a view into the caller's text is
// returned; nothing is kept. MaskCardDigits: the same numbers starred.

#include <cstring>
#include <span>
#include <string_view>

#include "analysis/recognition.h"
#include "analysis/recognition_text.h"

namespace tarv {
namespace {

constexpr size_t kMaxCardDigits = 19;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number formed by the first `count` digits of the run.
int Prefix(std::string_view digits, size_t count) {
  int value = 0;
  for (size_t i = 0; i < count; ++i) value = value * 10 + (digits[i] - '0');
  return value;
}

// The issuer rows, tried in order: the first row whose prefix matches decides
// which lengths are accepted.
bool IssuerAccepts(std::string_view digits) {
  const size_t length = digits.size();
  const int p1 = Prefix(digits, 1);
  const int p2 = Prefix(digits, 2);
  const int p3 = Prefix(digits, 3);
  const int p4 = Prefix(digits, 4);
  if (p1 == 4) return length == 13 || length == 16 || length == 19;  // Visa
  if (p2 >= 51 && p2 <= 55) return length == 16;                     // Mastercard
  if (p4 >= 2221 && p4 <= 2720) return length == 16;                 // Mastercard 2-series
  if (p2 == 34 || p2 == 37) return length == 15;                     // American Express
  if (p4 == 6011 || p2 == 65 || (p3 >= 644 && p3 <= 649) || (p4 >= 3528 && p4 <= 3589)) {  // Discover, JCB
    return length >= 16 && length <= 19;
  }
  if (p2 == 36 || p2 == 38 || (p3 >= 300 && p3 <= 305)) return length == 14;  // Diners Club
  return false;
}

bool PassesLuhn(std::string_view digits) {
  int sum = 0;
  bool doubled = false;
  for (size_t i = digits.size(); i-- > 0;) {
    int digit = digits[i] - '0';
    if (doubled) {
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

// Whether the text holds a run of 13 digits. Most texts hold none and are
// turned away sixteen bytes at a time.
bool HasDigitRunOfCardLength(std::string_view text) {
  return recognition::AnyWindow(text, kMinCardDigits - 1, [](const char* bytes, size_t n) {
    return recognition::HasCardLengthRun(
        recognition::WindowMask(bytes, n, [](__m128i v) { return recognition::Digits16(v); }));
  });
}

}  // namespace

// Only a run that reaches 13 digits gets the issuer and Luhn checks; shorter
// runs never pass them. The search steps over the text 13 bytes at a time:
// when the byte 12 places ahead is no digit, no run of 13 can start anywhere
// before it.
std::string_view FindCardNumberInLongText(std::string_view text) {
  if (!HasDigitRunOfCardLength(text)) return {};
  const size_t n = text.size();
  size_t i = 0;
  while (i + kMinCardDigits <= n) {
    const size_t probe = i + kMinCardDigits - 1;
    if (!IsDigit(text[probe])) {
      i = probe + 1;
      continue;
    }
    size_t start = probe;
    while (start > i && IsDigit(text[start - 1])) --start;
    if (start > i) {
      i = start;  // no run of 13 starts before the non-digit at start - 1
      continue;
    }
    // Thirteen digits from i: widen them to the whole run.
    while (start > 0 && IsDigit(text[start - 1])) --start;
    size_t end = probe + 1;
    while (end < n && IsDigit(text[end])) ++end;
    std::string_view run = text.substr(start, end - start);
    if (run.size() <= kMaxCardDigits && IssuerAccepts(run) && PassesLuhn(run)) return run;
    i = end;
  }
  return {};
}

std::string_view MaskCardDigitsOfLongText(std::string_view text, std::span<char> buffer) {
  std::string_view card = FindCardNumber(text);
  if (card.empty()) return text;
  const size_t n = text.size() < buffer.size() ? text.size() : buffer.size();
  std::memmove(buffer.data(), text.data(), n);
  // The numbers are found in the whole text, so one cut by the buffer's end
  // loses its middle digits too.
  size_t from = 0;
  while (!card.empty()) {
    const size_t at = static_cast<size_t>(card.data() - text.data());
    for (size_t i = at + 6; i + 4 < at + card.size() && i < n; ++i) buffer[i] = '*';
    from = at + card.size();
    card = FindCardNumber(text.substr(from));
  }
  return {buffer.data(), n};
}

}  // namespace tarv
