/*
 * Feeds JSON texts to the parser and compares either the exact error message or the resulting
 * tree, mostly through its compact text. That text also shows what the writer does with number
 * spelling, escapes and masking. Most tests walk a table of cases with a fresh value for each, and
 * lenient mode, which admits comments and one trailing comma, is a flag on the parse call. The
 * accessors and the numeric conversion are checked on parsed trees, and the last test takes its
 * inputs from a directory whose file names carry the expected outcome.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "tests/support/test_support.h"

namespace tarv {
namespace {

// Recurses through items and members in order, so two objects with the same members in another
// order differ. Numbers are compared by their kept spelling: 1.50 and 1.5 are different trees. The
// sizes are compared first because the loops index b by the length of a.
bool SameTree(const JsonValue& a, const JsonValue& b) {
  if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text) return false;
  if (a.items.size() != b.items.size() || a.members.size() != b.members.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    if (!SameTree(a.items[i], b.items[i])) return false;
  }
  for (size_t i = 0; i < a.members.size(); ++i) {
    if (a.members[i].key != b.members[i].key || !SameTree(a.members[i].value, b.members[i].value))
      return false;
  }
  return true;
}

// Puts inner within depth arrays: Nested(2, "1") is "[[1]]". With an empty inner the innermost
// array is empty, which matters at the depth limit.
std::string Nested(int depth, std::string_view inner) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<size_t>(depth), ']');
}

// Used to open objects without closing them, so the parser has to stop on depth before it reaches
// the missing end.
std::string Repeat(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

TEST(ParseJson, Errors) {
  struct Case {
    std::string text;
    bool lenient;
    std::string error;
  };
  const Case cases[] = {
      {"", false, "unexpected end at byte 0"},
      {"   ", false, "unexpected end at byte 3"},
      {"[", false, "unexpected end at byte 1"},
      {"{\"a\":", false, "unexpected end at byte 5"},
      {"1 2", false, "unexpected text after the JSON value at byte 2"},
      {"01", false, "unexpected text after the JSON value at byte 1"},
      {"trueX", false, "unexpected text after the JSON value at byte 4"},
      {"[1,2", false, "expected ',' or ']' at byte 4"},
      {"[1 2]", false, "expected ',' or ']' at byte 3"},
      {"-", false, "bad number at byte 1"},
      {"-a", false, "bad number at byte 1"},
      {"1.", false, "bad number at byte 2"},
      {"1.e5", false, "bad number at byte 2"},
      {"1e", false, "bad number at byte 2"},
      {"1E+", false, "bad number at byte 3"},
      {"[-]", false, "bad number at byte 2"},
      {"+1", false, "unexpected character at byte 0"},
      {".5", false, "unexpected character at byte 0"},
      {"tru", false, "unexpected character at byte 0"},
      {"nul", false, "unexpected character at byte 0"},
      {"[True]", false, "unexpected character at byte 1"},
      {"\xEF\xBB\xBF{}", false, "unexpected character at byte 0"},
      {"[1,]", false, "unexpected character at byte 3"},
      {"{\"a\":1,}", false, "expected a key at byte 7"},
      {"[1,,]", true, "unexpected character at byte 3"},
      {"[,]", true, "unexpected character at byte 1"},
      {"{,}", true, "expected a key at byte 1"},
      {"{\"a\":1,,}", true, "expected a key at byte 7"},
      {"{", false, "expected a key at byte 1"},
      {"{1:2}", false, "expected a key at byte 1"},
      {"{\"a\" 1}", false, "expected ':' at byte 5"},
      {"{\"a\"", false, "expected ':' at byte 4"},
      {"{\"a\":1 \"b\":2}", false, "expected ',' or '}' at byte 7"},
      {"{\"a\":1", false, "expected ',' or '}' at byte 6"},
      {"\"abc", false, "unterminated string at byte 4"},
      {"\"ab\\", false, "unterminated string at byte 4"},
      {"\"a\nb\"", false, "control character in string at byte 3"},
      {"\"\tb\"", false, "control character in string at byte 2"},
      {"{\"a\x01\":1}", false, "control character in string at byte 4"},
      {"\"\\x\"", false, "bad escape at byte 3"},
      {"\"\\U0041\"", false, "bad escape at byte 3"},
      {"\"\\u12\"", false, "bad \\u escape at byte 3"},
      {"\"\\u12g4\"", false, "bad \\u escape at byte 3"},
      {"\"\\u", false, "bad \\u escape at byte 3"},
      {"\"\\ud800\\u12\"", false, "bad \\u escape at byte 9"},
      {"// c\n1", false, "unexpected character at byte 0"},
      {"/* c */1", false, "unexpected character at byte 0"},
      {"1 /", true, "unexpected text after the JSON value at byte 2"},
      {"/x", true, "unexpected character at byte 0"},
      {"/*/ 1", true, "unexpected end at byte 5"},
      {Nested(129, "1"), false, "nested too deeply at byte 129"},
      {Nested(130, ""), false, "nested too deeply at byte 129"},
      {std::string(100000, '['), false, "nested too deeply at byte 129"},
      {Repeat("{\"a\":", 10000), false, "nested too deeply at byte 645"},
  };
  for (const Case& c : cases) {
    JsonValue value;
    std::string error;
    // The text is streamed with each failure because the table entries have no names, and the mode
    // is added below since lenient cases fail for other reasons.
    EXPECT_FALSE(ParseJson(c.text, value, error, c.lenient)) << c.text;
    EXPECT_EQ(error, c.error) << c.text << (c.lenient ? " (lenient)" : "");
  }
}

