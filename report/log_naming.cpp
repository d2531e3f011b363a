/*
 * Classifies a log file by the shape of its name alone. DetectLogNaming copies the name in lower
 * case into a stack buffer, tries the numbered and dated endings and then falls back to the IIS
 * prefixes. The results point at string literals, not into that buffer, so they stay valid after
 * the call. WithFileSpan is a second step for when the days covered by the file are known.
 */
#include "report/log_naming.h"

namespace tarv {
namespace {

// Longer names are cut here, so the tests on endings then look at the cut end and not at the real
// one.
constexpr size_t kLookBytes = 260;
constexpr uint32_t kWeeklyFileDays = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of digits at the end of the text.
size_t TrailingDigits(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[text.size() - 1 - n])) ++n;
  return n;
}

size_t LeadingDigits(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  return n;
}

// logrotate's numbered copies: access.log.3
bool IsNumberedLog(std::string_view name) {
  size_t digits = TrailingDigits(name);
  if (digits == 0 || digits == name.size()) return false;
  std::string_view before = name.substr(0, name.size() - digits);
  return before.ends_with(".log.");
}

// dateext copies: access.log-20260131, access_log-20260131
bool IsDatedLog(std::string_view name) {
  // The run must be exactly eight digits long; a stamp that also carries the hour, such as
  // access.log-2026013105, does not match.
  if (TrailingDigits(name) != 8) return false;
  std::string_view before = name.substr(0, name.size() - 8);
  return before.ends_with(".log-") || before.ends_with("_log-");
}

// ASP.NET Core's W3C logger: name20260131.0001.txt
bool IsDatedCounterLog(std::string_view name) {
  constexpr std::string_view kShape = "DDDDDDDD.DDDD.txt";  // D: any digit
  // Without this check the subtraction below would wrap for names under 17 characters.
  if (name.size() < kShape.size()) return false;
  std::string_view tail = name.substr(name.size() - kShape.size());
  for (size_t i = 0; i < kShape.size(); ++i) {
    // The name arrives in lower case, so the capital D of the shape cannot be mistaken for a
    // literal letter.
    if (kShape[i] == 'D' ? !IsDigit(tail[i]) : tail[i] != kShape[i]) return false;
  }
  return true;
}

LogNaming IisNaming(std::string_view name) {
  LogNaming naming;
  const bool utf8 = name.starts_with("u_");
  std::string_view rest = utf8 ? name.substr(2) : name;
  // Must come before the test for "ex", which "extend" also starts with; extend1.log would
  // otherwise end as an "ex" name without digits.
  if (rest.starts_with("extend")) {
    naming.pattern = utf8 ? "u_extendN" : "extendN";
    naming.rollover = "size";
    naming.encoding = utf8 ? "utf8" : "ansi";
    return naming;
  }
  if (!rest.starts_with("ex")) return naming;
  size_t digits = LeadingDigits(rest.substr(2));
  // Set before the count is judged, so a name such as u_ex26013.log keeps dateDigits 5 while its
  // pattern stays "other".
  naming.dateDigits = static_cast<uint32_t>(digits);
  if (digits == 4) {
    naming.pattern = utf8 ? "u_exYYMM" : "exYYMM";
    naming.rollover = "monthly";
  } else if (digits == 6) {
    naming.pattern = utf8 ? "u_exYYMMDD" : "exYYMMDD";
    naming.rollover = "daily";
  } else if (digits == 8) {
    naming.pattern = utf8 ? "u_exYYMMDDHH" : "exYYMMDDHH";
    naming.rollover = "hourly";
  } else {
    return naming;
  }
  naming.encoding = utf8 ? "utf8" : "ansi";
  return naming;
}

}  // namespace

LogNaming DetectLogNaming(std::string_view fileName) {
  char buffer[kLookBytes];
  const size_t n = fileName.size() < kLookBytes ? fileName.size() : kLookBytes;
  for (size_t i = 0; i < n; ++i) {
    char c = fileName[i];
    buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c == '+' ? ' ' : c;
  }
  const std::string_view name(buffer, n);
  std::string_view plain = name;
  // A compressed copy follows the scheme of its original: access.log.3.gz is read as access.log.3.
  // The counter and IIS tests below still get the full name.
  if (plain.ends_with(".gz")) plain.remove_suffix(3);

  LogNaming naming;
  if (IsNumberedLog(plain)) {
    naming.pattern = "name.log.N";
    naming.rollover = "logrotate";
  } else if (IsDatedLog(plain)) {
    naming.pattern = "name-YYYYMMDD";
    naming.rollover = "daily";
    naming.dateDigits = 8;
  } else if (IsDatedCounterLog(name)) {
    naming.pattern = "nameYYYYMMDD.NNNN";
    naming.rollover = "daily";
    naming.encoding = "utf8";
    naming.dateDigits = 8;
  } else {
    naming = IisNaming(name);
  }
  return naming;
}

LogNaming WithFileSpan(LogNaming naming, uint32_t fileDays) {
  // Among the schemes detected here only the IIS daily names have six digits, so the digit count
  // is enough to pick them out. u_ex260105.log turns weekly when its lines cover 5 days.
  if (naming.dateDigits == 6 && fileDays >= kWeeklyFileDays) naming.rollover = "weekly";
  return naming;
}

}  // namespace tarv
