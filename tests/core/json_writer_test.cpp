/*
 * Checks the text a JSON writer produces, from indentation and commas to number formatting, string
 * escaping and the masking of sensitive values. Most cases drive a fresh writer through a short
 * chain of calls, take its text and compare it with a literal. For doubles and for strings the
 * literals are backed by bulk checks, which compare the writer with snprintf and with a second
 * UTF-8 decoder written here. The masking function is also called directly. The pseudonyms it
 * gives users depend on a basis shared by the whole process, so the case that changes that basis
 * has to put it back.
 */
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "core/text.h"

namespace tarv {
namespace {

// Runs the calls on a new writer, so no open level or pending mask passes from one case to the
// next. The mask flag is set before the first call because the calls may write keys and values
// straight away.
std::string Write(const std::function<void(JsonWriter&)>& calls, bool mask = false) {
  JsonWriter writer;
  writer.mask = mask;
  calls(writer);
  return writer.TakeText();
}

TEST(JsonWriter, Layout) {
  struct Case {
    const char* name;
    // Takes the writer by reference, so a case can spread one document over several statements and
    // still build a single text.
    std::function<void(JsonWriter&)> calls;
    std::string expected;
  };
  const Case cases[] = {
      {"empty pretty object", [](JsonWriter& w) { w.BeginObject(false).EndObject(); }, "{}"},
      {"empty compact object", [](JsonWriter& w) { w.BeginObject(true).EndObject(); }, "{}"},
      {"empty pretty array", [](JsonWriter& w) { w.BeginArray(false).EndArray(); }, "[]"},
      {"empty compact array", [](JsonWriter& w) { w.BeginArray(true).EndArray(); }, "[]"},
      {"pretty document",
       [](JsonWriter& w) {
         // The flag of BeginObject and BeginArray selects the compact form when true. The writer
         // places commas, line breaks and two spaces of indent per level itself; the calls never
         // mention them.
         w.BeginObject(false).Key("a").BeginArray(false).UInt64(1).UInt64(2).EndArray();
         w.Key("b").Null().EndObject();
       },
       "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": null\n}"},
      {"compact document",
       [](JsonWriter& w) {
         // The array asks for the pretty form but sits in a compact object, and the expected text
         // is still [1,2]: compactness passes down to nested containers.
         w.BeginObject(true).Key("a").BeginArray(false).UInt64(1).UInt64(2).EndArray();
         w.Key("b").Null().EndObject();
       },
       "{\"a\":[1,2],\"b\":null}"},
      {"compact array inside a pretty object stays on its key's line",
       [](JsonWriter& w) {
         w.BeginObject(false).Key("a").BeginArray(true).Bool(true).Bool(false).EndArray();
         w.Key("b").Int64(-3).EndObject();
       },
       "{\n  \"a\": [true,false],\n  \"b\": -3\n}"},
      {"empty containers inside a pretty one",
       [](JsonWriter& w) {
         w.BeginArray(false).BeginObject(false).EndObject().BeginArray(false).EndArray().EndArray();
       },
       "[\n  {},\n  []\n]"},
      {"three pretty levels",
       [](JsonWriter& w) {
         w.BeginObject(false).Key("x").BeginObject(false).Key("y").BeginArray(false).String("z");
         w.EndArray().EndObject().EndObject();
       },
       "{\n  \"x\": {\n    \"y\": [\n      \"z\"\n    ]\n  }\n}"},
      {"key at the top level", [](JsonWriter& w) { w.Key("k").UInt64(1); }, "\"k\": 1"},
      {"scalar at the top level", [](JsonWriter& w) { w.UInt64(7); }, "7"},
      {"integer extremes",
       [](JsonWriter& w) {
         // The largest unsigned value, 18446744073709551615, does not fit a signed 64-bit integer,
         // so this fails if UInt64 goes through a signed conversion. The smallest signed value has
         // no positive counterpart, which catches printing by plain negation.
         w.BeginArray(true).UInt64(0).UInt64(std::numeric_limits<uint64_t>::max());
         w.Int64(std::numeric_limits<int64_t>::min()).Int64(std::numeric_limits<int64_t>::max()).EndArray();
       },
       "[0,18446744073709551615,-9223372036854775808,9223372036854775807]"},
      {"key shorthands",
       [](JsonWriter& w) {
         w.BeginObject(true).KeyString("s", std::string("v")).KeyCString("c", "w").KeyBool("b", false);
         // Two decimals give 2.50, and the trailing zero is trimmed to leave 2.5.
         w.KeyDouble("d", 2.50, 2).EndObject();
       },
       "{\"s\":\"v\",\"c\":\"w\",\"b\":false,\"d\":2.5}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Write(c.calls), c.expected) << c.name;
}

// Taking the text must leave neither text nor open levels behind, or a second document from the
// same writer would start with remains of the first.
TEST(JsonWriter, TakeTextEmptiesTheWriter) {
  JsonWriter writer;
  writer.BeginArray(true).UInt64(1).EndArray();
  EXPECT_EQ(writer.TakeText(), "[1]");
  EXPECT_EQ(writer.out, "");
  EXPECT_TRUE(writer.levels.empty());
}

TEST(JsonWriter, MaskingByKey) {
  struct Case {
    bool mask;
    const char* key;
    const char* value;
    std::string expected;
  };
  // The flag does not govern every key. Values under secretValue and cardNumber are masked even
  // with it off, while user, client and topClient need it on. Keys match whole and by case: users,
  // Client and SecretValue leave their values readable.
  const Case cases[] = {
      {false, "user", "alice", "\"alice\""},
      {true, "user", "alice", "\"user-0502a0\""},
      {false, "secretValue", "hunter2", "\"********\""},
      {true, "secretValue", "", "\"********\""},
      {false, "cardNumber", "4111111111111111", "\"411111******1111\""},
      {false, "client", "10.1.2.3", "\"10.1.2.3\""},
      {true, "client", "10.1.2.3", "\"10.1.2.x\""},
      {false, "topClient", "10.1.2.3", "\"10.1.2.3\""},
      {true, "topClient", "10.1.2.3", "\"10.1.2.x\""},
      {true, "Client", "10.1.2.3", "\"10.1.2.3\""},
      {true, "users", "alice", "\"alice\""},
      {true, "SecretValue", "x", "\"x\""},
  };
  for (const Case& c : cases) {
    const std::string text =
        Write([&](JsonWriter& w) { w.BeginObject(true).KeyCString(c.key, c.value).EndObject(); }, c.mask);
    EXPECT_EQ(text, "{\"" + std::string(c.key) + "\":" + c.expected + "}") << c.key << " mask " << c.mask;
  }
}

TEST(JsonWriter, MaskAppliesToTheNextValueOnly) {
  // A non-string value under a masking key consumes the pending kind.
  EXPECT_EQ(
      Write(
          [](JsonWriter& w) {
            // Null uses up the kind that the key user left pending. If it stayed pending, the
            // later "alice" would come out as "user-0502a0".
            w.BeginArray(true).BeginObject(true).Key("user").Null().EndObject().String("alice").EndArray();
          },
          true),
      "[{\"user\":null},\"alice\"]");
  // Containers under a masking key are written as they are, strings inside included.
  EXPECT_EQ(Write(
                [](JsonWriter& w) {
                  // Opening the array also drops the pending kind, otherwise "a" would be written
                  // as eight asterisks.
                  w.BeginObject(true).Key("secretValue").BeginArray(true).String("a").EndArray();
                  // The number 5 must clear the kind set by client. The next string is an address
                  // on purpose: a leftover kind would turn it into 10.1.2.x.
                  w.Key("client").UInt64(5).Key("x").String("10.1.2.3").EndObject();
                },
                true),
            "{\"secretValue\":[\"a\"],\"client\":5,\"x\":\"10.1.2.3\"}");
  // Each lambda has a type of its own, so they are wrapped in std::function to give the braced
  // list one element type.
  for (auto value : {std::function<void(JsonWriter&)>([](JsonWriter& w) { w.Bool(true); }),
                     std::function<void(JsonWriter&)>([](JsonWriter& w) { w.Int64(1); }),
                     std::function<void(JsonWriter&)>([](JsonWriter& w) { w.Double(1, 0); })}) {
    JsonWriter writer;
    writer.mask = true;
    writer.BeginObject(true).Key("cardNumber");
    // Confirms that the key did set a kind. Without this, the check after the value would also
    // pass if nothing had ever been pending.
    EXPECT_EQ(writer.pendingMask, MaskKind::CardNumber);
    value(writer);
    EXPECT_EQ(writer.pendingMask, MaskKind::None);
  }
}

TEST(JsonWriter, Double) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  // Zeros are trimmed only after a decimal point, so 100 with 0 decimals stays 100. A negative
  // result that rounds to zero loses its sign, but -0.6 with 0 decimals is -1. Exact halves go to
  // the even digit: 0.125 gives 0.12 and 0.375 gives 0.38. A negative precision counts as none
  // given, as in printf, which means six decimals, here left untrimmed. JSON has no NaN or
  // infinity, so those become null.
  const Case cases[] = {
      {1.5, 2, "1.5"},
      {2.0, 2, "2"},
      {-0.001, 2, "0"},
      {-0.0, 0, "0"},
      {-0.0, 3, "0"},
      {-0.004, 2, "0"},
      {-0.4, 0, "0"},
      {-0.6, 0, "-1"},
      {1234.5678, 1, "1234.6"},
      {3.0, 3, "3"},
      {10.0, 0, "10"},
      {100.0, 0, "100"},
      {100.0, 2, "100"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {0.1, 20, "0.10000000000000000555"},
      {1.5, -1, "1.500000"},
      {nan, 2, "null"},
      {inf, 0, "null"},
      {-inf, 6, "null"},
      {1e20, 0, "100000000000000000000"},
      {1e70, 0, "10000000000000000725314363815292351261583744096465219555182101554790400"},
      {-1e62, 2, "-100000000000000003502199685943161173046080317798311825604870144"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write([&](JsonWriter& w) { w.Double(c.value, c.decimals); }), c.expected)
        << c.value << " with " << c.decimals;
  }
}

// The text must be the C library's "%.*f" after trimming, for any value:
// random bit patterns, values near small decimals, exact halves at the last
// decimal (rounded to even) and magnitudes around 2^64 after scaling.
TEST(JsonWriter, DoubleMatchesFixedPointFormatting) {
  // The fixed seed makes a run repeatable, so a failing value can be reproduced.
  std::mt19937_64 random(12345);
  std::uniform_int_distribution<uint64_t> bits;
  for (int i = 0; i < 40000; ++i) {
    const int decimals = static_cast<int>(bits(random) % 12);
    double value;
    switch (i % 4) {
      case 0: {
        const uint64_t pattern = bits(random);
        std::memcpy(&value, &pattern, sizeof value);
        // NaN and infinities are skipped because the writer gives null where snprintf gives a
        // word. The continue moves on to the next i of the outer loop, so this quarter of the
        // rounds checks fewer values than the others.
        if (!std::isfinite(value) || std::fabs(value) > 1e40) continue;
        break;
      }
      case 1:
        // Gives -1000.000 to 1000.000 in steps of a thousandth. The cast to a signed type comes
        // before the subtraction, as an unsigned difference below zero would wrap to a huge
        // number.
        value = static_cast<double>(static_cast<int64_t>(bits(random) % 2000001) - 1000000) / 1000.0;
        break;
      case 2:
        // Dividing by 2^(decimals+1) puts an odd numerator exactly halfway at the last decimal.
        // With 2 decimals and numerator 1 the value is 1/8 = 0.125, which is 12.5 hundredths and
        // rounds to 0.12.
        value = std::ldexp(static_cast<double>(static_cast<int64_t>(bits(random) % 200001) - 100000),
                           -decimals - 1);
        break;
      default:
        // The shift keeps 53 bits, which a double holds exactly. Scaling by 2^0 to 2^23 then
        // reaches integers just below 2^76.
        value = std::ldexp(static_cast<double>(bits(random) >> 11), static_cast<int>(bits(random) % 24));
        break;
    }
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string expected = buffer;
    // Without decimals there is no point to stop at, and 100 would shrink to 1. With them the loop
    // ends at the point at the latest: 2.00 becomes "2." and then 2.
    if (decimals >= 1) {
      while (expected.back() == '0') expected.pop_back();
      if (expected.back() == '.') expected.pop_back();
    }
    // Runs after the trimming, which has already reduced forms such as -0.00 to -0, so one
    // comparison covers them.
    if (expected == "-0") expected = "0";
    ASSERT_EQ(Write([&](JsonWriter& w) { w.Double(value, decimals); }), expected) << buffer;
  }
}

// Calls EscapeString directly, with no key or container around it. The result includes the
// surrounding quotes.
std::string Escaped(std::string_view text) {
  JsonWriter writer;
  writer.EscapeString(text);
  return writer.TakeText();
}

TEST(JsonWriter, EscapeString) {
  struct Case {
    // A std::string rather than a C string, because one case contains a zero byte and passes its
    // length explicitly.
    std::string text;
    std::string expected;
  };
  // U+FFFD in UTF-8. An ill-formed sequence yields one of these per byte, not one per sequence:
  // the encoded surrogate ED A0 80 becomes three.
  const std::string fffd = "\xEF\xBF\xBD";
  // Several cases sit on either side of a limit. ED 9F BF (U+D7FF) is kept and ED A0 80 (U+D800)
  // is replaced; F4 8F BF BF (U+10FFFF) is kept and F4 90 80 80 is replaced; E2 80 A7 is kept and
  // E2 80 AA is escaped.
  const Case cases[] = {
      {"", "\"\""},
      {"plain / and ' text", "\"plain / and ' text\""},
      {"\t\n\r\"\\", "\"\\t\\n\\r\\\"\\\\\""},
      {"</script>&", "\"\\u003c/script\\u003e\\u0026\""},
      {std::string("\x00\x01\x08\x0c\x1f\x7f", 6), "\"\\u0000\\u0001\\u0008\\u000c\\u001f\\u007f\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9", "\"\\u2028|\\u2029\""},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\\u202a\""},
      // C1 controls and the marks that reorder a line drive or rearrange what shows the text.
      {"\xC2\x85\xC2\x9F\xD8\x9C\xE2\x80\x8E\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9\xE2\x81\xAA",
       "\"\\u0085\\u009f\\u061c\\u200e\\u202e\\u2066\\u2069\xE2\x81\xAA\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xC2\xA0\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", "\"\xC2\xA0\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\""},
      {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\""},
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
      {"\xED\x9F\xBF", "\"\xED\x9F\xBF\""},
      {"ab\xE2\x82", "\"ab" + fffd + fffd + "\""},
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},
      {"\xE0\x80\x80", "\"" + fffd + fffd + fffd + "\""},
      {"\xF0\x8F\xBF\xBF", "\"" + fffd + fffd + fffd + fffd + "\""},
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
      {"a\xF5z\xFFz\x80z", "\"a" + fffd + "z" + fffd + "z" + fffd + "z\""},
      {"\xC3(\xC3", "\"" + fffd + "(" + fffd + "\""},
      {"\xF0\x9F\x98", "\"" + fffd + fffd + fffd + "\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.text), c.expected) << c.text;
}

// An independent decoder: a sequence is well-formed when its lead announces
// its length, every continuation byte is 10xxxxxx and the code point is
// neither overlong, a surrogate nor above U+10FFFF.
size_t ReferenceLength(std::string_view text, size_t i) {
  // Plain char may be signed, and the range comparisons below would then fail for bytes from 0x80
  // up.
  const auto c = static_cast<unsigned char>(text[i]);
  size_t length;
  uint32_t code;
  if (c >= 0xC0 && c < 0xE0) {
    length = 2, code = c & 0x1F;
  } else if (c >= 0xE0 && c < 0xF0) {
    length = 3, code = c & 0x0F;
  } else if (c >= 0xF0 && c < 0xF8) {
    length = 4, code = c & 0x07;
  } else {
    // Reached by stray continuation bytes and leads from 0xF8 up. ASCII lands here too, so callers
    // must handle bytes below 0x80 first.
    return 0;
  }
  // A sequence cut off by the end of the text is ill-formed. This also keeps the loop below from
  // reading past the end.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    code = code << 6 | (b & 0x3F);
  }
  // The smallest code point that needs each length, indexed by that length; entries 0 and 1 only
  // fill the places. C0 AF decodes to 0x2F, which is below 0x80 and so overlong.
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

// The characters written as escapes: the line and paragraph separators, C1,
// and the marks that reorder a line.
bool ShownEscaped(char16_t c) {
  // A single UTF-16 unit is enough, since these characters all lie below U+10000. DEL, just under
  // the first range, is left to the caller's ASCII branch.
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Builds the expected text one character at a time, without any word-wise scan, so it can serve as
// a yardstick for the writer. ASCII is settled first, and ReferenceLength then judges the rest.
std::string ReferenceEscaped(std::string_view text) {
  std::string out = "\"";
  // The header has no increment; each branch advances i by the bytes it consumed.
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '\t') {
        out += "\\t";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '"' || c == '\\') {
        out += '\\', out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
        out += buffer;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const size_t length = ReferenceLength(text, i);
    // Only the lead byte is replaced and the next byte is judged afresh, so C3 followed by "("
    // keeps the parenthesis. ToUtf16 below therefore sees well-formed sequences only. A four-byte
    // one becomes two units, fails the size test and is copied unchanged.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else if (const std::u16string unit = ToUtf16(text.substr(i, length)); unit.size() == 1 && ShownEscaped(unit[0])) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(unit[0]));
      out += buffer, i += length;
    } else {
      out += text.substr(i, length), i += length;
    }
  }
  return out + "\"";
}

// Every byte and pair of bytes inside plain text, every three-byte text with
// a three-byte lead and four-byte texts with every lead and second byte are
// repaired exactly as the independent decoder says.
TEST(JsonWriter, EscapeStringRepairsByteByByte) {
  // A failed ASSERT returns from this lambda only, so the loops go on and report further failing
  // texts.
  auto check = [](const std::string& text) {
    ASSERT_EQ(Escaped(text), ReferenceEscaped(text)) << testing::PrintToString(text);
  };
  // Single bytes at every offset of a plain text, and pairs across a word
  // boundary, so that the eight-byte scan sees each of them.
  const std::string plain = "abcdefghijklmnopq";
  for (int a = 0; a < 256; ++a) {
    // The offset runs up to and including the size, so the byte is also tried after the last
    // letter.
    for (size_t offset = 0; offset <= plain.size(); ++offset) {
      std::string text = plain;
      text.insert(offset, 1, static_cast<char>(a));
      check(text);
    }
    // Seven digits come first, which puts the pair at indices 7 and 8: the last byte of the first
    // eight-byte word and the first of the second.
    for (int b = 0; b < 256; ++b)
      check("0123456" + std::string{static_cast<char>(a), static_cast<char>(b)} + "89abcdef");
  }
  for (int a = 0xE0; a < 0xF0; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 256; ++c) check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
    }
  }
  // Values at the edges of the continuation range 0x80 to 0xBF, with some inside and outside it.
  // Nine per position give 16 * 256 * 81 = 331776 texts, where trying every byte would take 2^28.
  const int tails[] = {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int a = 0xF0; a < 0x100; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c : tails) {
        for (int d : tails) {
          check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
        }
      }
    }
  }
}

