/*
 * Reads durations, dates with times, and IPv4 addresses from text into plain integers for the
 * query parser and the matcher. Each reader must use up its whole input, and it writes its results
 * only when it returns true, so a caller's defaults survive a failure. Durations are worked out on
 * strings of decimal digits, which keeps them exact and lets values too large for 64 bits
 * saturate. ReadDateTime is put together from the date and time-of-day helpers, which check the
 * length before they index.
 */
#include "logs/query/query_readers.h"

#include <limits>
#include <string>

namespace tarv {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents beyond this leave any result at 0 or saturated; capping keeps the
// arithmetic below in range whatever the text says.
constexpr int64_t kExponentCap = 1000000000;

// digits (a decimal number without leading zeros) times factor.
std::string MultiplyDecimal(std::string_view digits, uint64_t factor) {
  // Six more places are enough for the units used here, as the largest, 60000, adds at most five
  // digits. "15" times 1000 leaves a carry of 150 after both digits, which the second loop writes
  // out to give "15000".
  std::string product(digits.size() + 6, '0');
  uint64_t carry = 0;
  size_t out = product.size();
  for (size_t i = digits.size(); i-- > 0;) {
    uint64_t value = static_cast<uint64_t>(digits[i] - '0') * factor + carry;
    product[--out] = static_cast<char>('0' + value % 10);
    carry = value / 10;
  }
  while (carry != 0) {
    product[--out] = static_cast<char>('0' + carry % 10);
    carry /= 10;
  }
  return product.substr(out);
}

// A run of decimal digits as a u64; false when it does not fit.
bool DigitsToU64(std::string_view digits, uint64_t& value) {
  uint64_t result = 0;
  for (char c : digits) {
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since the product itself could wrap. Empty text reads as 0, which
    // the rounding in ReadMilliseconds relies on.
    if (result > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

// Reads two bytes without a length check; callers make sure that both exist.
bool TwoDigits(std::string_view text, size_t at, int32_t& value) {
  if (!IsDigit(text[at]) || !IsDigit(text[at + 1])) return false;
  value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return true;
}

bool ReadTimeOfDay(std::string_view text, bool isEnd, int32_t& seconds) {
  if (text.size() != 5 && text.size() != 8) return false;
  int32_t hours = 0, minutes = 0, secs = 0;
  if (!TwoDigits(text, 0, hours) || text[2] != ':' || !TwoDigits(text, 3, minutes)) return false;
  if (text.size() == 8 && (text[5] != ':' || !TwoDigits(text, 6, secs))) return false;
  if (hours > 23 || minutes > 59 || secs > 59) return false;
  // An end given to the minute includes that whole minute: 07:00 becomes 25259 seconds as an end
  // and 25200 as a start.
  if (text.size() == 5 && isEnd) secs = 59;
  seconds = hours * 3600 + minutes * 60 + secs;
  return true;
}

bool ReadDate(std::string_view text, int32_t& date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int32_t high = 0, low = 0, month = 0, day = 0;
  if (!TwoDigits(text, 0, high) || !TwoDigits(text, 2, low) || !TwoDigits(text, 5, month) ||
      !TwoDigits(text, 8, day)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  // 2026-09-12 becomes 20260912, so comparing the numbers compares the dates. The month is at
  // least 1, so the result is never 0, the value that marks a missing date.
  date = (high * 100 + low) * 10000 + month * 100 + day;
  return true;
}

}  // namespace

// A number without a unit is in milliseconds. A fraction and an exponent are allowed; the "e" must
// be lower case, which the parser's lower-cased token ensures.
bool ReadMilliseconds(std::string_view text, uint64_t& milliseconds) {
  uint64_t unit = 1;
  // Tested before "s", because "ms" ends in "s" as well.
  if (text.ends_with("ms")) {
    text.remove_suffix(2);
  } else if (text.ends_with('s')) {
    unit = 1000;
    text.remove_suffix(1);
  } else if (text.ends_with('m')) {
    unit = 60000;
    text.remove_suffix(1);
  }

  // The number as its digits and a power of ten: value = digits x 10^scale.
  std::string digits;
  int64_t scale = 0;
  bool anyDigit = false;
  size_t i = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    digits += text[i];
    anyDigit = true;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      digits += text[i];
      anyDigit = true;
      --scale;
    }
  }
  // "5." and ".5" pass, but a lone "." or a bare unit does not.
  if (!anyDigit) return false;
  if (i < text.size() && text[i] == 'e') {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size() || !IsDigit(text[i])) return false;
    int64_t exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // The last step can pass the cap by one digit, to at most 9999999999, which still fits.
      // Further digits are read but not added.
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
    }
    scale += negative ? -exponent : exponent;
  }
  if (i != text.size()) return false;

  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    milliseconds = 0;
    return true;
  }
  size_t last = digits.find_last_not_of('0');
  // Zeros cut from the end go back into the scale: "0.0500" has the digits "00500" and scale -4,
  // which become "5" and -2.
  scale += static_cast<int64_t>(digits.size() - 1 - last);
  std::string product = MultiplyDecimal(std::string_view(digits).substr(first, last - first + 1), unit);

  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const auto length = static_cast<int64_t>(product.size());
  if (scale >= 0) {
    uint64_t value = 0;
    // The largest u64 has 20 digits, so a longer result saturates. The length is tested first so
    // that a huge exponent never builds a string of that many zeros.
    if (length + scale > 20 || !DigitsToU64(product + std::string(static_cast<size_t>(scale), '0'), value)) {
      value = kMax;
    }
    milliseconds = value;
    return true;
  }
  // Half up: only the first dropped digit decides.
  const int64_t dropped = -scale;
  uint64_t whole = 0;
  bool roundUp = false;
  // For "1.5s" the product is "15000" with one digit dropped, giving 1500. For "0.5" no digit is
  // kept, and the dropped 5 rounds 0 up to 1. When more digits are dropped than there are, as in
  // "0.05", the value is below a tenth and stays 0.
  if (dropped <= length) {
    auto keep = static_cast<size_t>(length - dropped);
    roundUp = product[keep] >= '5';
    if (!DigitsToU64(std::string_view(product).substr(0, keep), whole)) {
      milliseconds = kMax;
      return true;
    }
  }
  milliseconds = roundUp && whole != kMax ? whole + 1 : whole;
  return true;
}

bool ReadDateTime(std::string_view text, bool isEnd, int32_t& date, int32_t& seconds) {
  int32_t day = 0, time = -1;
  // A time of day has at most 8 bytes, so longer text that does not start with a date fails in
  // ReadTimeOfDay.
  if (text.size() >= 10 && ReadDate(text.substr(0, 10), day)) {
    if (text.size() > 10) {
      char separator = text[10];
      if (separator != 'T' && separator != 't' && separator != '_') return false;
      if (!ReadTimeOfDay(text.substr(11), isEnd, time)) return false;
    }
  } else if (!ReadTimeOfDay(text, isEnd, time)) {
    return false;
  }
  date = day;
  seconds = time;
  return true;
}

bool ReadIpv4(std::string_view text, uint32_t& address) {
  uint32_t result = 0;
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i == text.size() || text[i] != '.') return false;
      ++i;
    }
    uint32_t value = 0;
    size_t start = i;
    while (i < text.size() && IsDigit(text[i]) && i - start < 3) value = value * 10 + (text[i++] - '0');
    if (i == start || value > 255) return false;
    result = result << 8 | value;
  }
  if (i != text.size()) return false;
  address = result;
  return true;
}

}  // namespace tarv
