/*
 * Reads a report document with only chosen chapters kept and compares the result with expected
 * text or with a whole parse of the same input. Both sides go through JsonToText, so spacing in
 * the input does not matter. The first test covers well-formed reports, the second covers other
 * JSON and damaged text, where the result or the error must equal that of ParseJson.
 */
#include "report/report_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv {
namespace {

// Folds both outcomes into one string: a failed parse comes back as "error: " plus its message, so
// a single comparison covers value and error alike.
std::string Parsed(std::string_view text, ReportParts parts) {
  JsonValue value;
  std::string error;
  if (!ParseReportParts(text, parts, value, error)) return "error: " + error;
  return JsonToText(value);
}

TEST(ParseReportParts, KeepsTheChaptersAskedForAndEveryOtherMemberWhole) {
  // Strings that hold brackets, quotes and commas; members before and after.
  const std::string document = R"( { "summary": {"a": "x]}\",{"}, "n": -1.5e3, "t": true,
    "chapters": [ {"id": "inventory", "analyses": {"s": "[{\\\"}}"}},
                  {"id":"traffic","days":[[1,2],[3]]} ,{"id": "errors", "x": null},
                  {"id": "nosuch"} ],
    "advice": [{"code": "c"}], "skipped": [] } )";
  // The chapters expected for each choice, in document order. With no chapter chosen the member
  // stays as an empty array, and "nosuch" is in none of the results.
  struct {
    ReportParts parts;
    std::string chapters;
  } cases[] = {
      {ChapterParts({}), "[]"},
      {ChapterParts({"traffic"}), R"([{"id":"traffic","days":[[1,2],[3]]}])"},
      {ChapterParts({"inventory", "errors"}),
       R"([{"id":"inventory","analyses":{"s":"[{\\\"}}"}},{"id":"errors","x":null}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parsed(document, c.parts), R"({"summary":{"a":"x]}\",{"},"n":-1.5e3,"t":true,"chapters":)" +
                                             c.chapters + R"(,"advice":[{"code":"c"}],"skipped":[]})")
        << c.chapters;
  }
  JsonValue whole;
  std::string error;
  ASSERT_TRUE(ParseJson(document, whole, error, false));
  // Default parts drop nothing, so even the chapter with the id "nosuch" must survive here.
  EXPECT_EQ(Parsed(document, ReportParts()), JsonToText(whole));
}

// A chapter left out is passed over by its brackets alone; any other damage
// is found as in a whole parse.
TEST(ParseReportParts, ATextThatIsNoSuchDocumentIsParsedWhole) {
  for (const char* text : {R"({"a": 1})", R"({"chapters": {"id": "x"}})", "[1, 2]", "7"}) {
    JsonValue whole;
    std::string error;
    ASSERT_TRUE(ParseJson(text, whole, error, false)) << text;
    EXPECT_EQ(Parsed(text, ChapterParts({"inventory"})), JsonToText(whole)) << text;
  }
  // In turn: a missing comma between chapters, a member without a value, an unclosed array, an
  // unclosed string and an empty text.
  for (const char* text :
       {R"({"chapters": [{"id": "inventory"} {"id": "x"}]})", R"({"chapters": [{"id": "inventory"}], "a": })",
        R"({"chapters": [)", R"({"s": "open)", ""}) {
    JsonValue whole;
    std::string error;
    ASSERT_FALSE(ParseJson(text, whole, error, false)) << text;
    EXPECT_EQ(Parsed(text, ChapterParts({"inventory"})), "error: " + error) << text;
  }
}

}  // namespace
}  // namespace tarv
