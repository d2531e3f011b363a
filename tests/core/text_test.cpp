/*
 * Checks the text helpers against tables of inputs and expected results: number parsing, UTC time
 * texts, path splitting and folding, conversion between UTF-8 and UTF-16, and the handling of
 * control characters. A table test walks a local array in one loop, so a new case is one more row.
 * Two tests cover long ranges instead: the time texts are compared with the C library, and the
 * scalar values of Unicode go through both converters and back. The tests share no variables, but
 * the FullPath test depends on the current folder of the process.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <limits>

namespace tarv {
namespace {

using namespace std::string_literals;

// Blanks and one plus sign may come before the digits, but nothing may follow them. A minus sign
// is refused even in "-0", whose value would lie in the range.
TEST(ParseUIntInRange, ReadsCommandLineNumbers) {
  struct Case {
    const char* text;
    uint32_t min;
    uint32_t max;
    bool ok;
    uint32_t value;
  };
  // As the maximum, this accepts the value that too large a number is cut down to. With kAll - 1
  // as the maximum, the same 23 digits are still cut down to kAll and so fall out of range.
  constexpr uint32_t kAll = 0xFFFFFFFF;
  const Case cases[] = {
      {"7788", 1, 65535, true, 7788},
      {"1", 1, 65535, true, 1},
      {"65535", 1, 65535, true, 65535},
      {"+80", 1, 65535, true, 80},
      {" 80", 1, 65535, true, 80},
      {"\t\n 80", 1, 65535, true, 80},
      {"00080", 1, 65535, true, 80},
      {"0", 1, 65535, false, 0},
      {"65536", 1, 65535, false, 0},
      {"", 1, 65535, false, 0},
      {"12a", 1, 65535, false, 0},
      {"-1", 1, 65535, false, 0},
      {"-0", 0, kAll, false, 0},
      {" -1", 0, kAll, false, 0},
      {"   ", 1, 65535, false, 0},
      {"+", 1, 65535, false, 0},
      {"++80", 1, 65535, false, 0},
      {"+ 80", 1, 65535, false, 0},
      {"80 ", 1, 65535, false, 0},
      {"0x50", 0, kAll, false, 0},
      {"4294967295", 0, kAll, true, kAll},
      // Too large for 32 bits reads as the largest value.
      {"4294967296", 0, kAll, true, kAll},
      {"99999999999999999999999", 0, kAll, true, kAll},
      {"99999999999999999999999", 0, kAll - 1, false, 0},
  };
  for (const Case& c : cases) {
    // 12345 is the expected value of no row, so a refused text that still writes to the output is
    // noticed.
    uint32_t out = 12345;
    EXPECT_EQ(ParseUIntInRange(c.text, c.min, c.max, out), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.value : 12345u) << '"' << c.text << '"';
  }
  uint32_t out = 7;
  // A null text is refused like a malformed one, and the output keeps its 7.
  EXPECT_FALSE(ParseUIntInRange(nullptr, 0, kAll, out));
  EXPECT_EQ(out, 7u);
}

// Zero seconds gives an empty ISO text but still a day. Times before 1970 must round down: -1
// belongs to 1969-12-31, while a division that cuts toward zero would put it on 1970-01-01.
TEST(TimeTexts, KnownTimes) {
  struct Case {
    int64_t seconds;
    const char* iso;
    const char* day;
  };
  const Case cases[] = {
      {0, "", "1970-01-01"},
      {1, "1970-01-01T00:00:01Z", "1970-01-01"},
      {86399, "1970-01-01T23:59:59Z", "1970-01-01"},
      {86400, "1970-01-02T00:00:00Z", "1970-01-02"},
      {-1, "1969-12-31T23:59:59Z", "1969-12-31"},
      {1789196700, "2026-09-12T07:05:00Z", "2026-09-12"},
      {951782400, "2000-02-29T00:00:00Z", "2000-02-29"},
      {32535215999, "3000-12-31T23:59:59Z", "3000-12-31"},
      // Beyond what is ever written: the nearest end of years 0000 to 9999.
      {std::numeric_limits<int64_t>::max(), "9999-12-31T23:59:59Z", "9999-12-31"},
      {std::numeric_limits<int64_t>::min(), "0000-01-01T00:00:00Z", "0000-01-01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatUtcIso(c.seconds), c.iso) << c.seconds;
    EXPECT_EQ(FormatDay(c.seconds), c.day) << c.seconds;
  }
}

TEST(TimeTexts, AgreeWithTheCLibraryOverCenturies) {
  // The step is 90 days and 1777 seconds, so the time of day shifts along with the date. The walk
  // passes zero, from -100132 to 7677645; landing on it would fail, because FormatUtcIso gives an
  // empty text there and strftime does not.
  for (int64_t seconds = -2208988800; seconds < 32535215999; seconds += 7777777) {
    std::time_t time = static_cast<std::time_t>(seconds);
    char iso[32];
    char day[16];
    // The result points to storage that a later call may overwrite, so both texts are made from it
    // before the next turn.
    const std::tm* parts = std::gmtime(&time);
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", parts);
    std::strftime(day, sizeof day, "%Y-%m-%d", parts);
    // An assertion ends the test at the first difference; a wrong leap year rule would otherwise
    // report a long run of failures.
    ASSERT_EQ(FormatUtcIso(seconds), iso) << seconds;
    ASSERT_EQ(FormatDay(seconds), day) << seconds;
  }
}

// Both separators count on every platform, also mixed in one path, and the last of either kind
// decides. A path that ends in a separator has an empty name.
TEST(FileNameOf, SplitsAtEitherSeparator) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\logs\\u_ex250101.log", "u_ex250101.log"},
      {"C:/logs/u_ex250101.log", "u_ex250101.log"},
      {"/var/log/nginx/access.log", "access.log"},
      {"a\\b/c", "c"},
      {"a/b\\c", "c"},
      {"access.log", "access.log"},
      {"logs/", ""},
      {"logs\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
}

TEST(FullPath, FoldsRelativePathsOntoTheCurrentFolder) {
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(FullPath("a/./b/../c"), cwd + "/a/c");
  EXPECT_EQ(FullPath("/x//y/./z/.."), "/x/y");
  // At the root there is no folder left for ".." to remove, so the path stays at the root. The
  // empty path below stays empty and does not become the current folder.
  EXPECT_EQ(FullPath("/.."), "/");
  EXPECT_EQ(FullPath(""), "");
}

TEST(Utf16, ConvertsAndReplacesIllFormedUtf8) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // Literals are split where a letter such as A would be read as part of the hex escape before it,
  // and the s suffix keeps the characters after a NUL. In the rows, E2 82 is a valid beginning and
  // gives one replacement, while ED may not be followed by A0, so ED, A0 and 80 are replaced one
  // by one.
  const Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"a\0b"s, u"a\0b"s},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      // One replacement per maximal ill-formed subsequence.
      {"\x80", u"\uFFFD"},
      {"\xFF", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", u"\uFFFD"},                            // cut short at the end
      {"\xE2\x82"
       "A",
       u"\uFFFDA"},  // cut short by the next character
      {"\xF0\x9F\x98"
       "\xC3\xA9",
       u"\uFFFD\u00E9"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
}

TEST(Utf8, ConvertsAndReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"a\0b"s, "a\0b"s},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xD800"s, "\xEF\xBF\xBD"},
      {u"\xDC00"s, "\xEF\xBF\xBD"},
      {u"\xD800"
       u"a"s,
       "\xEF\xBF\xBD"
       "a"},
      {u"\xDC00\xD800"s, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << testing::PrintToString(c.utf8);
}

TEST(Utf8, EveryScalarValueRoundTrips) {
  std::u16string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values, and alone they would come back as U+FFFD.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all.push_back(static_cast<char16_t>(c));
    } else {
      // The pair is computed here, not by the code under test. For U+1F600 the rest is 0xF600: its
      // upper bits 0x3D give D83D, its lower ten bits 0x200 give DE00.
      all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  std::string utf8 = ToUtf8(all);
  // The text begins with NUL, so neither converter may stop at one.
  EXPECT_EQ(ToUtf16(utf8), all);
}

TEST(VisibleText, ShowsControlCharactersAsEscapes) {
  // The field kept lists control characters that stay as they are: with tab and newline in it, a
  // carriage return is still escaped. Well-formed sequences are judged whole, so the bytes 9F 98
  // 80 inside an emoji stay, while a lone 9B is escaped.
  const struct {
    std::string text;
    std::string kept;
    std::string shown;
  } cases[] = {
      {"plain /path?q=1", "", "plain /path?q=1"},
      {"\x1b]0;owned\x07\x1b[2J", "", "\\x1B]0;owned\\x07\\x1B[2J"},
      {std::string("a\0b", 3), "", "a\\x00b"},
      {"\x7f\x1f", "", "\\x7F\\x1F"},
      {"line\tone\nline\r", "\t\n", "line\tone\nline\\x0D"},
      // C1 as characters and as lone bytes; other UTF-8, U+FFFD included, stays.
      {"\xc2\x9b" "1m\xc2\x80\xc2\x9f", "", "\\u009B1m\\u0080\\u009F"},
      {"\x9b" "1m \x85", "", "\\x9B1m \\x85"},
      {"caf\xc3\xa9 \xe2\x82\xac \xef\xbf\xbd \xf0\x9f\x98\x80 \xc2\xa0", "",
       "caf\xc3\xa9 \xe2\x82\xac \xef\xbf\xbd \xf0\x9f\x98\x80 \xc2\xa0"},
      // Ill-formed sequences: their bytes from 0x80 to 0x9F are escaped.
      {"\xe2\x82", "", "\xe2\\x82"},
      {"\xc3(\xff", "", "\xc3(\xff"},
      {"\xed\xa0\x80", "", "\xed\xa0\\x80"},
      // The marks that reorder a line: override, isolates, LRM and RLM, ALM.
      {"name\xe2\x80\xaegpj.exe", "", "name\\u202Egpj.exe"},
      {"\xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8e\xe2\x80\x8f \xd8\x9c", "", "\\u2066x\\u2069 \\u200E\\u200F \\u061C"},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.text, c.kept), c.shown) << c.text;
}

TEST(NameText, ControlCharactersOfEveryKindAndBlanksOfEveryKind) {
  // The two answers are separate: a tab is a control character and not a blank, so blanks around a
  // tab give true and false. The empty text counts as only blanks.
  const struct {
    std::string text;
    bool control;
    bool blanks;
  } cases[] = {
      {"Ann Auditor", false, false},
      {"caf\xc3\xa9 \xe2\x82\xac", false, false},
      {"", false, true},
      {"   ", false, true},
      {" \t ", true, false},
      {"\xc2\xa0", false, true},                          // no-break space
      {"\xe3\x80\x80\xe3\x80\x80", false, true},          // ideographic space
      {"\xe2\x80\x8b", false, true},                      // zero-width space
      {"\xe2\x80\xaf\xef\xbb\xbf\xe2\x81\x9f", false, true},  // narrow no-break, BOM, math space
      {"Ann\xc2\xa0" "B", false, false},
      {"Ann\x7f", true, false},
      {"Ann\xc2\x85", true, false},                       // C1 NEL
      {"Ann\xe2\x80\xae", true, false},                  // right-to-left override
      {"\xe2\x81\xa7" "Ann", true, false},             // right-to-left isolate
      {"Ann\xe2\x80\x8f", true, false},                  // RLM
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasControlCharacter(c.text), c.control) << c.text;
    EXPECT_EQ(OnlyBlanks(c.text), c.blanks) << c.text;
  }
}

}  // namespace
}  // namespace tarv