TEST(ParseJson, Accepts) {
  struct Case {
    std::string text;
    bool lenient;
    std::string compact;
  };
  const Case cases[] = {
      {" \t\r\n{ \"a\" : [ 1 , true , false , null ] , \"b\" : { } } \n", false,
       "{\"a\":[1,true,false,null],\"b\":{}}"},
      {"[1.50,-0,1E+5,0.0e-0,-12.5e10,0]", false, "[1.50,-0,1E+5,0.0e-0,-12.5e10,0]"},
      {"{\"a\":1,\"a\":2}", false, "{\"a\":1,\"a\":2}"},
      {Nested(128, "1"), false, Nested(128, "1")},
      {Nested(129, ""), false, Nested(129, "")},
      {"[1,]", true, "[1]"},
      {"{\"a\":1,}", true, "{\"a\":1}"},
      {"[ ]", true, "[]"},
      {"// head\n[1, /* two */ 2 /*/ still a comment */] // tail", true, "[1,2]"},
      {"{/**/\"a\"/**/:/**/1/**/}/* open", true, "{\"a\":1}"},
      {"1//", true, "1"},
      {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", false, "\"\\\"/\\\\\\u0008\\u000c\\n\\r\\t\""},
  };
  for (const Case& c : cases) {
    JsonValue value;
    // Seeded with a marker to show that a successful parse leaves the caller's error text alone.
    std::string error = "untouched";
    ASSERT_TRUE(ParseJson(c.text, value, error, c.lenient)) << c.text << ": " << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(JsonToText(value), c.compact) << c.text;
  }
}

TEST(ParseJson, StringDecoding) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  // The UTF-8 bytes of U+FFFD, which stands in for each surrogate that has no partner.
  const std::string fffd = "\xEF\xBF\xBD";
  // A high and a low surrogate combine into one code point: d83d and de00 give 0x10000 + (0x3d <<
  // 10) + 0x200 = 0x1F600, four bytes in UTF-8. An escape after an unpaired high surrogate is
  // still decoded by itself, so ud800 then u0041 gives U+FFFD and "A", and a second ud800 can
  // still pair with the dc00 behind it. Raw bytes that are not valid UTF-8 pass through unchanged.
  const Case cases[] = {
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
      {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
      {"\"\\udbff\\udfff\"", "\xF4\x8F\xBF\xBF"},
      {"\"\\ud800x\"", fffd + "x"},
      {"\"\\ud800\"", fffd},
      {"\"\\ud800\\n\"", fffd + "\n"},
      {"\"\\udc00\"", fffd},
      {"\"\\ud800\\u0041\"", fffd + "A"},
      {"\"\\ud800\\ud800\\udc00\"", fffd + "\xF0\x90\x80\x80"},
      {"\"\\ud800\\udbff\"", fffd + fffd},
      {"\"\\u00e9\\u00E9\"", "\xC3\xA9\xC3\xA9"},
      {"\"\\u0000\"", std::string(1, '\0')},
      {"\"\\u007f\\u0080\\u07ff\\u0800\\uffff\"", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"\"\\u2028\"", "\xE2\x80\xA8"},
      {"\"raw \xFF\xC0 bytes\"", "raw \xFF\xC0 bytes"},
      {"\"\x7F\"", "\x7F"},
  };
  for (const Case& c : cases) {
    JsonValue value;
    std::string error;
    ASSERT_TRUE(ParseJson(c.text, value, error, false)) << c.text << ": " << error;
    EXPECT_EQ(value.kind, JsonKind::String);
    EXPECT_EQ(value.text, c.decoded) << c.text;
  }
}

