/*
 * Probes the two range tables behind the checks for invisible characters and for look-alikes,
 * mostly at the first and last character of a range and at their neighbours. The rows are written
 * as UTF-16 and go through ToUtf8, because the checks take UTF-8; ill-formed input is given as raw
 * bytes. The two checks answer in opposite senses: one is true when it finds something, the other
 * when it finds nothing. They also differ on ill-formed text, which holds no invisible character
 * but fails the look-alike check.
 */
#include "core/unicode_names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

namespace tarv {
namespace {

// Each edge of the invisible table, inside and just outside, inside a name.
TEST(UnicodeNames, InvisibleCharactersAreFoundAtTheEdgesOfTheirRanges) {
  struct Case {
    std::u16string text;
    bool invisible;
  };
  // The rows follow code point order. A longer range takes four of them: U+180A is outside, U+180B
  // and U+180F are its ends, U+1810 is outside again. A single character such as U+00AD takes
  // three. A range that is moved or added in the table needs its rows changed here too. U+202F and
  // U+205F are spaces with a width: they do not count as invisible, but the look-alike check
  // refuses them.
  const Case cases[] = {
      {u"web7", false},      {u"\u00AC", false},    {u"\u00AD", true},      {u"\u00AE", false},
      {u"\u034E", false},    {u"\u034F", true},     {u"\u0350", false},     {u"\u061B", false},
      {u"\u061C", true},     {u"\u061D", false},    {u"\u115E", false},     {u"\u115F", true},
      {u"\u1160", true},     {u"\u1161", false},    {u"\u17B3", false},     {u"\u17B4", true},
      {u"\u17B5", true},     {u"\u17B6", false},    {u"\u180A", false},     {u"\u180B", true},
      {u"\u180F", true},     {u"\u1810", false},    {u"\u200A", false},     {u"\u200B", true},
      {u"\u200F", true},     {u"\u2010", false},    {u"\u2029", false},     {u"\u202A", true},
      {u"\u202E", true},     {u"\u202F", false},    {u"\u205F", false},     {u"\u2060", true},
      {u"\u206F", true},     {u"\u2070", false},    {u"\u3163", false},     {u"\u3164", true},
      {u"\u3165", false},    {u"\uFDFF", false},    {u"\uFE00", true},      {u"\uFE0F", true},
      {u"\uFE10", false},    {u"\uFEFE", false},    {u"\uFEFF", true},      {u"\uFF00", false},
      {u"\uFF9F", false},    {u"\uFFA0", true},     {u"\uFFA1", false},     {u"\uFFEF", false},
      {u"\uFFF0", true},     {u"\uFFF8", true},     {u"\uFFF9", false},     {u"\U0001BC9F", false},
      {u"\U0001BCA0", true}, {u"\U0001BCA3", true}, {u"\U0001BCA4", false}, {u"\U0001D172", false},
      {u"\U0001D173", true}, {u"\U0001D17A", true}, {u"\U0001D17B", false}, {u"\U000DFFFF", false},
      {u"\U000E0000", true}, {u"\U000E0FFF", true}, {u"\U000E1000", false}, {u"web\u200D7", true},
  };
  for (const Case& c : cases) {
    // A character above U+FFFF is two units in the literal, and ToUtf8 must join them to one
    // four-byte sequence before the check can find it.
    const std::string text = ToUtf8(c.text);
    EXPECT_EQ(HoldsInvisibleCharacter(text), c.invisible) << testing::PrintToString(text);
  }
  // FF is no character, and E2 80 is how U+200B would begin. A sequence cut short at the end must
  // not be taken for the character it might have become.
  EXPECT_FALSE(HoldsInvisibleCharacter("web\xFF\xE2\x80"));
}

// Each edge of the look-alike table, inside and just outside, and the
// accents that follow a Latin letter or something else.
TEST(UnicodeNames, LookAlikesAreFoundAtTheEdgesOfTheirRanges) {
  struct Case {
    std::u16string text;
    // True means that no look-alike was found, the reverse of the flag in the test above.
    bool plain;
  };
  // The rows with two characters at the end concern the marks U+0300 to U+036F. After a Latin
  // letter they are refused, since "cafe" with U+0301 looks like the word written with U+00E9,
  // which is accepted. U+02FF and U+0370 lie just outside the marks. A digit, the multiplication
  // sign U+00D7, U+0250 and a Greek letter are not counted as Latin letters, so an accent after
  // them passes. U+202E passes here as well and is left to the check for invisible characters.
  const Case cases[] = {
      {u"web-7.example", true}, {u"\u00DCnal G\u00FCl", true},
      {u"\u00A0", false},       {u"\u00A1", true},
      {u"\u00A7", true},        {u"\u00A8", false},
      {u"\u00A9", true},        {u"\u00AA", false},
      {u"\u00AB", true},        {u"\u00AE", true},
      {u"\u00AF", false},       {u"\u00B0", true},
      {u"\u00B1", true},        {u"\u00B2", false},
      {u"\u00B5", false},       {u"\u00B6", true},
      {u"\u00B7", true},        {u"\u00B8", false},
      {u"\u00BA", false},       {u"\u00BB", true},
      {u"\u00BC", false},       {u"\u00BE", false},
      {u"\u00BF", true},        {u"\u0131", true},
      {u"\u0132", false},       {u"\u0133", false},
      {u"\u0134", true},        {u"\u013E", true},
      {u"\u013F", false},       {u"\u0140", false},
      {u"\u0141", true},        {u"\u0148", true},
      {u"\u0149", false},       {u"\u014A", true},
      {u"\u017E", true},        {u"\u017F", false},
      {u"\u0180", true},        {u"\u01C3", true},
      {u"\u01C4", false},       {u"\u01CC", false},
      {u"\u01CD", true},        {u"\u01F0", true},
      {u"\u01F1", false},       {u"\u01F3", false},
      {u"\u01F4", true},        {u"\u167F", true},
      {u"\u1680", false},       {u"\u1681", true},
      {u"\u1FFF", true},        {u"\u2000", false},
      {u"\u200A", false},       {u"\u2010", true},
      {u"\u202E", true},        {u"\u202F", false},
      {u"\u2030", true},        {u"\u205E", true},
      {u"\u205F", false},       {u"\u206F", true},
      {u"\u2070", false},       {u"\u209F", false},
      {u"\u20A0", true},        {u"\u20FF", true},
      {u"\u2100", false},       {u"\u2189", false},
      {u"\u218A", true},        {u"\u245F", true},
      {u"\u2460", false},       {u"\u24FF", false},
      {u"\u2500", true},        {u"\u2FFF", true},
      {u"\u3000", false},       {u"\u3001", true},
      {u"\u31FF", true},        {u"\u3200", false},
      {u"\u33FF", false},       {u"\u3400", true},
      {u"\uFAFF", true},        {u"\uFB00", false},
      {u"\uFB06", false},       {u"\uFB07", true},
      {u"\uFB12", true},        {u"\uFB13", false},
      {u"\uFB17", false},       {u"\uFB18", true},
      {u"\uFF00", true},        {u"\uFF01", false},
      {u"\uFFEE", false},       {u"\uFFEF", true},
      {u"\uFFFD", true},        {u"\U0001D3FF", true},
      {u"\U0001D400", false},   {u"\U0001D7FF", false},
      {u"\U0001D800", true},    {u"\U0010FFFF", true},
      {u"cafe\u0301", false},   {u"\u00E9\u0300", false},
      {u"\u0247\u036F", false}, {u"\u1E00\u0300", false},
      {u"a\u036F", false},      {u"Z\u0300", false},
      {u"a\u0370", true},       {u"a\u02FF", true},
      {u"7\u0301", true},       {u"\u00D7\u0301", true},
      {u"\u0250\u0301", true},  {u"\u03B1\u0301", true},
  };
  for (const Case& c : cases) {
    const std::string text = ToUtf8(c.text);
    EXPECT_EQ(HoldsNoLookAlike(text), c.plain) << testing::PrintToString(text);
  }
}

// A byte that cannot be decoded fails the text, but U+FFFD written out as EF BF BD passes. The
// check therefore cannot work on text already converted with ToUtf16, where both would look the
// same.
TEST(UnicodeNames, OnlyWellFormedUtf8HoldsNoLookAlike) {
  struct Case {
    std::string text;
    bool wellFormed;
  };
  // The three overlong rows spell "/", which is 2F, in two, three and four bytes. ED 9F BF and ED
  // A0 80 are neighbours on the two sides of the surrogate border, as F4 8F BF BF and F4 90 80 80
  // are at the upper end of Unicode.
  const Case cases[] = {
      {"", true},
      {"web\xEF\xBF\xBD", true},   // the replacement character, written out
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\xED\x9F\xBF", true},      // U+D7FF, below the surrogates
      {"web\xFF", false},
      {"\xC0\xAF", false},  // overlong "/"
      {"\xE0\x80\xAF", false},
      {"\xF0\x80\x80\xAF", false},
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"caf\xC3", false},           // cut short
      {"\x80web", false},           // a continuation byte alone
  };
  for (const Case& c : cases)
    EXPECT_EQ(HoldsNoLookAlike(c.text), c.wellFormed) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace tarv
