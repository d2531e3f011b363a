/*
 * Checks how JSON report data becomes CSV text, from single cells up to whole tables. Literal JSON
 * goes through Parse, and the resulting values are flattened, listed or written, then compared
 * with exact expected output, including quoting and line ends. The table listing and table writing
 * tests share one report, so a change to that report can alter the expected results of both. Cell
 * and flattening checks use inputs of their own.
 */
#include "report/texts/csv_table.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv {
namespace {

JsonValue Parse(std::string_view text) {
  JsonValue value;
  std::string error;
  // This expectation is non-fatal, as gtest's ASSERT macros need a function returning void. After
  // a parse failure the caller still gets a value, and the message shows the offending text.
  EXPECT_TRUE(ParseJson(text, value, error, false)) << error << " in " << text;
  return value;
}

TEST(CsvTable, CellsAreQuotedAndGuarded) {
  // A formula-like first character gets an apostrophe inside the quotes, while a lone "-" and the
  // later "=" in "x=1" stay as they are. The split literal after \x9b is needed because a hex
  // escape would otherwise swallow the digits 31.
  const struct {
    std::string text;
    const char* cell;
  } cases[] = {
      {"plain", "\"plain\""},   {"", "\"\""},           {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"=SUM(A1)", "\"'=SUM(A1)\""}, {"+1", "\"'+1\""}, {"@x", "\"'@x\""},
      {"-5", "\"'-5\""},        {"-", "\"-\""},          {"\tx", "\"'\tx\""},
      {"\rx", "\"'\rx\""},      {"a\nb", "\"a\nb\""},   {"x=1", "\"x=1\""},
      // Control characters other than line ends and tabs cannot reach a
      // terminal that shows the CSV.
      {"/a\x1b[2J\x7f", "\"/a\\x1B[2J\\x7F\""}, {"\xc2\x9b" "31m", "\"\\u009B31m\""},
      {"a\tb\r\n", "\"a\tb\r\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvCell(c.text), c.cell) << c.text;
}

TEST(CsvTable, FlattensRows) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Strings arrive already quoted, numbers bare and null as an empty cell. A list of scalars
  // becomes one quoted cell with its nulls dropped, so [1, "two", null, false] gives "1 two
  // false". Lists holding objects or lists add no pair, nor does l.m.n.p.q, one level deeper than
  // the kept l.m.n.o.
  FlattenJson(Parse(R"({"a": 1, "b": "x", "c": null, "d": true, "e": {"f": 2}, "g": [1, "two", null, false],
      "h": [null, 5], "i": [], "j": [{"k": 1}], "k": [[1]], "l": {"m": {"n": {"o": 1, "p": {"q": 2}}}}})"),
              "", pairs, 0);
  // Builds a list of 49 zeros, which is too long to be joined into a cell.
  std::string big = "[";
  for (int i = 0; i < 49; ++i) big += i == 0 ? "0" : ",0";
  // Appends to the same pairs, so the comparison below also proves that this call adds nothing.
  FlattenJson(Parse("{\"big\": " + big + "]}"), "", pairs, 0);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "1"},   {"b", "\"x\""},  {"c", ""},   {"d", "true"}, {"e.f", "2"}, {"g", "\"1 two false\""},
      {"h", "\"5\""}, {"i", "\"\""}, {"l.m.n.o", "1"}};
  EXPECT_EQ(pairs, expected);
}

const char kReport[] = R"({"advice": [{"code": "x", "severity": "info", "values": {"n": 1}},
                                      {"code": "y", "severity": "warning", "values": {"m": 2}, "pci": {"v4": "10.2"}}],
  "skipped": [{"analysis": "performance.histogram", "reason": "missingField"}],
  "chapters": [
    {"id": "errors", "analyses": {
      "statusCodes": {"status": "ok", "items": [{"a": 1}, 7, {"b": 2, "a": 3}], "byHour": [{"h": 1}], "lines": [{"l": 1}], "empty": []},
      "keyNumbers": {"status": "ok", "total": 5, "shares": {"x": 0.5}},
      "none": {"status": "ok", "items": []},
      "names": {"status": "ok", "items": ["/a", "/b\u001b]0;x\u0007", 3, null]},
      "rejections": {"status": "ok", "lines": 4, "reasons": [{"r": "x"}], "days": [{"d": 1}],
                     "wholeFileMembers": ["reasons"]}}},
    {"id": "performance", "analyses": {
      "histogram": {"status": "skipped", "reason": "missingField", "field": "time-taken"},
      "apdex": {"status": "skipped", "reason": "noLines"}}},
    {"id": "nothing"}]})";

