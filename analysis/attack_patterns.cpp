// FindAttackPattern: the probe words of SQL injection, script injection, path
// traversal and command injection in a request's path and query.

#include <array>
#include <cstdint>
#include <string_view>

#include "analysis/recognition.h"
#include "analysis/recognition_text.h"

namespace tarv {
namespace {

using namespace std::string_view_literals;
using recognition::ContainsAny;

// Room for the lowered path, a '?' and the query together; text beyond it is not searched.
constexpr size_t kTextBytes = 1024;

// The words of all four lists are in lower case because they are looked for in lowered text, and
// escaped spellings such as %27 stand beside the plain ones.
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

// Ties a result bit to its words. A category added to kCategories also needs a counter of its own
// in AddAttack to be told apart in the totals.
struct Category {
  uint32_t bit;
  std::span<const std::string_view> words;
};
constexpr Category kCategories[] = {{kAttackSql, kSqlWords},
                                    {kAttackScript, kScriptWords},
                                    {kAttackTraversal, kTraversalWords},
                                    {kAttackCommand, kCommandWords}};

// Separate bits, so that they can be OR-ed over a whole text: a sign byte is enough by itself, a
// dot only next to another dot.
enum ByteKind : uint8_t { kSignByte = 1, kDotByte = 2 };

constexpr std::array<uint8_t, 256> MakeByteKinds() {
  std::array<uint8_t, 256> kinds{};
  for (unsigned char c : std::string_view("$%'(;<>\\`|")) kinds[c] = kSignByte;
  kinds['.'] = kDotByte;
  return kinds;
}
constexpr std::array<uint8_t, 256> kByteKinds = MakeByteKinds();

// The first letter lands in the highest byte, which is the order in which MayHoldSqlWord shifts
// bytes into its window: "nion" is 0x6E696F6E.
constexpr uint32_t Word(const char (&w)[5]) {
  return uint32_t{static_cast<uint8_t>(w[0])} << 24 | uint32_t{static_cast<uint8_t>(w[1])} << 16 |
         uint32_t{static_cast<uint8_t>(w[2])} << 8 | uint32_t{static_cast<uint8_t>(w[3])};
}

// Whether the text holds a byte attacks use or "..". Nearly every request
// holds neither, so the whole text is read without a branch per byte.
bool HasSuspiciousByte(std::string_view text) {
  uint32_t kinds = 0;
  uint32_t pairs = 0;
  uint32_t previous = 0;
  for (unsigned char c : text) {
    const uint32_t kind = kByteKinds[c];
    kinds |= kind;
    // The dot bit survives only when two neighbours are dots: "a..b" has the kinds 0, 2, 2, 0 and
    // sets it, "a.b.c" does not. Two sign bytes in a row set their own bit here, which the return
    // masks out.
    pairs |= previous & kind;
    previous = kind;
  }
  return ((kinds & kSignByte) | (pairs & kDotByte)) != 0;
}

// Whether "nion" or "elec" (the middle of "union" and "select") occur in any
// case: a cheap test that lets most queries skip the word searches. OR-ing
// 0x20 into a byte gives a lower-case letter only for that letter in either
// case.
bool MayHoldSqlWord(std::string_view text) {
  constexpr uint32_t kNion = Word("nion");
  constexpr uint32_t kElec = Word("elec");
  uint32_t window = 0;
  bool found = false;
  for (unsigned char c : text) {
    // The window holds the last four bytes. It starts as zero and neither word has a zero byte, so
    // fewer than four bytes read cannot match.
    window = window << 8 | (c | 0x20u);
    found |= (window == kNion) | (window == kElec);
  }
  return found;
}

// Compares at each start in turn, which costs more than one pass over the text; FindAttackPattern
// calls it only once MayHoldSqlWord has found a trace.
bool ContainsIgnoringCase(std::string_view text, std::string_view lowerWord) {
  if (lowerWord.size() > text.size()) return false;
  for (size_t start = 0; start + lowerWord.size() <= text.size(); ++start) {
    if (recognition::EqualsIgnoringCase(text.substr(start, lowerWord.size()), lowerWord)) return true;
  }
  return false;
}

}  // namespace

uint32_t FindAttackPattern(std::string_view path, std::string_view query) {
  // The tests run from cheap to costly. A query with "opinion" passes MayHoldSqlWord through its
  // "nion" but holds neither full word, so without a suspicious byte it ends here.
  if (!HasSuspiciousByte(path) && !HasSuspiciousByte(query) &&
      !(MayHoldSqlWord(query) &&
        (ContainsIgnoringCase(query, "union") || ContainsIgnoringCase(query, "select")))) {
    return 0;
  }

  char lower[kTextBytes];
  size_t length = recognition::LowerCopy(path, lower, kTextBytes);
  // No probe word contains '?', so a match lies wholly in the path or wholly in the query. The
  // length test keeps room for that byte: a path that fills the buffer leaves the query out.
  if (!query.empty() && length < kTextBytes) {
    lower[length++] = '?';
    length += recognition::LowerCopy(query, lower + length, kTextBytes - length);
  }
  std::string_view text(lower, length);

  uint32_t bits = 0;
  // The search goes on after a hit, so bits add up: the path "/a/../x" with the query "q=<script"
  // gives kAttackTraversal and kAttackScript.
  for (const Category& category : kCategories) {
    if (ContainsAny(text, category.words)) bits |= category.bit;
  }
  return bits;
}

}  // namespace tarv
