// FindAttackPattern: the probe words of SQL injection, script injection, path
// traversal and command injection in a request's path and query.

#include <cstdint>
#include <string_view>

#include "logs/requests/recognition.h"
#include "logs/requests/recognition_text.h"

namespace tarv {
namespace {

using namespace std::string_view_literals;
using recognition::ContainsAny;

constexpr size_t kTextBytes = 1024;

constexpr std::string_view kSqlWords[] = {"union select"sv,
                                          "union+select"sv,
                                          "union%20select"sv,
                                          "' or"sv,
                                          "'+or"sv,
                                          "%27+or"sv,
                                          "%27%20or"sv,
                                          "%27or"sv,
                                          "or+1=1"sv,
                                          "or 1=1"sv,
                                          "' and"sv,
                                          "'+and"sv,
                                          "%27+and"sv,
                                          "sleep("sv,
                                          "benchmark("sv,
                                          "waitfor delay"sv,
                                          "waitfor+delay"sv,
                                          "information_schema"sv,
                                          "xp_cmdshell"sv,
                                          "';"sv,
                                          "%27;"sv};
constexpr std::string_view kScriptWords[] = {
    "<script"sv, "%3cscript"sv, "javascript:"sv,     "onerror="sv, "onload="sv,  "<svg"sv,
    "%3csvg"sv,  "alert("sv,    "document.cookie"sv, "<iframe"sv,  "%3ciframe"sv};
constexpr std::string_view kTraversalWords[] = {"../"sv,         "..\\"sv,        "..%2f"sv,   "..%5c"sv,
                                                "%2e%2e"sv,      "/etc/passwd"sv, "win.ini"sv, "boot.ini"sv,
                                                "c:\\windows"sv, "c:/windows"sv};
constexpr std::string_view kCommandWords[] = {
    ";cat+"sv, "|cat"sv, "cmd.exe"sv, "/bin/sh"sv, "/bin/bash"sv, "powershell"sv, "$("sv,
    "`"sv,     "%60"sv,  ";wget"sv,   "|wget"sv,   ";curl"sv,     "|curl"sv};

struct Category {
  uint32_t bit;
  std::span<const std::string_view> words;
};
constexpr Category kCategories[] = {{kAttackSql, kSqlWords},
                                    {kAttackScript, kScriptWords},
                                    {kAttackTraversal, kTraversalWords},
                                    {kAttackCommand, kCommandWords}};

// The bytes attacks use: "$%'(;<>\\`|". OR-ing 1 folds '$' onto '%', 2 '<'
// onto '>' and 0x20 '\\' onto '|', and no other byte onto those.
[[gnu::always_inline]] inline __m128i SignBytes(__m128i v) {
  using recognition::Equal16;
  const __m128i folded = _mm_or_si128(_mm_or_si128(Equal16(_mm_or_si128(v, _mm_set1_epi8(1)), '%'),
                                                   Equal16(_mm_or_si128(v, _mm_set1_epi8(2)), '>')),
                                      Equal16(_mm_or_si128(v, _mm_set1_epi8(0x20)), '|'));
  const __m128i plain = _mm_or_si128(_mm_or_si128(Equal16(v, '\''), Equal16(v, '(')),
                                     _mm_or_si128(Equal16(v, ';'), Equal16(v, '`')));
  return _mm_or_si128(folded, plain);
}

// Whether the text holds a byte attacks use or "..". Nearly every request
// holds neither, so the text is read sixteen bytes at a time.
bool HasSuspiciousByte(std::string_view text) {
  return recognition::AnyWindow(text, 1, [](const char* bytes, size_t n) {
    const auto [signs, dots] = recognition::WindowMasks<2>(bytes, n, [](__m128i v) {
      return recognition::Marks<2>{{SignBytes(v), recognition::Equal16(v, '.')}};
    });
    return (signs | (dots & (dots >> 1))) != 0;
  });
}

bool ContainsIgnoringCase(std::string_view text, std::string_view lowerWord) {
  if (lowerWord.size() > text.size()) return false;
  for (size_t start = 0; start + lowerWord.size() <= text.size(); ++start) {
    if (recognition::EqualsIgnoringCase(text.substr(start, lowerWord.size()), lowerWord)) return true;
  }
  return false;
}

// HasSuspiciousByte of the query, or "union" or "select" in it in any case.
// One reading finds both: the words are looked for only when "nion" or "elec"
// occurs, which OR-ing 0x20 into each byte finds, as it gives a lower-case
// letter only for that letter in either case.
bool QueryOpensSearch(std::string_view query) {
  bool mayHoldSqlWord = false;
  const bool suspicious = recognition::AnyWindow(query, 3, [&mayHoldSqlWord](const char* bytes, size_t n) {
    const auto [signs, dots, n_, i_, o_, e_, l_, c_] = recognition::WindowMasks<8>(bytes, n, [](__m128i v) {
      using recognition::Equal16;
      const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
      return recognition::Marks<8>{{SignBytes(v), Equal16(v, '.'), Equal16(folded, 'n'), Equal16(folded, 'i'),
                                    Equal16(folded, 'o'), Equal16(folded, 'e'), Equal16(folded, 'l'),
                                    Equal16(folded, 'c')}};
    });
    const uint64_t nion = n_ & (i_ >> 1) & (o_ >> 2) & (n_ >> 3);
    const uint64_t elec = e_ & (l_ >> 1) & (e_ >> 2) & (c_ >> 3);
    mayHoldSqlWord |= (nion | elec) != 0;
    return (signs | (dots & (dots >> 1))) != 0;
  });
  return suspicious ||
         (mayHoldSqlWord && (ContainsIgnoringCase(query, "union") || ContainsIgnoringCase(query, "select")));
}

}  // namespace

uint32_t FindAttackPattern(std::string_view path, std::string_view query) {
  if (!HasSuspiciousByte(path) && !QueryOpensSearch(query)) return 0;

  char lower[kTextBytes];
  size_t length = recognition::LowerCopy(path, lower, kTextBytes);
  if (!query.empty() && length < kTextBytes) {
    lower[length++] = '?';
    length += recognition::LowerCopy(query, lower + length, kTextBytes - length);
  }
  std::string_view text(lower, length);

  uint32_t bits = 0;
  for (const Category& category : kCategories) {
    if (ContainsAny(text, category.words)) bits |= category.bit;
  }
  return bits;
}

}  // namespace tarv