TEST(CsvTable, ListsTablesWithTheirRows) {
  const JsonValue report = Parse(kReport);
  std::string listed;
  for (const CsvTableInfo& table : ListTables(report)) listed += table.name + " " + std::to_string(table.rows) + "\n";
  // Row counts are list elements of any type, so the 7 in statusCodes and the null in names count.
  // An analysis without items counts as one row, and an empty items list is still listed with 0.
  // Skipped analyses are left out, as are the lists named lines and empty.
  EXPECT_EQ(listed,
            "advice 2\nskipped 1\nerrors.statusCodes 3\nerrors.statusCodes.byHour 1\nerrors.keyNumbers 1\n"
            "errors.none 0\nerrors.names 4\nerrors.rejections 1\nerrors.rejections.reasons 1\n"
            "errors.rejections.days 1\n");
}

TEST(CsvTable, WritesTablesAndRefusesUnusableNames) {
  const JsonValue report = Parse(kReport);
  const JsonValue texts = Parse(R"({"adv.x.title": "X {n}", "adv.y.title": "Y", "adv.y.do": "Do."})");
  const struct {
    const char* name;
    char separator;
    bool ok;
    // Columns follow first appearance across rows: the second advice entry adds values.m, pci.v4
    // and do after the first entry's columns, and absent values leave empty cells. An empty name
    // selects advice, whose title "X {n}" is filled from values.n to give "X 1".
    const char* out;  // the CSV, or the error
  } cases[] = {
      {"", ',', true,
       "\"code\",\"severity\",\"values.n\",\"title\",\"values.m\",\"pci.v4\",\"do\"\r\n"
       "\"x\",\"info\",1,\"X 1\",,,\r\n\"y\",\"warning\",,\"Y\",2,\"10.2\",\"Do.\"\r\n"},
      {"skipped", ';', true, "\"analysis\";\"reason\"\r\n\"performance.histogram\";\"missingField\"\r\n"},
      {"errors.statusCodes", ',', true, "\"a\",\"b\"\r\n1,\r\n3,2\r\n"},
      {"errors.statusCodes.", '\t', true, "\"a\"\t\"b\"\r\n1\t\r\n3\t2\r\n"},
      {"errors.statusCodes.byHour", ',', true, "\"h\"\r\n1\r\n"},
      {"errors.keyNumbers", ',', true, "\"status\",\"total\",\"shares.x\"\r\n\"ok\",5,0.5\r\n"},
      {"errors.none", ',', true, "\r\n"},
      {"errors.names", ',', true, "\"value\"\r\n\"/a\"\r\n\"/b\\x1B]0;x\\x07\"\r\n3\r\n\r\n"},
      // A list an analysis of the window names as its files' says so in each
      // row; its other lists and its own row do not.
      {"errors.rejections.reasons", ',', true, "\"r\",\"wholeFile\"\r\n\"x\",true\r\n"},
      {"errors.rejections.days", ',', true, "\"d\"\r\n1\r\n"},
      {"errors.rejections", ',', true, "\"status\",\"lines\",\"wholeFileMembers\"\r\n\"ok\",4,\"reasons\"\r\n"},
      {"performance.histogram", ',', false, "performance.histogram was skipped: missingField (time-taken)"},
      {"performance.apdex.x", ',', false, "performance.apdex.x was skipped: noLines"},
      {"errors", ',', false, "unknown table: errors (--tables lists the tables in this report)"},
      {"errors.missing", ',', false, "unknown table: errors.missing (--tables lists the tables in this report)"},
      {"nothing.x", ',', false, "unknown table: nothing.x (--tables lists the tables in this report)"},
      {"errors.keyNumbers.total", ',', false,
       "unknown table: errors.keyNumbers.total (--tables lists the tables in this report)"},
  };
  for (const auto& c : cases) {
    // The preset text shows that success replaces the output rather than appending to it, and that
    // a refusal leaves it untouched.
    std::string output = "before";
    std::string error;
    EXPECT_EQ(WriteCsvTable(report, c.name, texts, output, error, c.separator), c.ok) << c.name;
    EXPECT_EQ(c.ok ? output : error, c.out) << c.name;
    if (!c.ok) {
      EXPECT_EQ(output, "before") << c.name;
    }
  }
  std::string output, error;
  // Even advice is an unknown table when the report has no such member.
  EXPECT_FALSE(WriteCsvTable(Parse("{}"), "advice", texts, output, error, ','));
  EXPECT_EQ(error, "unknown table: advice (--tables lists the tables in this report)");
}

}  // namespace
}  // namespace tarv
