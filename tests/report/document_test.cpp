/*
 * Checks the JSON text that WriteReportDocument produces, the severity results returned beside it,
 * and the advice list on its own. A Build holds the analysis, scan statistics, source set and
 * options of one report; a test changes these, calls Write, and then compares the whole text, one
 * line of it or the parsed tree. The line comparisons rely on the writer's indentation and on
 * compact objects staying on one line, so a change of layout shows up in many tests at once.
 */
#include "report/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/clock.h"
#include "tests/report/context_fixture.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::Records;

// The extremes of int64_t stand for no bound, because 0 is itself a usable bound: the start of
// 1970.
constexpr int64_t kNoFrom = std::numeric_limits<int64_t>::min();
constexpr int64_t kNoTo = std::numeric_limits<int64_t>::max();

// What one report is built from, with nothing set.
struct Build {
  Analysis empty;
  ScanStats scan;
  SourceSet set;
  ReportInput input;
  ReportOptions options;
  std::vector<Advice> advice;  // handed to the context before the build

  // Without an analysis the report is built from the empty member. A given analysis is only
  // pointed to, so it must outlive the Build.
  explicit Build(const Analysis* analysis = nullptr) {
    input.analysis = analysis != nullptr ? analysis : &empty;
    // This points into the Build itself, so a copy of a Build would still refer to the scan of the
    // original.
    input.scan = &scan;
  }

  // Each call makes a new context, so nothing carries over from an earlier call. The context is
  // gone afterwards; a test that needs its fields has to create one itself.
  ReportOutput Write() {
    ReportContext ctx(input, options);
    ctx.advice = advice;
    ReportOutput out;
    WriteReportDocument(ctx, out);
    return out;
  }
};

// A parse error fails the test but does not stop it, so the caller goes on with whatever was
// parsed.
JsonValue Parse(const std::string& text) {
  JsonValue doc;
  std::string error;
  EXPECT_TRUE(ParseJson(text, doc, error, false)) << error;
  return doc;
}

