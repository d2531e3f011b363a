/*
 * Checks how advice texts get from a page into a report: the table is cut out of a script, its
 * templates are filled with values, and the results are attached to advice items. Table sends a
 * page through LoadEnglishTexts, while the later tests build the same kind of object with Parse,
 * so they do not depend on the page reading. Rendered advice is compared as JSON text, which makes
 * the order of the members part of the check.
 */
#include "report/texts/english_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv {
namespace {

JsonValue Parse(std::string_view text) {
  JsonValue value;
  std::string error;
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void; a bad literal is
  // reported and the test goes on.
  EXPECT_TRUE(ParseJson(text, value, error, false)) << error << " in " << text;
  return value;
}

JsonValue Table(std::string_view page) {
  JsonValue table;
  LoadEnglishTexts(table, page);
  return table;
}

TEST(EnglishTexts, CutsTheTableOutOfThePage) {
  // The English table holds a line comment, a block comment and a comma before the closing brace,
  // which strict JSON refuses. "a" also stands in T.de and twice in T.en; the first English one
  // counts.
  const JsonValue table = Table(
      "<script>var T = {};\nT.de = {\n\"a\": \"de\"\n};\nT.en = {\n// advice\n\"a\": \"first\", /* block */\n"
      "\"a\": \"second\",\n\"n\": 5,\n\"b\": \"{x} and {x}\",\n};\nT.fr = {\n\"c\": \"fr\"\n};\n</script>");
  ASSERT_TRUE(table.IsObject());
  EXPECT_EQ(FillTemplate(table, "a", nullptr), "first");
  // A number is not a text, so it reads like a missing member.
  EXPECT_EQ(FillTemplate(table, "n", nullptr), "");
  EXPECT_EQ(FillTemplate(table, "c", nullptr), "");
  EXPECT_EQ(FillTemplate(table, "b", nullptr), "{x} and {x}");
}

TEST(EnglishTexts, APageWithoutACompleteTableGivesNoTexts) {
  // The fourth page lacks the semicolon after the closing brace and the fifth has its table on one
  // line; neither counts as a complete table.
  for (const char* page : {"", "T.en = {", "<p>no table</p>", "T.en = {\n\"a\": \"x\"\n}", "T.en = {\"a\": \"x\"};"}) {
    const JsonValue table = Table(page);
    EXPECT_EQ(table.kind, JsonKind::Null) << page;
    EXPECT_EQ(FillTemplate(table, "a", nullptr), "") << page;
  }
  // A fault in the middle keeps the members read before it.
  const JsonValue broken = Table("T.en = {\n\"a\": \"kept\",\n\"b\" \"lost\"\n};");
  EXPECT_EQ(FillTemplate(broken, "a", nullptr), "kept");
  EXPECT_EQ(FillTemplate(broken, "b", nullptr), "");
}

TEST(EnglishTexts, FormatsValuesByTheirKey) {
  // The key picks the unit, in upper or lower case. With "share" in it a number is taken times 100
  // with two decimals: 0.00049 is 0.049 %, shown as 0.05%. An ending "ms" after other letters adds
  // the unit, which takes in "items" but not "ms" alone. A string keeps its text under either kind
  // of key.
  const struct {
    const char* key;
    const char* json;
    const char* shown;
  } cases[] = {
      {"share", "0.1234", "12.34%"},        {"errorShare5xx", "0.00049", "0.05%"}, {"SHARE", "1", "100.00%"},
      {"share", "\"n/a\"", "n/a"},          {"p95Ms", "812", "812 ms"},             {"avgMs", "12.5", "12.5 ms"},
      {"items", "3", "3 ms"},               {"totalMS", "4", "4 ms"},               {"ms", "3", "3"},
      {"requests", "1200", "1200"},         {"ratio", "0.25", "0.25"},              {"flag", "true", "true"},
      {"none", "null", "null"},             {"list", "[\"a\", \"b\"]", "[\"a\",\"b\"]"},
      {"object", "{\"a\": 1}", "{\"a\":1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatValue(c.key, Parse(c.json)), c.shown) << c.key << " " << c.json;
}

TEST(EnglishTexts, FillsPlaceholdersInMemberOrder) {
  const JsonValue table = Parse(
      R"({"t": "{share} of requests got a server error", "b": "{errors5xx} of {requests} requests, {url}",
          "p": "up to {p95Ms}", "twice": "{share} and {share}", "chain": "{a}"})");
  const JsonValue values = Parse(R"({"errors5xx": 64, "requests": 800, "share": 0.08})");
  EXPECT_EQ(FillTemplate(table, "t", &values), "8.00% of requests got a server error");
  // No value is named url, so its placeholder stays in the text.
  EXPECT_EQ(FillTemplate(table, "b", &values), "64 of 800 requests, {url}");
  EXPECT_EQ(FillTemplate(table, "twice", &values), "8.00% and 8.00%");
  EXPECT_EQ(FillTemplate(table, "t", nullptr), "{share} of requests got a server error");
  EXPECT_EQ(FillTemplate(table, "missing", &values), "");
  const JsonValue capped = Parse(R"({"p95Ms": 114688, "p95MsCapped": 1})");
  const JsonValue cappedFalse = Parse(R"({"p95Ms": 114688, "p95MsCapped": false})");
  const JsonValue plain = Parse(R"({"p95Ms": 114688})");
  // The member p95MsCapped works by being there: false puts "> " before the number just as 1 does.
  EXPECT_EQ(FillTemplate(table, "p", &capped), "up to > 114688 ms");
  EXPECT_EQ(FillTemplate(table, "p", &cappedFalse), "up to > 114688 ms");
  EXPECT_EQ(FillTemplate(table, "p", &plain), "up to 114688 ms");
  // Text put in for one member can still be filled by a later member.
  const JsonValue chained = Parse(R"({"a": "{b}", "b": "x"})");
  EXPECT_EQ(FillTemplate(table, "chain", &chained), "x");
  // A replacement holding its own placeholder is not filled again.
  const JsonValue self = Parse(R"({"share": "{share}"})");
  EXPECT_EQ(FillTemplate(table, "twice", &self), "{share} and {share}");
}

TEST(EnglishTexts, RendersAdviceItems) {
  const JsonValue table = Parse(
      R"({"adv.x.title": "{n} things", "adv.x.do": "Fix {n}.", "adv.y.title": "Y", "adv.y.body": "B", "adv.y.do": "D"})");
  const JsonValue item = Parse(R"({"code": "x", "severity": "info", "values": {"n": 3}, "pci": {"v4": "1"}})");
  // Code x leads to adv.x.title and adv.x.do; the table has no adv.x.body, so no body is added.
  EXPECT_EQ(JsonToText(RenderAdvice(table, item)),
            R"({"code":"x","severity":"info","values":{"n":3},"pci":{"v4":"1"},"title":"3 things","do":"Fix 3."})");
  const JsonValue unknown = Parse(R"({"code": "z", "values": {}})");
  EXPECT_EQ(JsonToText(RenderAdvice(table, unknown)), JsonToText(unknown));
  const JsonValue replaced = Parse(R"({"title": "old", "code": "y"})");
  // An existing title is replaced where it stands, while body and do are added at the end.
  EXPECT_EQ(JsonToText(RenderAdvice(table, replaced)), R"({"title":"Y","code":"y","body":"B","do":"D"})");
  EXPECT_EQ(JsonToText(RenderAdvice(table, Parse("[1]"))), "[1]");
  EXPECT_EQ(JsonToText(RenderAdvice(JsonValue(), item)), JsonToText(item));

  const JsonValue report = Parse(R"({"advice": [{"code": "y"}, 5], "other": [{"code": "y"}]})");
  // The number 5 passes through as it is, and the same code under "other" gets no texts.
  EXPECT_EQ(JsonToText(RenderAllAdvice(table, report)),
            R"({"advice":[{"code":"y","title":"Y","body":"B","do":"D"},5],"other":[{"code":"y"}]})");
}

}  // namespace
}  // namespace tarv