TEST(ParseJson, ResetsTheOutputAndKeepsWhatWasCompleted) {
  // Starts as a string so that leftover text would show up after parsing null.
  JsonValue value(std::string("old"));
  std::string error;
  ASSERT_TRUE(ParseJson("null", value, error, false));
  EXPECT_EQ(value.kind, JsonKind::Null);
  EXPECT_EQ(value.text, "");

  // The input ends inside the array of "b". A member joins its object once its value is complete,
  // so the failed parse leaves "a" and no half-read "b".
  EXPECT_FALSE(ParseJson("{\"a\":1,\"b\":[2,", value, error, false));
  ASSERT_EQ(value.members.size(), 1u);
  EXPECT_EQ(value.members[0].key, "a");
}

TEST(JsonValue, ConstructionAndAccessors) {
  EXPECT_EQ(JsonValue().kind, JsonKind::Null);
  EXPECT_TRUE(JsonValue::Object().IsObject());
  EXPECT_EQ(JsonValue::Array().kind, JsonKind::Array);
  // An integer is stored as decimal text, which lets the largest uint64_t below print exactly,
  // where a double would round it.
  EXPECT_EQ(JsonValue(uint64_t{0}).text, "0");
  EXPECT_EQ(JsonToText(JsonValue(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(JsonToText(JsonValue(std::string("a<b"))), "\"a\\u003cb\"");

  JsonValue object;
  std::string error;
  ASSERT_TRUE(ParseJson("{\"a\":\"first\",\"n\":5,\"a\":\"second\"}", object, error, false));
  // With duplicate keys the first one wins, and keys are matched by case.
  EXPECT_EQ(object.Find("a")->text, "first");
  EXPECT_EQ(object.Find("A"), nullptr);
  EXPECT_EQ(object.Find("a")->TextOr("fallback"), "first");
  // A number keeps its spelling in text too, yet TextOr gives the fallback because the value is
  // not a string.
  EXPECT_EQ(object.Find("n")->TextOr("fallback"), "fallback");
  EXPECT_EQ(JsonValue::StringOr(object.Find("a")), "first");
  EXPECT_EQ(JsonValue::StringOr(object.Find("n")), "");
  // A null pointer is accepted, so the result of Find can be passed straight in without a check
  // for a missing key.
  EXPECT_EQ(JsonValue::StringOr(nullptr), "");
  JsonValue array;
  ASSERT_TRUE(ParseJson("[{\"a\":1}]", array, error, false));
  EXPECT_EQ(array.Find("a"), nullptr);

  // Setting a present key replaces the first match where it stands and leaves the later duplicate;
  // a new key goes to the end.
  JsonObjectSet(object, "a", JsonValue(std::string("replaced")));
  JsonObjectSet(object, "z", JsonValue(uint64_t{7}));
  EXPECT_EQ(JsonToText(object), "{\"a\":\"replaced\",\"n\":5,\"a\":\"second\",\"z\":7}");
}

TEST(JsonValue, NumberValue) {
  struct Case {
    std::string json;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The exponent has to be applied together with the digits: 0.00001e310 is 1e305 and finite,
  // although 1e310 alone would overflow. Results beyond the range of a double become infinity or
  // zero. Values that are not numbers, including the string "5", give the fallback 99.
  const Case cases[] = {
      {"1.5", 1.5},           {"-12", -12},
      {"1E+2", 100},          {"0.1", 0.1},
      {"1e400", inf},         {"-1e400", -inf},
      {"0.00001e310", 1e305}, {"0.000001e-300", 1e-306},
      {"1e-400", 0},          {"123456789012345678901234567890", 1.2345678901234568e29},
      {"\"5\"", 99},          {"null", 99},
      {"true", 99},
  };
  for (const Case& c : cases) {
    JsonValue value;
    std::string error;
    ASSERT_TRUE(ParseJson(c.json, value, error, false)) << c.json;
    EXPECT_EQ(JsonNumberValue(value, 99), c.expected) << c.json;
  }
  JsonValue negativeZero;
  std::string error;
  ASSERT_TRUE(ParseJson("-0", negativeZero, error, false));
  // The sign bit is tested because -0.0 equals 0.0 in a comparison, so EXPECT_EQ could not tell a
  // lost sign. The same holds for -1e-999, which underflows to negative zero.
  EXPECT_TRUE(std::signbit(JsonNumberValue(negativeZero, 1)));
  ASSERT_TRUE(ParseJson("-1e-999", negativeZero, error, false));
  EXPECT_TRUE(std::signbit(JsonNumberValue(negativeZero, 1)));
  EXPECT_EQ(JsonNumberValue(negativeZero, 1), 0.0);
}

TEST(WriteJsonValue, CompactInsideAPrettyWriterAndMaskedByKey) {
  JsonValue tree;
  std::string error;
  ASSERT_TRUE(ParseJson("{\"user\":\"alice\",\"n\":[1.50,{\"client\":\"10.1.2.3\"}],\"secretValue\":\"s\"}",
                        tree, error, false));
  JsonWriter writer;
  // Set before anything is written, so that the whole tree below is subject to it.
  writer.mask = true;
  writer.BeginObject(false).Key("tree");
  WriteJsonValue(writer, tree);
  // The same key as in the tree, but with a number: 12 is written as it is, while the string
  // "alice" becomes a pseudonym.
  writer.Key("user");
  WriteJsonValue(writer, JsonValue(uint64_t{12}));
  writer.EndObject();
  EXPECT_EQ(writer.TakeText(),
            "{\n  \"tree\": {\"user\":\"user-0502a0\",\"n\":[1.50,{\"client\":\"10.1.2.x\"}],"
            "\"secretValue\":\"********\"},\n  \"user\": 12\n}");
  // Without the mask flag only secret values and card numbers are masked.
  EXPECT_EQ(JsonToText(tree),
            "{\"user\":\"alice\",\"n\":[1.50,{\"client\":\"10.1.2.3\"}],\"secretValue\":\"********\"}");
}

// The conformance corpus: y_ files parse in both modes, n_ files in neither,
// l_ files only in lenient mode; whatever parses gives the same tree again
// from its compact text.
TEST(ParseJson, Corpus) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(test::TestData("json"))) {
    const std::string name = entry.path().filename().string();
    const std::string text = test::ReadFile(entry.path().string());
    // Checked before the name is indexed; a stray file in the directory fails the test instead of
    // being skipped.
    ASSERT_TRUE(name.size() > 2 && name[1] == '_') << name;
    const char group = name[0];
    ASSERT_TRUE(group == 'y' || group == 'n' || group == 'l') << name;
    ++files;
    JsonValue strict;
    JsonValue lenient;
    std::string error;
    const bool strictParsed = ParseJson(text, strict, error, false);
    const bool lenientParsed = ParseJson(text, lenient, error, true);
    EXPECT_EQ(strictParsed, group == 'y') << name << ": " << error;
    // Lenient mode must accept whatever strict mode does, so both the y and l groups are expected
    // to parse here.
    EXPECT_EQ(lenientParsed, group != 'n') << name << ": " << error;
    if (!lenientParsed) continue;
    if (strictParsed) {
      EXPECT_TRUE(SameTree(strict, lenient)) << name;
    }
    JsonValue again;
    // Parsed strictly even for l_ files, since the compact text carries no comments or trailing
    // commas. JsonToText masks secret values even without the mask flag, so a corpus file with a
    // key such as "secretValue" would come back as another tree.
    ASSERT_TRUE(ParseJson(JsonToText(lenient), again, error, false)) << name << ": " << error;
    EXPECT_TRUE(SameTree(lenient, again)) << name;
  }
  // An empty directory would otherwise pass without checking anything.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace tarv