// The whole line of the document that starts with the given text.
std::string LineStartingWith(const std::string& doc, std::string_view start) {
  // The newline in front ties the match to the start of a line, so the very first line of the
  // document cannot be found. Of several matching lines the first is returned, and an empty string
  // if there is none.
  size_t at = doc.find(std::string("\n") + std::string(start));
  if (at == std::string::npos) return {};
  ++at;
  // If no newline follows, the length becomes huge and substr cuts it at the end of the text.
  return doc.substr(at, doc.find('\n', at) - at);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last newline is dropped: "a\nb" gives only "a". A document that ends in a
  // newline loses nothing.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Fills an advice directly instead of going through AddAdvice. The chapter and analysis are fixed,
// and the expected lines of the masking test repeat them.
Advice MakeAdvice(uint32_t severity, const char* code, bool counts, std::vector<AdviceValue> values = {}) {
  Advice advice;
  advice.severity = severity;
  advice.code = code;
  advice.chapter = "errors";
  advice.analysis = "statusCodes";
  advice.values = std::move(values);
  advice.countsAsSomethingWrong = counts;
  return advice;
}

SourceFile File(const char* path, bool read) {
  SourceFile file;
  file.path = path;
  file.readOk = read ? 1 : 0;
  return file;
}

// All summaries share one path, so only the machine name and the read flag tell them apart.
SourceFile Summary(const char* machine, bool read) {
  SourceFile file = File("/in/s.tarv", read);
  file.isSummary = 1;
  file.machine = machine;
  return file;
}

FieldsSection Section(const char* formatName) {
  LineFormat format = test::FormatOf({"date", "time", "sc-status"});
  format.name = formatName;
  FieldsSection section;
  section.format = std::move(format);
  return section;
}

TEST(ReportDocument, SmallDocumentIsWrittenExactly) {
  // The fixed clock makes the text reproducible, which an exact comparison with a stored file
  // needs.
  platform::SetClockForTesting(1769947200000);  // 2026-02-01T12:00:00Z
  Records r;
  r.Add({.timeTaken = 120, .bytesSent = 900, .bytesReceived = 300, .stem = "/", .host = "example.org"});
  r.Add({.timeTaken = 80, .bytesSent = 500, .bytesReceived = 200, .stem = "/a", .host = "example.org"});
  // The Build keeps the address of the analysis that Finished returns by reference, so the records
  // have to live as long as the Build.
  Build b(&r.Finished());
  b.scan.bytes = 2048;
  b.scan.bytesRead = 4096;
  b.scan.unpackedBytes = 8192;
  b.scan.seconds = 1.25;
  b.scan.threads = 2;
  b.scan.simdLevel = 1;
  b.scan.reruns = 3;
  FieldsSection section;
  section.format = test::FormatOf(
      {"date", "time", "cs-uri-stem", "cs-host", "sc-status", "sc-bytes", "cs-bytes", "time-taken"});
  b.scan.sections = {section};
  b.set.multi = true;
  b.set.name = "/srv/logs/W3SVC1";
  b.set.roots = {"/srv/logs/W3SVC1", "/srv/archive/old.zip"};
  // Only two of the three files were read, so the count of files read differs from the size of the
  // list.
  b.set.files = {File("/srv/logs/W3SVC1/u_ex260131.log", true), File("/srv/logs/W3SVC1/x.log", false),
                 File("/srv/archive/old.zip/u_ex260130.log", true)};
  b.input.sources = &b.set;
  b.input.sourceLabel = "/srv/logs/W3SVC1; /srv/archive/old.zip";
  b.input.firstSourceName = "u_ex260131.log";
  b.options.top = 10;
  b.options.apdexThresholdMs = 400;
  b.options.endpointLimit = 50;
  // The bounds are in seconds, unlike the clock's milliseconds, and span 2026-01-31 from 00:00:00
  // to 23:59:59 UTC.
  b.options.from = 1769817600;
  b.options.to = 1769903999;

  const ReportOutput out = b.Write();
  // The whole text is compared, so a change in member order, spacing or number format needs the
  // stored file to change with it.
  EXPECT_EQ(out.json, test::ReadFile(test::TestData("report/small_report.json")));
  // -1 means there is no advice at all, which keeps it apart from 0, the severity of an info item.
  EXPECT_EQ(out.worstSeverity, -1);
  EXPECT_FALSE(out.somethingWrong);

  const std::vector<std::string> lines = Lines(out.json);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{");
  EXPECT_EQ(lines[1], "  \"schemaVersion\": 1,");
  EXPECT_EQ(lines[2], "  \"tool\": {\"name\":\"Tarv\",\"version\":\"1.7.3\"},");
  EXPECT_EQ(LineStartingWith(out.json, "      \"id\": "), "      \"id\": \"inventory\",");
  EXPECT_TRUE(out.json.ends_with("\n}\n"));
}

// The worst severity is the highest in the list, whatever the order. Something is wrong only if an
// advice that counts as such is at least a warning: a counting info item leaves it false, even
// beside a warning that does not count.
TEST(ReportDocument, SeverityAndSomethingWrongFollowTheAdvice) {
  struct Case {
    std::vector<Advice> advice;
    int32_t worst;
    bool wrong;
    const char* summary;
  };
  const Case cases[] = {
      {{},
       -1,
       false,
       R"({"severity":"none","somethingWrong":false,"requests":0,"critical":0,"warning":0,"info":0})"},
      {{MakeAdvice(0, "a.info", true)},
       0,
       false,
       R"({"severity":"info","somethingWrong":false,"requests":0,"critical":0,"warning":0,"info":1})"},
      {{MakeAdvice(1, "a.warn", false), MakeAdvice(0, "b.info", true)},
       1,
       false,
       R"({"severity":"warning","somethingWrong":false,"requests":0,"critical":0,"warning":1,"info":1})"},
      {{MakeAdvice(2, "a.crit", false), MakeAdvice(1, "b.warn", true), MakeAdvice(1, "c.warn", false)},
       2,
       true,
       R"({"severity":"critical","somethingWrong":true,"requests":0,"critical":1,"warning":2,"info":0})"},
  };
  for (const Case& c : cases) {
    Build b;
    b.advice = c.advice;
    const ReportOutput out = b.Write();
    EXPECT_EQ(out.worstSeverity, c.worst);
    EXPECT_EQ(out.somethingWrong, c.wrong);
    EXPECT_EQ(LineStartingWith(out.json, "  \"summary\": "),
              std::string("  \"summary\": ") + c.summary + ",");
  }
}

TEST(ReportDocument, WithoutValidLinesOnlyInventoryAndHttpSysErrorsAreWritten) {
  for (const bool httpErrLines : {false, true}) {
    Analysis a;
    // All five lines are bad, which leaves no valid ones; the HTTP.sys error lines are counted
    // apart from them.
    a.lines = 5;
    a.badLines = 5;
    a.httpErr.lines = httpErrLines ? 1 : 0;
    Build b(&a);
    const JsonValue doc = Parse(b.Write().json);
    const std::vector<JsonValue>& chapters = doc.Find("chapters")->items;
    ASSERT_EQ(chapters.size(), 11u);
    // The inventory has no period without valid lines.
    std::vector<std::string> expectedSkipped = {"inventory.period"};
    for (size_t number = 0; number < chapters.size(); ++number) {
      const JsonValue& chapter = chapters[number];
      const std::string id = JsonValue::StringOr(chapter.Find("id"));
      // Chapters are numbered from 0 in document order, so the number must equal the position in
      // the list.
      EXPECT_EQ(chapter.Find("number")->text, std::to_string(number));
      const bool written = number == 0 || (id == "errors" && httpErrLines);
      // A written chapter has an analyses member; a skipped one has a status and a reason in its
      // place.
      EXPECT_EQ(chapter.Find("analyses") != nullptr, written) << id;
      if (written) continue;
      EXPECT_EQ(JsonValue::StringOr(chapter.Find("status")), "skipped");
      EXPECT_EQ(JsonValue::StringOr(chapter.Find("reason")), "noValidLines");
      expectedSkipped.push_back(id);
    }
    std::vector<std::string> skipped;
    for (const JsonValue& entry : doc.Find("skipped")->items) {
      const std::string name = JsonValue::StringOr(entry.Find("analysis"));
      // The analyses of an errors chapter written from HTTP.sys lines skip for their own reasons.
      if (httpErrLines && name.starts_with("errors.")) continue;
      EXPECT_EQ(JsonValue::StringOr(entry.Find("reason")), "noValidLines");
      skipped.push_back(name);
    }
    EXPECT_EQ(skipped, expectedSkipped);
    // The inventory period plus ten skipped chapters makes 11. HTTP.sys lines bring the errors
    // chapter back, which leaves 10.
    EXPECT_EQ(expectedSkipped.size(), httpErrLines ? 10u : 11u);
  }
}

// The window member appears if at least one bound is set, and it names only the bounds that are.
// The rest of the expected line pins the default options.
TEST(ReportDocument, WindowOnlyWithABound) {
  struct Case {
    int64_t from, to;
    const char* window;
  };
  const Case cases[] = {
      {kNoFrom, kNoTo, ""},
      {kNoFrom, 1769903999, R"(,"window":{"to":"2026-01-31T23:59:59Z"})"},
      {0, kNoTo, R"(,"window":{"from":"1970-01-01T00:00:00Z"})"},
  };
  for (const Case& c : cases) {
    Build b;
    b.options.from = c.from;
    b.options.to = c.to;
    EXPECT_EQ(
        LineStartingWith(b.Write().json, "  \"options\": "),
        std::string(R"(  "options": {"top":25,"apdexThresholdMs":500,"endpointLimit":1000,"masked":false)") +
            c.window + "},");
  }
}

// The unpacked size appears for 30 against 10 bytes, but not if it is 0 or equal to the bytes.
// Without a set, or with one that is not multi, the name is the first source's and the file count
// is 1. Otherwise the count covers the files read, and the name joins the last path parts of the
// roots: "/logs/" ends in an empty part and adds nothing. With no roots, the last part of the
// set's own name is used.
TEST(ReportDocument, SourcesNameTheSetAndCountTheFilesRead) {
  struct Case {
    const char* what;
    bool withSet, multi;
    std::vector<std::string> roots;
    uint64_t bytes, unpacked;
    const char* expected;
  };
  const Case cases[] = {
      {"no set",
       false,
       false,
       {},
       10,
       0,
       R"({"path":"p","name":"a.log","bytes":10,"format":"unknown","folder":false,"files":1})"},
      {"one file",
       true,
       false,
       {"/logs/a.log"},
       10,
       10,
       R"({"path":"p","name":"a.log","bytes":10,"format":"unknown","folder":false,"files":1})"},
      {"folder of three, two read",
       true,
       true,
       {"/logs/W3SVC1"},
       10,
       30,
       R"({"path":"p","name":"W3SVC1","bytes":10,"unpackedBytes":30,"format":"unknown","folder":true,"files":2})"},
      {"several roots",
       true,
       true,
       {"/logs/", "C:\\logs\\W3SVC2", "b.zip"},
       0,
       0,
       R"({"path":"p","name":"W3SVC2 + b.zip","bytes":0,"format":"unknown","folder":true,"files":2})"},
      {"no roots",
       true,
       true,
       {},
       0,
       0,
       R"({"path":"p","name":"set","bytes":0,"format":"unknown","folder":true,"files":2})"},
  };
  for (const Case& c : cases) {
    Build b;
    b.scan.bytes = c.bytes;
    b.scan.unpackedBytes = c.unpacked;
    b.set.name = "/in/set";
    b.set.multi = c.multi;
    b.set.roots = c.roots;
    b.set.files = {File("/logs/W3SVC1/a.log", true), File("/logs/W3SVC1/b.log", false),
                   File("/logs/W3SVC1/c.log", true)};
    if (c.withSet) b.input.sources = &b.set;
    b.input.sourceLabel = "p";
    b.input.firstSourceName = "a.log";
    const std::string doc = b.Write().json;
    // The report has a single source entry, so no comma follows the object.
    EXPECT_EQ(LineStartingWith(doc, "    {\"path\""), std::string("    ") + c.expected) << c.what;
  }
}

// Sections that agree on a format name give that name, differing ones give "mixed", and no
// sections give "unknown".
TEST(ReportDocument, FormatIsSharedMixedOrUnknown) {
  struct Case {
    std::vector<const char*> formats;
    const char* expected;
  };
  const Case cases[] = {{{}, "unknown"}, {{"w3c", "w3c"}, "w3c"}, {{"w3c", "common"}, "mixed"}};
  for (const Case& c : cases) {
    Build b;
    for (const char* name : c.formats) b.scan.sections.push_back(Section(name));
    const JsonValue doc = Parse(b.Write().json);
    EXPECT_EQ(JsonValue::StringOr(doc.Find("sources")->items.at(0).Find("format")), c.expected);
  }
}

TEST(ReportDocument, LinesOnAgentOnlyWithSummariesRead) {
  Build logs;
  // The summary here was not read, so it does not count, and the member must be missing rather
  // than empty.
  logs.set.files = {File("/in/a.log", true), Summary("m1", false)};
  logs.input.sources = &logs.set;
  EXPECT_EQ(logs.Write().json.find("linesOnAgent"), std::string::npos);

  Build summaries;
  summaries.set.files = {File("/in/a.log", true), Summary("", true), Summary("m1", true), Summary("", true),
                         Summary("m2", false)};
  summaries.input.sources = &summaries.set;
  const std::string doc = summaries.Write().json;
  // Once a summary was read the member is written, even with nothing to list.
  EXPECT_EQ(LineStartingWith(doc, "  \"linesOnAgent\""), "  \"linesOnAgent\": [],");

  // Write hides its context, so the same input is written again through one the test can look
  // into. Its fields are checked after the call.
  ReportContext ctx(summaries.input, summaries.options);
  ReportOutput out;
  WriteReportDocument(ctx, out);
  EXPECT_TRUE(ctx.linesOnAgent);
  EXPECT_EQ(ctx.summaryMachineCount, 2u);  // "" and "m1"; m2 was not read
}

// Masking replaces the last part of the address with x and leaves the number alone. The option
// itself is also stated in the document.
TEST(ReportDocument, MaskingOptionMasksAdviceValues) {
  for (const bool masked : {false, true}) {
    Build b;
    b.options.masked = masked;
    b.advice = {MakeAdvice(0, "security.scanners", false,
                           {{"topClient", std::string("10.1.2.3")}, {"requests", uint64_t{12}}})};
    const std::string doc = b.Write().json;
    EXPECT_EQ(LineStartingWith(doc, "    {\"code\""),
              std::string(R"(    {"code":"security.scanners","severity":"info","chapter":"errors",)") +
                  R"("analysis":"statusCodes","values":{"topClient":")" + (masked ? "10.1.2.x" : "10.1.2.3") +
                  R"(","requests":12}})");
    EXPECT_NE(doc.find(masked ? R"("masked":true)" : R"("masked":false)"), std::string::npos);
  }
}

