/*
 * Checks how sample log lines get into the report: which of the stored lines are chosen, how their
 * text is found and masked, and what is noted for later. Writing samples also records in the
 * context the schema of each line written and, when lines stay on agents, the current analysis.
 * WriteLineSchemas and WriteLinesOnAgent turn those notes into members of their own, so they have
 * to run after the samples.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "analysis/samples.h"
#include "core/hash.h"
#include "report/sample_lines.h"
#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::Prepared;
using test::Records;
using test::RecordFields;

// Sample lines keep their text, as for a decompressed stream.
struct SampleRecords : Records {
  // Set in the constructor so that it holds before the first Add. Without a kept copy the text
  // would have to be read from a source file, and these records have none.
  SampleRecords() { analysis.keepLineText = 1; }
};

SourceSet OneFile() {
  SourceSet set;
  // The file need not exist, since the text comes from the kept copies; only the last part of the
  // path appears in the output.
  set.files.emplace_back().path = "/logs/W3SVC1/u_ex260131.log";
  return set;
}

// Writes the sample members into a compact object and returns its text.
std::string Samples(ReportContext& ctx, uint64_t kind, const std::vector<uint64_t>& ids) {
  // A fresh writer makes each result independent of earlier calls. The notes in the rest of the
  // context are kept, and some tests rely on that.
  ctx.writer = JsonWriter{};
  ctx.writer.BeginObject(true);
  WriteSampleLines(ctx, kind, ids);
  ctx.writer.EndObject();
  return ctx.writer.TakeText();
}

std::vector<uint64_t> LineNumbers(const std::string& json) {
  std::vector<uint64_t> numbers;
  // The closing quote after "line" keeps the pattern from matching the "lines" and "linesSeen"
  // members.
  std::regex line("\"line\":([0-9]+)");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), line); it != std::sregex_iterator(); ++it) {
    numbers.push_back(std::stoull((*it)[1]));
  }
  return numbers;
}

TEST(WriteSampleLines, FirstAndLastThreeOfTheDistinctLines) {
  SampleRecords r;
  r.Add({.status = 500, .stem = "/a"}, 8);  // lines 1-8: keeps 1, 2, 3 and 6, 7, 8
  r.Add({.status = 500, .stem = "/b"}, 4);  // lines 9-12: keeps all
  SourceSet set = OneFile();
  Prepared p(r.Finished(), nullptr, &set);
  // Samples are found by the hash of the endpoint path. The two endpoints keep ten distinct lines
  // together, of which the first and last three are written, while linesSeen is the full 8 + 4 =
  // 12.
  std::string json = Samples(p.ctx, kSampleEndpoint5xx, {HashBytes("/a"), HashBytes("/b")});
  EXPECT_EQ(LineNumbers(json), (std::vector<uint64_t>{1, 2, 3, 10, 11, 12}));
  EXPECT_TRUE(
      json.starts_with("{\"linesSeen\":12,\"lines\":[{\"file\":\"u_ex260131.log\",\"line\":1,"
                       "\"schema\":\"0000000000000007\",\"text\":\"2026-01-31 10:00:00 "))
      << json;
  // One entry for each line written, repeats included; WriteLineSchemas removes the repeats.
  EXPECT_EQ(p.ctx.lineSchemaIds, std::vector<uint64_t>(6, 7));
}

// The list follows the layout of the object around it, but each line stays a compact object on one
// row. Without a source set the file name is empty.
TEST(WriteSampleLines, PrettyInsidePrettyRecords) {
  SampleRecords r;
  r.Add({.status = 500, .stem = "/a"});
  Prepared p(r.Finished());
  p.ctx.writer.BeginObject(false);
  WriteSampleLinesOf(p.ctx, kSampleEndpoint5xx, HashBytes("/a"));
  p.ctx.writer.EndObject();
  std::string json = p.ctx.writer.TakeText();
  EXPECT_TRUE(json.starts_with("{\n  \"linesSeen\": 1,\n  \"lines\": [\n    {\"file\":\"\",\"line\":1,"))
      << json;
  EXPECT_TRUE(json.ends_with("\"}\n  ]\n}")) << json;
}

TEST(WriteSampleLines, SharedLinesOnceAndNothingWithoutLines) {
  Analysis a;
  a.lineTexts = {"shared line"};
  // The text index counts from 1, so 1 is the first entry of lineTexts. The length matches the 11
  // characters of the text.
  StoredLine shared{.lineNumber = 4, .schemaId = 7, .length = 11, .textIndex = 1};
  // Both ids hold the same line, which is written once, while their counts still add up to 5 + 5 =
  // 10.
  for (uint64_t id : {1, 2}) {
    LineSamples* entry = FindOrAddSamples(a, SampleKey(kSampleClientError, id), true);
    entry->count = 5;
    entry->first[0] = shared;
    entry->firstCount = 1;
  }
  FindOrAddSamples(a, SampleKey(kSampleClientError, 3), true)->count = 9;  // counted, no line kept
  Prepared p(a);
  EXPECT_EQ(Samples(p.ctx, kSampleClientError, {1, 2}),
            "{\"linesSeen\":10,\"lines\":[{\"file\":\"\",\"line\":4,\"schema\":\"0000000000000007\","
            "\"text\":\"shared line\"}]}");
  // Id 3 was counted but kept no line, and id 4 was never added: neither is a reason to write
  // members. In the next check id 1 exists only under another kind.
  EXPECT_EQ(Samples(p.ctx, kSampleClientError, {3, 4}), "{}");
  EXPECT_EQ(Samples(p.ctx, kSampleEndpoint5xx, {1}), "{}");
}

TEST(WriteSampleLines, UnreadableLinesAreLeftOutButCounted) {
  Analysis a;
  LineSamples* entry = FindOrAddSamples(a, SampleKey(kSampleMinute, 60), true);
  entry->count = 2;
  entry->first[0] = StoredLine{.lineNumber = 1, .length = 20};  // no copy, and the file is gone
  entry->firstCount = 1;
  SourceSet set;
  set.files.emplace_back().path = "/nonexistent/u_ex1.log";
  Prepared p(a, nullptr, &set);
  // A stored line that cannot be read differs from no stored line: the members are written, with
  // an empty list, and no schema is noted.
  EXPECT_EQ(Samples(p.ctx, kSampleMinute, {60}), "{\"linesSeen\":2,\"lines\":[]}");
  EXPECT_TRUE(p.ctx.lineSchemaIds.empty());
}

// Each line is masked by the columns of its own format; secret values and
// card numbers always, addresses and user names with masking on.
TEST(WriteSampleLines, MaskedByEachLinesOwnColumns) {
  SampleRecords r;
  r.Add({.status = 500,
         .stem = "/pay/4111111111111111",
         .query = "password=hunter2",
         .clientIp = "10.1.2.3",
         .userName = "alice"});
  // A line of another format, which starts with the client.
  r.analysis.lineTexts.push_back("10.9.8.7 2026-01-31 /pay/4111111111111111");
  // The columns have to be known under the line's schema id, because they tell which value is the
  // client address; here it comes first, not where the other format has it.
  r.analysis.lineSchemas[9] = {"c-ip", "date", "cs-uri-stem"};
  LineSamples* other = FindOrAddSamples(r.analysis, SampleKey(kSampleEndpoint5xx, 99), true);
  other->count = 1;
  other->first[0] = StoredLine{.lineNumber = 50,
                               .schemaId = 9,
                               .length = 41,
                               .textIndex = static_cast<uint32_t>(r.analysis.lineTexts.size())};
  other->firstCount = 1;
  for (bool masked : {false, true}) {
    Prepared p(r.analysis);
    p.options.masked = masked;
    // The number in the path was replaced when the endpoint was stored, so the samples are found
    // under "/pay/{id}" and not under the path as requested.
    std::string json = Samples(p.ctx, kSampleEndpoint5xx, {HashBytes("/pay/{id}"), 99});
    EXPECT_EQ(LineNumbers(json).size(), 2u) << json;
    EXPECT_EQ(json.find("hunter2"), std::string::npos);
    EXPECT_EQ(json.find("4111111111111111"), std::string::npos);
    // A card number keeps its first six and last four digits with masking on or off.
    EXPECT_NE(json.find("/pay/411111******1111"), std::string::npos);
    EXPECT_EQ(json.find(" 10.1.2.3 ") == std::string::npos, masked) << json;
    EXPECT_EQ(json.find("alice") == std::string::npos, masked);
    EXPECT_EQ(json.find("\"text\":\"10.9.8.x ") != std::string::npos, masked) << json;
  }
}

TEST(WriteLineSchemas, OneMemberPerFormatUsed) {
  SampleRecords r;
  r.Add({.status = 500, .stem = "/a"}, 2);
  Prepared p(r.Finished());
  // Called for what it leaves in the context: schema 7 twice, once per line.
  std::string lines = Samples(p.ctx, kSampleEndpoint5xx, {HashBytes("/a")});
  p.ctx.lineSchemaIds.push_back(12345);  // a schema without column names is left out
  p.ctx.writer = JsonWriter{};
  p.ctx.writer.BeginObject(false);
  WriteLineSchemas(p.ctx);
  p.ctx.writer.EndObject();
  std::string json = p.ctx.writer.TakeText();
  EXPECT_TRUE(json.starts_with(
      "{\n  \"lineSchemas\": {\n    \"0000000000000007\": [\"date\",\"time\",\"s-sitename\","))
      << json;
  EXPECT_TRUE(json.ends_with("\"X-Forwarded-For\"]\n  }\n}")) << json;
  // The repeats are removed from the context's list itself. The id without column names stays
  // there, although the output leaves it out.
  EXPECT_EQ(p.ctx.lineSchemaIds, (std::vector<uint64_t>{7, 12345}));

  Analysis empty;
  Prepared q(empty);
  q.ctx.writer.BeginObject(true);
  WriteLineSchemas(q.ctx);
  q.ctx.writer.EndObject();
  EXPECT_EQ(q.ctx.writer.TakeText(), "{\"lineSchemas\":{}}");
}

TEST(WriteLinesOnAgent, ListsAnalysesOnlyWhenLinesStayOnAgents) {
  SampleRecords r;
  r.Add({.status = 500, .stem = "/a"});
  Prepared p(r.Finished());
  // The name noted for a set of samples is whatever is current when they are written, so it is set
  // by hand before the calls.
  p.ctx.currentAnalysis = "errors.failingUrls";
  Samples(p.ctx, kSampleEndpoint5xx, {HashBytes("/a")});
  p.ctx.writer.BeginObject(true);
  WriteLinesOnAgent(p.ctx);
  p.ctx.writer.EndObject();
  EXPECT_EQ(p.ctx.writer.TakeText(), "{}");
  EXPECT_TRUE(p.ctx.analysesWithLinesOnAgent.empty());

  p.ctx.linesOnAgent = true;
  Samples(p.ctx, kSampleEndpoint5xx, {HashBytes("/a")});
  // The same analysis writes samples twice but is listed once.
  Samples(p.ctx, kSampleEndpoint5xx, {HashBytes("/a")});
  p.ctx.currentAnalysis = "security.probing";
  Samples(p.ctx, kSampleSensitive, {1});  // listed even when no line is written
  p.ctx.writer.BeginObject(true);
  WriteLinesOnAgent(p.ctx);
  p.ctx.writer.EndObject();
  EXPECT_EQ(p.ctx.writer.TakeText(), "{\"linesOnAgent\":[\"errors.failingUrls\",\"security.probing\"]}");

  Analysis empty;
  Prepared q(empty);
  // With the flag set the member is written even when it is empty; without it, as above, there is
  // no member at all.
  q.ctx.linesOnAgent = true;
  q.ctx.writer.BeginObject(true);
  WriteLinesOnAgent(q.ctx);
  q.ctx.writer.EndObject();
  EXPECT_EQ(q.ctx.writer.TakeText(), "{\"linesOnAgent\":[]}");
}

}  // namespace
}  // namespace tarv
