// FindCardNumber: the first run of digits that has a card issuer's prefix and
// length and passes the Luhn check, also when written in groups ("4111 1111
// 1111 1111", "4111-1111-...", "+" or "%20" for the blank of a URL). Only a
// view into the caller's text is returned; nothing is kept. MaskCardDigits:
// the same numbers starred.

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "logs/requests/recognition.h"
#include "logs/requests/recognition_text.h"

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

// The longest grouped number: 19 digits and four "%20".
constexpr size_t kMaxGroupedBytes = kMaxCardDigits + 4 * 3;

// Whether the text holds 13 bytes in a row that are digits or a separator
// byte between two digits: every card number, in groups or not, needs such a
// run, and most texts hold none.
bool HasGroupedRunOfCardLength(std::string_view text) {
  return recognition::AnyWindow(text, kMaxGroupedBytes, [](const char* bytes, size_t n) {
    const auto masks = recognition::WindowMasks<2>(bytes, n, [](__m128i v) {
      using recognition::Equal16;
      const __m128i separators = _mm_or_si128(_mm_or_si128(Equal16(v, ' '), Equal16(v, '-')),
                                              _mm_or_si128(Equal16(v, '+'), Equal16(v, '%')));
      return recognition::Marks<2>{{recognition::Digits16(v), separators}};
    });
    const uint64_t digits = masks[0];
    const uint64_t joined = digits | (masks[1] & (digits << 1) & (digits >> 1));
    return recognition::HasCardLengthRun(joined);
  });
}

// The separator that follows a digit group at i: its length, 0 when none.
size_t SeparatorAt(std::string_view text, size_t i) {
  if (i >= text.size()) return 0;
  if (text[i] == ' ' || text[i] == '-' || text[i] == '+') return 1;
  return text.substr(i).starts_with("%20") ? 3 : 0;
}

size_t DigitsAt(std::string_view text, size_t i) {
  size_t end = i;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - i;
}

// A grouped card number that starts at i, the start of a digit group: a
// group of four, then groups of one to six digits, each behind the same
// separator, three groups at least. The longest such chain that is a card
// number (what follows it may be more digits of the same kind); its bytes, or
// empty.
std::string_view GroupedCardAt(std::string_view text, size_t i) {
  if (DigitsAt(text, i) != 4) return {};
  const size_t sepLength = SeparatorAt(text, i + 4);
  if (sepLength == 0) return {};
  const std::string_view separator = text.substr(i + 4, sepLength);
  char digits[kMaxCardDigits + 6];
  size_t count = 0;
  size_t groups = 0;
  size_t ends[kMaxCardDigits];  // the end of each group in the text
  size_t counts[kMaxCardDigits];
  size_t end = i;
  while (groups < kMaxCardDigits && count < kMaxCardDigits) {
    const size_t group = DigitsAt(text, end);
    if (group == 0 || group > 6) break;
    std::memcpy(digits + count, text.data() + end, group);
    count += group;
    end += group;
    ends[groups] = end;
    counts[groups++] = count;
    if (!text.substr(end).starts_with(separator) || DigitsAt(text, end + sepLength) == 0) break;
    end += sepLength;
  }
  for (size_t g = groups; g >= 3; --g) {
    const std::string_view number(digits, counts[g - 1]);
    if (number.size() < kMinCardDigits) break;
    if (number.size() <= kMaxCardDigits && IssuerAccepts(number) && PassesLuhn(number)) {
      return text.substr(i, ends[g - 1] - i);
    }
  }
  return {};
}

std::string_view FindGroupedCardNumber(std::string_view text) {
  for (size_t i = 0; i + kMinCardDigits <= text.size(); ++i) {
    if (!IsDigit(text[i]) || (i > 0 && IsDigit(text[i - 1]))) continue;
    const std::string_view card = GroupedCardAt(text, i);
    if (!card.empty()) return card;
    i += DigitsAt(text, i);
  }
  return {};
}

std::string_view FindDigitRunCardNumber(std::string_view text);

}  // namespace

void StarCardMiddle(std::string_view card, std::span<char> out) {
  // The digits of a "%20" separator are no digits of the number.
  auto step = [&](size_t i) { return card[i] == '%' ? i + 3 : i + 1; };
  size_t digits = 0;
  for (size_t i = 0; i < card.size(); i = step(i)) digits += IsDigit(card[i]);
  size_t seen = 0;
  for (size_t i = 0; i < card.size() && i < out.size(); i = step(i)) {
    if (!IsDigit(card[i])) continue;
    if (seen >= 6 && seen + 4 < digits) out[i] = '*';
    ++seen;
  }
}

// The earlier of the first digit run and the first grouped number.
std::string_view FindCardNumberInLongText(std::string_view text) {
  if (!HasGroupedRunOfCardLength(text)) return {};
  const std::string_view run = FindDigitRunCardNumber(text);
  const std::string_view before =
      run.empty() ? text : text.substr(0, static_cast<size_t>(run.data() - text.data()));
  const std::string_view grouped = FindGroupedCardNumber(before);
  return grouped.empty() ? run : grouped;
}

namespace {

// Only a run that reaches 13 digits gets the issuer and Luhn checks; shorter
// runs never pass them. The search steps over the text 13 bytes at a time:
// when the byte 12 places ahead is no digit, no run of 13 can start anywhere
// before it.
std::string_view FindDigitRunCardNumber(std::string_view text) {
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

}  // namespace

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
    if (at < n) StarCardMiddle(card, buffer.subspan(at, std::min(card.size(), n - at)));
    from = at + card.size();
    card = FindCardNumber(text.substr(from));
  }
  const std::string_view masked(buffer.data(), n);
  StarRemainingCards(masked, buffer.data());
  return masked;
}

void StarRemainingCards(std::string_view text, char* bytes) {
  for (std::string_view card = FindCardNumber(text); !card.empty(); card = FindCardNumber(text)) {
    StarCardMiddle(card, std::span<char>(bytes + (card.data() - text.data()), card.size()));
  }
}

}  // namespace tarv