// The advice member alone, inside an object.
std::string AdviceText(ReportContext& ctx) {
  // The advice list is written as a named member, which is valid JSON only inside an object.
  ctx.writer.BeginObject(false);
  WriteAdvice(ctx);
  ctx.writer.EndObject();
  return ctx.writer.TakeText();
}

// Items keep the order in which they were added, with no sorting by severity. The pci member
// appears only for the item that was given requirement numbers, with the first as v4 and the
// second as v321.
TEST(AdviceList, OneCompactLinePerItemInListOrder) {
  Analysis a;
  ReportInput input;
  input.analysis = &a;
  ReportOptions options;
  ReportContext ctx(input, options);
  AddAdvice(ctx, 2, "pci.cardNumbers", "security", "cardNumbers",
            {{"lines", uint64_t{3}}, {"urls", uint64_t{1}}}, false, "3.5.1", "3.4");
  // The key "gaps" is given twice on purpose of the check: values are written as a list in order,
  // without merging duplicates.
  AddAdvice(
      ctx, 1, "logging.gaps", "logging", "periodAndGaps",
      {{"gaps", uint64_t{2}}, {"longestFrom", std::string("2026-01-31T10:00:00Z")}, {"gaps", uint64_t{2}}},
      true);
  // Severity 7 is outside the known range and is written as "none". The quote and the angle
  // brackets in the URL must come out escaped.
  AddAdvice(ctx, 7, "odd.severity", "traffic", "ports", {{"share", 0.4}, {"url", std::string("/a\"<b>")}},
            false);
  // An advice without values still gets an empty values object, so a reader can rely on the
  // member.
  AddAdvice(ctx, 0, "traffic.plainHttp", "traffic", "ports", {}, false);
  EXPECT_EQ(
      AdviceText(ctx),
      "{\n"
      "  \"advice\": [\n"
      R"(    {"code":"pci.cardNumbers","severity":"critical","chapter":"security","analysis":"cardNumbers",)"
      R"("values":{"lines":3,"urls":1},"pci":{"v4":"3.5.1","v321":"3.4"}},)"
      "\n"
      R"(    {"code":"logging.gaps","severity":"warning","chapter":"logging","analysis":"periodAndGaps",)"
      R"("values":{"gaps":2,"longestFrom":"2026-01-31T10:00:00Z","gaps":2}},)"
      "\n"
      R"(    {"code":"odd.severity","severity":"none","chapter":"traffic","analysis":"ports",)"
      R"("values":{"share":0.4,"url":"/a\"\u003cb\u003e"}},)"
      "\n"
      R"(    {"code":"traffic.plainHttp","severity":"info","chapter":"traffic","analysis":"ports","values":{}})"
      "\n"
      "  ]\n"
      "}");
}

// Values are rounded to six decimals and trailing zeros are dropped. A tiny negative value becomes
// "0" without its sign. Infinity and NaN become null, because JSON has no number for them.
TEST(AdviceList, DoublesHaveAtMostSixDecimals) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.1234567, "0.123457"}, {12.5, "12.5"}, {3.0, "3"},
      {-0.0000001, "0"},       {0.25, "0.25"}, {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"}};
  for (const Case& c : cases) {
    Analysis a;
    ReportInput input;
    input.analysis = &a;
    ReportOptions options;
    ReportContext ctx(input, options);
    AddAdvice(ctx, 0, "a.b", "traffic", "ports", {{"share", c.value}}, false);
    // The closing braces in the searched text pin the end of the number; without them "3" would
    // also match "3.000000".
    EXPECT_NE(AdviceText(ctx).find(std::string(R"("values":{"share":)") + c.text + "}}"), std::string::npos)
        << c.text;
  }
}

}  // namespace
}  // namespace tarv
