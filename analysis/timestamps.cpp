// LooksLikeTimestamp: a parameter value that is only a date or time (a cache
// buster, a report period) is not a secret even under a secret's name.

#include <string_view>

#include "logs/requests/recognition.h"

namespace tarv {
namespace {

// Decides whether a parameter value is nothing but a date or time. LooksLikeTimestamp first has
// Decode undo the few accepted escapes into a fixed stack buffer, then sends all-digit text to
// CompactDigits and other text to Iso8601. Both read numbers through TwoDigits, whose -1 for
// missing or non-digit characters makes the checks after it fail.
constexpr size_t kMaxDecoded = 48;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexPair(char high, char low, char wantHigh, char wantLow) {
  // wantLow must be an uppercase letter: adding 32 gives its lowercase form, so %3A and %3a both
  // match.
  return high == wantHigh && (low == wantLow || low == static_cast<char>(wantLow + ('a' - 'A')));
}

// The few escapes a timestamp can carry; any other escape makes the value
// something else. Returns the decoded length, or -1.
int Decode(std::string_view value, char* out) {
  size_t length = 0;
  for (size_t i = 0; i < value.size();) {
    char c = value[i];
    if (c == '%') {
      if (value.size() - i < 3) return -1;
      char high = value[i + 1];
      char low = value[i + 2];
      if (IsHexPair(high, low, '3', 'A')) {
        c = ':';
      } else if (IsHexPair(high, low, '2', 'B')) {
        c = '+';
      } else if (high == '2' && low == '0') {
        c = 'T';
      } else {
        return -1;
      }
      i += 3;
    } else {
      // A bare '+' or a space separates date and time, while an escaped %2B stays '+' as the
      // offset's sign: 2024-05-01+10%3A30%2B02%3A00 becomes 2024-05-01T10:30+02:00.
      if (c == '+' || c == ' ') c = 'T';
      ++i;
    }
    // Checked before the write, so 48 decoded characters fit and a 49th rejects the value.
    if (length == kMaxDecoded) return -1;
    out[length++] = c;
  }
  return static_cast<int>(length);
}

// Two digits at `at`, or -1.
int TwoDigits(std::string_view text, size_t at) {
  if (at + 2 > text.size() || !IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

bool ValidDate(int year, int month, int day) {
  return InRange(year, 1970, 2099) && InRange(month, 1, 12) && InRange(day, 1, 31);
}

bool CompactDigits(std::string_view text) {
  size_t n = text.size();
  // The lengths are a date, then with hours and minutes, then with seconds, then with three more
  // digits that are not checked.
  if (n != 8 && n != 12 && n != 14 && n != 17) return false;
  int year = TwoDigits(text, 0) * 100 + TwoDigits(text, 2);
  if (!ValidDate(year, TwoDigits(text, 4), TwoDigits(text, 6))) return false;
  if (n >= 12 && (!InRange(TwoDigits(text, 8), 0, 23) || !InRange(TwoDigits(text, 10), 0, 59))) return false;
  if (n >= 14 && !InRange(TwoDigits(text, 12), 0, 59)) return false;
  return true;
}

bool Iso8601(std::string_view text) {
  const size_t n = text.size();
  if (n < 10 || text[4] != '-' || text[7] != '-') return false;
  int high = TwoDigits(text, 0);
  int low = TwoDigits(text, 2);
  // The halves are tested for -1 separately because the sum could hide it: 20 and -1 would give
  // 1999, a valid year.
  if (high < 0 || low < 0 || !ValidDate(high * 100 + low, TwoDigits(text, 5), TwoDigits(text, 8)))
    return false;
  if (n == 10) return true;

  if (text[10] != 'T' && text[10] != 't') return false;
  if (n < 16 || !InRange(TwoDigits(text, 11), 0, 23) || text[13] != ':' ||
      !InRange(TwoDigits(text, 14), 0, 59)) {
    return false;
  }
  // at is the next unread index: for 2024-05-01T10:30:15.250+02:00 it goes 16, 19, 23, 26, 27, and
  // 27 + 2 equals the length 29.
  size_t at = 16;
  if (at < n && text[at] == ':') {
    if (!InRange(TwoDigits(text, at + 1), 0, 59)) return false;
    at += 3;
  }
  if (at < n && text[at] == '.') {
    size_t digits = at + 1;
    while (digits < n && IsDigit(text[digits])) ++digits;
    if (digits == at + 1) return false;
    at = digits;
  }
  if (at == n) return true;
  if (text[at] == 'Z' || text[at] == 'z') return at + 1 == n;
  if (text[at] != '+' && text[at] != '-') return false;
  if (TwoDigits(text, at + 1) < 0) return false;
  at += 3;
  if (at < n && text[at] == ':') ++at;
  return TwoDigits(text, at) >= 0 && at + 2 == n;
}

}  // namespace

bool LooksLikeTimestamp(std::string_view value) {
  char decoded[kMaxDecoded];
  int length = Decode(value, decoded);
  if (length <= 0) return false;
  std::string_view text(decoded, static_cast<size_t>(length));

  bool allDigits = true;
  for (char c : text) allDigits = allDigits && IsDigit(c);
  return allDigits ? CompactDigits(text) : Iso8601(text);
}

}  // namespace tarv