TEST(MaskValue, EveryKind) {
  struct Case {
    MaskKind kind;
    std::string text;
    std::string expected;
  };
  // An address with colons is cut by groups even if it also holds dots; otherwise the part after
  // the last dot goes, and a name without dots keeps its first letter. Secrets give a fixed eight
  // asterisks, which hides their length. Card numbers keep their length: 11 characters show six
  // and four around one asterisk, while 10 or fewer show nothing. An unknown kind leaves the text
  // as it is.
  const Case cases[] = {
      {MaskKind::Client, "2001:db8:1234:5678::1", "2001:db8:1234::x"},
      {MaskKind::Client, "2001:db8::1", "2001:db8::x"},
      {MaskKind::Client, "::1", "::x"},
      {MaskKind::Client, "fe80::1", "fe80::x"},
      {MaskKind::Client, "::ffff:10.1.2.3", "::ffff::x"},
      {MaskKind::Client, "a:b", "a::x"},
      {MaskKind::Client, "10.1.2.3", "10.1.2.x"},
      {MaskKind::Client, "host.example", "host.x"},
      {MaskKind::Client, "trailing.", "trailing.x"},
      {MaskKind::Client, "localhost", "l***"},
      {MaskKind::Client, "", ""},
      {MaskKind::User, "", "user-4f6a28"},
      {MaskKind::User, "alice", "user-0502a0"},
      {MaskKind::User, "Alice", "user-7a3d00"},
      {MaskKind::User, "DOMAIN\\alice", "user-509b10"},
      {MaskKind::Secret, "", "********"},
      {MaskKind::Secret, "a much longer secret value", "********"},
      {MaskKind::CardNumber, "4111111111111111", "411111******1111"},
      {MaskKind::CardNumber, "12345678901", "123456*8901"},
      {MaskKind::CardNumber, "1234567890", "**********"},
      {MaskKind::CardNumber, "12", "**"},
      {MaskKind::CardNumber, "", ""},
      {MaskKind::None, "10.1.2.3", "10.1.2.3"},
      {static_cast<MaskKind>(9), "alice", "alice"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskValue(c.kind, c.text), c.expected) << static_cast<int>(c.kind) << " " << c.text;
  }
}

TEST(MaskValue, PseudonymFollowsTheInstallationBasis) {
  // The pseudonyms spelled out in the other cases hold only under the default basis, so it must be
  // in force whenever they run.
  EXPECT_EQ(UserPseudonymBasis(), kDefaultUserPseudonymBasis);
  SetUserPseudonymBasis(0xcbf29ce484222325ULL);
  const std::string alice = MaskValue(MaskKind::User, "alice");
  const std::string empty = MaskValue(MaskKind::User, "");
  // Restored before the results are compared, so the changed basis lasts only for the two calls
  // above.
  SetUserPseudonymBasis(kDefaultUserPseudonymBasis);
  EXPECT_EQ(alice, "user-a03907");
  // An empty name has no bytes to mix in, so its digits are the last six hex digits of the basis
  // set above, 222325.
  EXPECT_EQ(empty, "user-222325");
  EXPECT_EQ(MaskValue(MaskKind::User, "alice"), "user-0502a0");
}

}  // namespace
}  // namespace tarv
