/*
 * Checks ParseBlock by comparing what it produces with independent readings of the same text:
 * W3cOracle for W3C logs, a line-by-line loop for other formats, and hand-written values for the
 * edge cases. A record observer copies each record as it is handed to the analysis, and the copies
 * gather in one process-wide list that the helpers clear and the tests read. Records wait in the
 * ParseState until a batch is full, so a test has to flush before it compares records or line
 * counts, unless the waiting itself is under test. The RecordRules tests at the end call the
 * helpers for single values and records directly, without parsing a block.
 */
#include "logs/lines/block_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "logs/formats/custom_format.h"
#include "logs/formats/formats.h"
#include "logs/formats/json_lines_parser.h"
#include "logs/formats/ncsa_parser.h"
#include "logs/formats/w3c_fields.h"
#include "logs/lines/line_index.h"
#include "logs/record_rules.h"
#include "platform/cpu.h"
#include "tests/logs/formats/line_parser_harness.h"
#include "tests/logs/lines/w3c_oracle.h"
#include "tests/logs/lines/w3c_text.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

// One list shared by the whole test program, because Capture is a free function with no object of
// its own to write to. Whatever must outlive the next StartCapture has to be copied out or
// compared before it.
std::vector<test::OwnedRecord>& Captured() {
  static std::vector<test::OwnedRecord> records;
  return records;
}

// Sees every record the parser makes before the analysis takes it.
void Capture(const LogRecord& record) { Captured().push_back(test::Own(record)); }

// Starts a capture of the records made from now on.
void StartCapture() {
  // The observer stays installed after the test; only the list is emptied here. A test that uses
  // no Parse must call StartCapture itself, or it would see records left by an earlier one.
  SetRecordObserver(Capture);
  Captured().clear();
}

using test::OwnedRecord;
using test::W3cOracle;

// Stops at the best level this CPU reports, so no kernel is run that needs instructions the
// machine lacks. Level 0 is in the list on every machine.
std::vector<uint32_t> Levels() {
  std::vector<uint32_t> levels;
  for (uint32_t level = 0; level <= platform::BestSimdLevel(platform::CpuFeatures()); ++level) {
    levels.push_back(level);
  }
  return levels;
}

// One parse: a ParseState with the kernel of a level, an analysis, the format
// in force and the sections met. The text is copied with the readable slack
// the kernels need behind it.
struct Parse {
  // Without a start format, data lines have no columns to be read by until a #Fields directive
  // arrives. Creating a Parse clears the shared capture, so the results of an earlier Parse must
  // be checked first.
  explicit Parse(uint32_t level = 0, LineFormat start = {})
      : state(std::make_unique<ParseState>(IndexKernelForLevel(level))), format(std::move(start)) {
    StartCapture();
  }

  bool Run(const std::string& text, uint64_t baseOffset = 0, uint64_t endOffset = kNoEndOffset) {
    // The block's length is passed as text.size(), so the 64 zero bytes may be read but are not
    // parsed as content. The copy is a member rather than a local because waiting records refer to
    // their text through Slices, which must stay valid until Records() flushes them.
    buffer = text + std::string(64, '\0');
    return ParseBlock(*state, buffer.data(), text.size(), baseOffset, endOffset, format, analysis, sections);
  }

  // Hands the waiting records on and returns every record made so far.
  const std::vector<OwnedRecord>& Records() {
    // Up to 15 records may still wait in the state, and the observer has not seen those yet. The
    // flush also brings analysis.lines up to date, since a record is counted there when its batch
    // is handed on.
    FlushRecords(*state, analysis);
    return Captured();
  }

  std::vector<uint64_t> SectionOffsets() const {
    std::vector<uint64_t> offsets;
    for (const FieldsSection& section : sections) offsets.push_back(section.offset);
    return offsets;
  }

  std::unique_ptr<ParseState> state;
  // Read and written by ParseBlock: it starts as the format given to the constructor and ends as
  // the last one a directive put in force.
  LineFormat format;
  Analysis analysis;
  std::vector<FieldsSection> sections;
  std::string buffer;
};

// Records() has to come first, because its flush completes analysis.lines, which counts accepted
// and rejected lines together. The oracle's reachedEnd matches ParseBlock's return value: true
// when parsing stopped at the end offset, false when the block was used up.
void ExpectAgreement(Parse& parse, const test::OracleResult& expected, bool returned) {
  const std::vector<OwnedRecord>& records = parse.Records();
  ASSERT_EQ(records.size(), expected.records.size());
  // ASSERT stops at the first differing record, so one early slip does not print a failure for
  // each record after it.
  for (size_t i = 0; i < records.size(); ++i) ASSERT_EQ(records[i], expected.records[i]) << "record " << i;
  EXPECT_EQ(parse.analysis.linesRead, expected.linesRead);
  EXPECT_EQ(parse.analysis.lines, expected.records.size() + expected.rejected);
  EXPECT_EQ(parse.analysis.fieldsDirectives, expected.directives);
  EXPECT_EQ(parse.SectionOffsets(), expected.sectionOffsets);
  EXPECT_EQ(returned, expected.reachedEnd);
}

TEST(BlockParser, AgreesWithThePlainParserOnGeneratedText) {
  struct Case {
    const char* name;
    test::W3cTextOptions options;
  };
  // Options that are not named keep their defaults, and the fixed seeds are there to make a
  // failure repeatable.
  std::vector<Case> cases = {
      {"mixed", {.seed = 1}},
      {"crlf only", {.seed = 2, .crlfPercent = 100}},
      {"many switches and bad lines", {.seed = 3, .badPercent = 25, .switchPercent = 8}},
      {"long lines", {.seed = 4, .lines = 400, .longLineEvery = 7, .longLineBytes = 3000}},
      {"lines longer than a mask window",
       {.seed = 5, .lines = 30, .longLineEvery = 9, .longLineBytes = 300000}},
      {"no final line end", {.seed = 6, .lines = 300, .finalNewline = false}},
  };
  uint64_t rejected = 0;
  for (const Case& c : cases) {
    std::string text = test::MakeW3cText(c.options);
    // A base offset other than zero shows up any record or section offset that is counted from the
    // start of the block instead of the start of the log.
    test::OracleResult expected = W3cOracle().Parse(text, 777);
    // Guards against an empty comparison: two parsers that both find nothing would agree as well.
    EXPECT_GT(expected.records.size(), 10u) << c.name;
    rejected += expected.rejected;
    // The expected result is computed once per text and every kernel is held to it, so the kernels
    // must also agree with each other.
    for (uint32_t level : Levels()) {
      SCOPED_TRACE(std::string(c.name) + ", kernel " + SimdLevelName(level));
      Parse parse(level);
      bool returned = parse.Run(text, 777);
      ExpectAgreement(parse, expected, returned);
    }
  }
  EXPECT_GT(rejected, 50u);  // the damaged lines took the rejection path
}

TEST(BlockParser, AgreesWithThePlainParserOnRealLogs) {
  for (const char* name : {"logs/w3c/u_ex240115.log", "logs/w3c/u_ex240116_fields_change.log",
                           "logs/w3c/u_ex240117_restart.log", "logs/w3c/aspnetcore_w3c.log"}) {
    SCOPED_TRACE(name);
    std::string text = test::ReadFile(test::TestData(name));
    Parse parse;
    bool returned = parse.Run(text);
    test::OracleResult expected = W3cOracle().Parse(text);
    EXPECT_FALSE(expected.records.empty());
    ExpectAgreement(parse, expected, returned);
  }
}

TEST(BlockParser, StopsAtTheEndOffset) {
  std::string text = test::MakeW3cText({.seed = 9, .lines = 200});
  // The start of the first line after the middle of the text, so that there are lines on both
  // sides of the stop. The cases then place the end three bytes into that line, exactly on its
  // start, and on the line end just before it.
  size_t lineStart = text.find('\n', text.size() / 2) + 1;
  struct Case {
    const char* name;
    uint64_t end;
  };
  const uint64_t base = 5000;
  // The last three cases are the extremes: an end at or before the block's first byte, and one ten
  // bytes past its last, which parsing cannot reach. The oracle applies the same end to the same
  // text, so it decides which lines count as before the end.
  for (Case c : std::vector<Case>{{"inside a line", base + lineStart + 3},
                                  {"on a line start", base + lineStart},
                                  {"on a line end", base + lineStart - 1},
                                  {"at the block's start", base},
                                  {"before the block", base - 1},
                                  {"after the block", base + text.size() + 10}}) {
    SCOPED_TRACE(c.name);
    Parse parse;
    bool returned = parse.Run(text, base, c.end);
    ExpectAgreement(parse, W3cOracle().Parse(text, base, c.end), returned);
  }
  Parse empty;
  EXPECT_FALSE(empty.Run("", 10, 5));  // nothing to parse: the block is used up
}

// The records of a text given line by line to a parser, as the block parser
// is meant to: one CR removed, empty lines counted but not parsed.
std::vector<OwnedRecord> LineByLine(const std::string& text, uint64_t baseOffset, LineFormat format,
                                    void (*parser)(ParseState&, Slice, uint64_t, LineFormat&, Analysis&)) {
  // The format is taken by value, so changes a parser makes to it stay in this call and the caller
  // can give the same starting format to a Parse afterwards.
  auto state = std::make_unique<ParseState>(IndexBlocksScalar);
  Analysis analysis;
  StartCapture();
  for (size_t start = 0; start < text.size();) {
    // For a last line without a line end, find returns npos and min turns that into the text's
    // size. Start then becomes size + 1, which ends the loop.
    size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line(text.data() + start, end - start);
    // Counted before the check for emptiness, because an empty line is a line read even though no
    // parser sees it.
    ++analysis.linesRead;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) parser(*state, Slice{line.data(), line.size()}, baseOffset + start, format, analysis);
    start = end + 1;
  }
  FlushRecords(*state, analysis);
  // Returned as a copy, so the expected records survive when the next Parse clears the capture.
  return Captured();
}

TEST(BlockParser, LinesOfOtherFormatsGoToTheirParsers) {
  struct Case {
    const char* file;
    const char* config;  // for a custom format: the configuration and the format's name
    const char* formatName;
    void (*parser)(ParseState&, Slice, uint64_t, LineFormat&, Analysis&);
  };
  for (Case c :
       std::vector<Case>{{"logs/apache/common.log", nullptr, nullptr, ParseNcsaLine},
                         {"logs/apache/vhost_combined.log", nullptr, nullptr, ParseNcsaLine},
                         {"logs/nginx/combined_request_time.log", nullptr, nullptr, ParseNcsaLine},
                         {"logs/nginx/json.log", nullptr, nullptr, ParseJsonLine},
                         {"logs/nginx/json_iso8601.log", nullptr, nullptr, ParseJsonLine},
                         {"logs/nginx/custom.log", "logs/nginx/nginx.conf", "custom", ParseCustomLine}}) {
    SCOPED_TRACE(c.file);
    // The sniffed format is what the NCSA and JSON cases run with. For the custom case it is
    // replaced by the one compiled from the named log_format in the configuration.
    LineFormat format = SniffFormat(test::TestData(c.file));
    if (c.config != nullptr) {
      std::string text;
      ASSERT_TRUE(FindLogFormatInConfig(test::ReadFile(test::TestData(c.config)), c.formatName, text));
      std::string error;
      ASSERT_TRUE(ParseLogFormat(text, format, error)) << error;
    }
    ASSERT_TRUE(format.valid);
    // CRLF line ends and no final one, to see both handled.
    std::string text;
    for (const std::string& line : test::SplitLines(test::ReadFile(test::TestData(c.file))))
      text += line + "\r\n";
    // Adds two empty lines, one ended by LF alone and one by CRLF. The file's first line is then
    // repeated without a line end, so the block ends in the middle of a line.
    text += "\n\r\n";
    text += test::SplitLines(test::ReadFile(test::TestData(c.file))).front();
    const std::vector<OwnedRecord> expected = LineByLine(text, 300, format, c.parser);
    // Enough records to make the comparison mean something, and at least the one that the stopped
    // parse below needs.
    ASSERT_GT(expected.size(), 3u);

    Parse parse(0, format);
    EXPECT_FALSE(parse.Run(text, 300));
    EXPECT_EQ(parse.Records(), expected);
    EXPECT_EQ(parse.analysis.linesRead, test::SplitLines(text).size());
    EXPECT_TRUE(parse.sections.empty());

    // The end offset is the start of the second line, so only the first line belongs to the range:
    // one record and a return value of true.
    const uint64_t secondLine = text.find('\n') + 1;
    Parse stopped(0, format);
    EXPECT_TRUE(stopped.Run(text, 300, 300 + secondLine));
    EXPECT_EQ(stopped.Records(), std::vector<OwnedRecord>(expected.begin(), expected.begin() + 1));
  }
}

// Parses one directive and a few data lines and returns the records made.
std::vector<OwnedRecord> ParseLines(const std::string& directive, const std::vector<std::string>& lines,
                                    Analysis* counters = nullptr) {
  Parse parse;
  std::string text = directive + "\n";
  for (const std::string& line : lines) text += line + "\n";
  parse.Run(text);
  // Must precede the copying of the counters, since Records() flushes the waiting records into
  // them. The counters are overwritten, not added to, so one Analysis can serve several calls.
  std::vector<OwnedRecord> records = parse.Records();
  if (counters != nullptr) {
    counters->lines = parse.analysis.lines;
    counters->badLines = parse.analysis.badLines;
    counters->linesRead = parse.analysis.linesRead;
  }
  return records;
}

// Time-taken is rounded by its first decimal alone: 15.5 gives 16, while 15.49 gives 15 because
// only the 4 is looked at. Substatus, win32 status and port are capped, so 99999 becomes 65534,
// 4294967295 becomes 2147483646 and 70000 becomes 65535. An absent value reads as -1, except
// time-taken, which is 0 with hasTimeTaken cleared. Digits after the nineteenth are dropped, and a
// number ends at its first other byte, so 200x is 200.
TEST(BlockParser, ReadsTheNumbersOfALine) {
  const std::string fields =
      "#Fields: date time cs-method cs-uri-stem sc-status sc-substatus sc-win32-status s-port time-taken";
  struct Case {
    const char* tail;  // substatus, win32, port, time-taken
    int32_t substatus, win32, port;
    uint64_t timeTaken;
    uint8_t hasTimeTaken;
  };
  for (Case c :
       std::vector<Case>{{"0 0 443 15", 0, 0, 443, 15, 1},
                         {"0 0 443 15.5", 0, 0, 443, 16, 1},
                         {"0 0 443 15.49", 0, 0, 443, 15, 1},
                         {"0 0 443 15.", 0, 0, 443, 15, 1},
                         {"0 0 443 15.x", 0, 0, 443, 15, 1},
                         {"99999 4294967295 70000 -", 65534, 2147483646, 65535, 0, 0},
                         {"- - - 7", -1, -1, -1, 7, 1},
                         {"200x 5abc 80. 1234567890123456789999", 200, 5, 80, 1234567890123456789, 1},
                         // Numbers are read up to eight digits at a time:
                         // around that width, and stopped by bytes just
                         // outside '0' to '9' or by bytes that carry.
                         {"1234567 87654321 80 12345678.5", 65534, 87654321, 80, 12345679, 1},
                         {"00000001 123456789 8080 123456789012.7", 1, 123456789, 8080, 123456789013, 1},
                         {"12:34 9/9 1\3722 3\377.9", 12, 9, 1, 3, 1},  // \372 is 0xFA
                         {"0 0 443 99999999.", 0, 0, 443, 99999999, 1}}) {
    SCOPED_TRACE(c.tail);
    // The fixed first five columns are the same in each case, so the checks on them show that odd
    // bytes in the tail do not disturb what was read before it.
    std::vector<OwnedRecord> records =
        ParseLines(fields, {std::string("2024-01-15 10:20:30 GET /a 404 ") + c.tail});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, 404);
    EXPECT_EQ(records[0].date, 20240115);
    // Time is kept as seconds since midnight: 10:20:30 is 36000 + 1200 + 30 = 37230.
    EXPECT_EQ(records[0].time, 10 * 3600 + 20 * 60 + 30);
    EXPECT_EQ(records[0].method, kMethodGet);
    EXPECT_EQ(records[0].substatus, c.substatus);
    EXPECT_EQ(records[0].win32Status, c.win32);
    EXPECT_EQ(records[0].port, c.port);
    EXPECT_EQ(records[0].timeTaken, c.timeTaken);
    EXPECT_EQ(records[0].hasTimeTaken, c.hasTimeTaken);
    EXPECT_EQ(records[0].lineNumber, 2u);
    EXPECT_EQ(records[0].offset, fields.size() + 1);
  }
}

// Method texts and what they read as: the seven known ones exactly, near
// misses as other.
struct MethodCase {
  const char* method;
  int id;
};
// The near misses cover another case (Get), a shortened name (GE) and names that begin with a
// known one (GETX, PATCHES, OPTIONSX). The last is eight bytes, one more than the longest known
// method. The RecordRules tests run the same table through MethodIndex, so both ways of reading a
// method are held to the same answers.
const MethodCase kMethodCases[] = {
    {"GET", kMethodGet},       {"POST", kMethodPost},      {"HEAD", kMethodHead},      {"PUT", kMethodPut},
    {"DELETE", kMethodDelete}, {"OPTIONS", kMethodOptions}, {"PATCH", kMethodPatch},    {"Get", kMethodOther},
    {"GE", kMethodOther},      {"GETX", kMethodOther},      {"PATCHES", kMethodOther}, {"PROPFIND", kMethodOther},
    {"OPTIONSX", kMethodOther}};

TEST(BlockParser, ReadsTheMethodExactly) {
  for (const MethodCase& c : kMethodCases) {
    SCOPED_TRACE(c.method);
    // The method last on the line too, where nothing but the line end follows.
    std::vector<OwnedRecord> records = ParseLines("#Fields: date time sc-status cs-method cs-uri-stem",
                                                  {std::string("2024-01-15 10:00:00 200 ") + c.method + " /a",
                                                   std::string("2024-01-15 10:00:00 200 ") + c.method});
    // The second line ends before its cs-uri-stem column and still makes a record, as date, time
    // and status are there.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].method, c.id);
    EXPECT_EQ(records[1].method, c.id);
    // The bit says that the log had a method, not that it was a known one, so it is set for
    // kMethodOther too.
    EXPECT_NE(records[0].fieldMask & (1u << kFieldMethod), 0u);
  }
}

TEST(BlockParser, RejectsLinesWithoutAReadableDateTimeAndStatus) {
  const std::string fields = "#Fields: date time sc-status cs-uri-stem";
  for (const char* line :
       {"2024-01-1 10:00:00 200 /", "2024-01-15 24:00:00 200 /", "2024-01-15 10:60:00 200 /",
        "2024-01-15 10:00:00 2000 /", "2024-01-15 10:00:00 /00 /", "2024-01-15 10:00:00",
        "2024-01-15 0/:00:00 200 /", "garbage",
        // Bytes next to the digits that would pass for them: "1:0" as 200,
        // "2/9" as 199, "1/" as 9 o'clock, "0:" as October.
        "2024-01-15 10:00:00 1:0 /", "2024-01-15 10:00:00 2/9 /", "2024-01-15 1/:00:00 200 /",
        "2024-0:-15 10:00:00 200 /", "2024-01-15 10:0::00 200 /"}) {
    SCOPED_TRACE(line);
    Analysis counters;
    // A rejected line makes no record but is counted twice over: in lines, like every data line,
    // and in badLines.
    EXPECT_TRUE(ParseLines(fields, {line}, &counters).empty());
    EXPECT_EQ(counters.lines, 1u);
    EXPECT_EQ(counters.badLines, 1u);
  }
  // A date is read again whenever its text differs from the line before's.
  std::vector<OwnedRecord> days = ParseLines(
      fields, {"2024-01-15 10:00:00 200 /", "2024-01-1x 10:00:00 200 /", "2024-01-15 10:00:01 200 /",
               "2024-01-16 10:00:00 200 /", "2023-01-16 10:00:00 200 /"});
  // Four records from five lines: the one dated 2024-01-1x is rejected, so days[1] comes from the
  // third line. Its date must be right although the text before it was unreadable. The last line
  // differs from its predecessor in the year alone, so a comparison of only the final bytes would
  // miss it.
  ASSERT_EQ(days.size(), 4u);
  EXPECT_EQ(days[0].date, 20240115);
  EXPECT_EQ(days[1].date, 20240115);
  EXPECT_EQ(days[2].date, 20240116);
  EXPECT_EQ(days[3].date, 20230116);
  // The bytes between the digits of a date or time are not read, not even
  // ones that would carry into the next digit.
  std::vector<OwnedRecord> odd = ParseLines(fields, {"2024\37709\37215 10\37759\37758 200 /"});
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].date, 20240915);
  EXPECT_EQ(odd[0].time, 10 * 3600 + 59 * 60 + 58);
  // Without date, time or status columns every data line is rejected.
  Analysis counters;
  EXPECT_TRUE(ParseLines("#Fields: date cs-uri-stem", {"2024-01-15 /", "2024-01-15 /b"}, &counters).empty());
  EXPECT_EQ(counters.badLines, 2u);
  // With an empty directive the text starts with an empty line and no format is in force, so even
  // a well-formed data line is rejected.
  EXPECT_TRUE(ParseLines("", {"2024-01-15 10:00:00 200"}, &counters).empty());
  EXPECT_EQ(counters.badLines, 1u);
}

// The client comes from X-Forwarded-For when that is present, else from c-ip. In the third case
// "++" is present but holds only separators, so the client is empty and c-ip is not used instead.
// In the last case two spaces in a row make an empty query column, which counts as absent without
// shifting the columns after it.
TEST(BlockParser, TextFieldsStayAsLoggedExceptAbsentValuesAndTheQueryMark) {
  const std::string fields =
      "#Fields: date time sc-status cs-uri-stem cs-uri-query c-ip X-Forwarded-For cs(User-Agent) cs-username";
  struct Case {
    const char* values;
    const char* query;
    const char* client;
    bool queryPresent;
  };
  for (Case c : std::vector<Case>{{"/a ?a=1 10.0.0.9 - Mozilla/5.0+(X) -", "a=1", "10.0.0.9", true},
                                  {"/a ? 10.0.0.9 +10.0.0.1,+10.0.0.2 curl -", "", "10.0.0.1", false},
                                  {"/a - 10.0.0.9 ++ curl -", "", "", false},
                                  {"/a b=2 - 203.0.113.7 curl bob", "b=2", "203.0.113.7", true},
                                  {"/a  10.0.0.9 - curl bob", "", "10.0.0.9", false}}) {
    SCOPED_TRACE(c.values);
    std::vector<OwnedRecord> records =
        ParseLines(fields, {std::string("2024-01-15 10:00:00 200 ") + c.values});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].texts[1], c.query);
    // A lone "?" leaves nothing once the mark is removed, so the query's bit stays clear just as
    // it does for "-".
    EXPECT_EQ((records[0].fieldMask >> kFieldUriQuery) & 1, c.queryPresent ? 1u : 0u);
    EXPECT_EQ(records[0].client, c.client);
    // No client is hash 0 by rule, not the hash of an empty text.
    EXPECT_EQ(records[0].clientHash, *c.client == 0 ? 0 : HashBytes(c.client));
  }
  std::vector<OwnedRecord> records =
      ParseLines(fields, {"2024-01-15 10:00:00 200 /a - - - Mozilla/5.0+(X) -"});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].texts[4], "Mozilla/5.0+(X)");  // '+' stays as W3C wrote it
  EXPECT_EQ(records[0].fieldMask & ((1u << kFieldClientIp) | (1u << kFieldUserName) | (1u << kFieldUriQuery)),
            0u);
}

TEST(BlockParser, ColumnsAfterTheLastUsefulOneAreIgnored) {
  std::vector<OwnedRecord> records = ParseLines(
      "#Fields: date time sc-status", {"2024-01-15 10:00:00 200 x y z", "2024-01-15 10:00:01 301\r"});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].status, 200);
  // The record's line is the whole logged line, including the columns no field was read from. Only
  // the CR is left out, as the second record shows.
  EXPECT_EQ(records[0].line, "2024-01-15 10:00:00 200 x y z");
  EXPECT_EQ(records[1].status, 301);
  EXPECT_EQ(records[1].line, "2024-01-15 10:00:01 301");
}

TEST(BlockParser, DirectivesSwitchTheFormatAndCommentsAndEmptyLinesOnlyCount) {
  Parse parse;
  const std::string first = "#Fields: date time sc-status cs-uri-stem\n";
  const std::string data = "2024-01-15 10:00:00 200 /a\n";
  const std::string second = "#Fields: cs-uri-stem date time sc-status\r\n";
  // Eight lines: the directive, two data lines, the comment, two empty lines (one with only a CR),
  // the second directive and the last data line. That is why the last record has lineNumber 8
  // while only three lines count as data.
  std::string text = first + data + data + "#Software: x\n\n\r\n" + second + "/b 2024-01-15 10:00:01 404\n";
  EXPECT_FALSE(parse.Run(text, 100));
  // The directive handed on the two records of the old format; the third waits.
  EXPECT_EQ(Captured().size(), 2u);
  // Checked before Records() is called, because its flush would empty the batch.
  EXPECT_EQ(parse.state->count, 1u);
  ASSERT_EQ(parse.sections.size(), 2u);
  EXPECT_EQ(parse.sections[1].offset, 100 + text.find(second));
  EXPECT_EQ(parse.sections[1].format->fieldColumn[kFieldStatus], 3);
  EXPECT_EQ(parse.format.fieldColumn[kFieldUriStem], 0);  // the caller's format was replaced
  const std::vector<OwnedRecord>& records = parse.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].texts[0], "/b");
  EXPECT_EQ(records[2].status, 404);
  EXPECT_EQ(records[2].lineNumber, 8u);
  EXPECT_EQ(records[2].schemaId, parse.sections[1].format->schemaId);
  // The schema id ties a record to the columns its line was written with, so records from before
  // and after the switch must differ.
  EXPECT_NE(records[0].schemaId, records[2].schemaId);
  EXPECT_EQ(parse.analysis.linesRead, 8u);
  EXPECT_EQ(parse.analysis.fieldsDirectives, 2u);
  EXPECT_EQ(parse.analysis.lines, 3u);
  EXPECT_EQ(parse.analysis.badLines, 0u);
}

TEST(BlockParser, BatchesGoToTheAnalysisSixteenAtATime) {
  std::string text = "#Fields: date time sc-status\n";
  for (int i = 0; i < 17; ++i) text += "2024-01-15 10:00:00 200\n";
  Parse parse;
  parse.Run(text);
  // Reads Captured() directly, since Records() would flush the seventeenth record and hide the
  // batch boundary. The same record is missing from analysis.lines for now.
  EXPECT_EQ(Captured().size(), 16u);
  EXPECT_EQ(parse.state->count, 1u);
  EXPECT_EQ(parse.analysis.lines, 16u);
}

TEST(RecordRules, AbsentValuesDigitsAndMethods) {
  // Takes the length without the final zero, so the slices end where the text does, as they would
  // inside a line.
  auto slice = [](const char* text) { return Slice{text, std::char_traits<char>::length(text)}; };
  EXPECT_FALSE(IsPresent(slice("")));
  EXPECT_FALSE(IsPresent(slice("-")));
  EXPECT_TRUE(IsPresent(slice("--")));
  EXPECT_TRUE(IsPresent(slice("0")));

  EXPECT_EQ(ReadDigits(slice("200x")), 200u);
  EXPECT_EQ(ReadDigits(slice("0")), 0u);
  EXPECT_EQ(ReadDigits(slice("-")), std::nullopt);
  EXPECT_EQ(ReadDigits(slice("")), std::nullopt);
  EXPECT_EQ(ReadDigits(slice("x1")), std::nullopt);
  // Nineteen nines still fit in 64 bits, so a limit of nineteen digits rules out overflow. With
  // twenty digits some values would no longer fit.
  EXPECT_EQ(ReadDigits(slice("9999999999999999999")), 9999999999999999999u);
  EXPECT_EQ(ReadDigits(slice("12345678901234567890")), 1234567890123456789u);  // 19 digits at most

  for (const MethodCase& c : kMethodCases) EXPECT_EQ(MethodIndex(slice(c.method)), c.id) << c.method;
  EXPECT_EQ(MethodIndex(slice("")), kMethodOther);
}

TEST(RecordRules, StartRecordLeavesNothingOfTheSlotsLastRecord) {
  auto state = std::make_unique<ParseState>(IndexBlocksScalar);
  const LogRecord empty;
  LogRecord& used = state->records[0];
  // Fills the slot with a recognisable pattern, so a field that StartRecord forgets to reset
  // differs from a fresh record. The cast tells the compiler that overwriting the object's raw
  // bytes is intended.
  std::memset(static_cast<void*>(&used), 0xA5, sizeof(LogRecord));
  LogRecord& record = StartRecord(*state);
  EXPECT_EQ(&record, &used);
  // The texts first: Own reads them.
  for (const Slice& text :
       {record.uriStem, record.uriQuery, record.clientIp, record.forwardedFor, record.userAgent,
        record.referer, record.userName, record.host, record.siteName, record.computerName, record.serverIp,
        record.protocolVersion, record.client, record.line}) {
    // An ASSERT, because a leftover pointer of 0xA5 bytes would be followed by Own below and crash
    // the test instead of failing it.
    ASSERT_EQ(text.data, nullptr);
    EXPECT_EQ(text.length, 0u);
  }
  EXPECT_EQ(test::Own(record), test::Own(empty));
  // What Own leaves out.
  EXPECT_EQ(record.columns, nullptr);
}

TEST(RecordRules, TheClientIsTheFirstForwardedAddressOrTheClientAddress) {
  struct Case {
    const char* clientIp;
    const char* forwardedFor;
    const char* client;
  };
  for (Case c : std::vector<Case>{{"10.0.0.9", "  +10.1.2.3, 10.0.0.1", "10.1.2.3"},
                                  {"10.0.0.9", "", "10.0.0.9"},
                                  {"", "", ""},
                                  {"10.0.0.9", "+ +", ""},
                                  {"10.0.0.9", "203.0.113.7+10.0.0.1", "203.0.113.7"}}) {
    LogRecord record;
    record.clientIp = Slice{c.clientIp, std::char_traits<char>::length(c.clientIp)};
    record.forwardedFor = Slice{c.forwardedFor, std::char_traits<char>::length(c.forwardedFor)};
    ChooseClient(record);
    EXPECT_EQ(test::SliceText(record.client), c.client) << c.forwardedFor;
  }
}

TEST(RecordRules, FinishRecordHashesTheClientAndFillsTheBatch) {
  auto state = std::make_unique<ParseState>(IndexBlocksScalar);
  Analysis analysis;
  StartCapture();
  for (int i = 0; i < kRecordBatch; ++i) {
    LogRecord& record = StartRecord(*state);
    record.date = 20240115;
    record.status = 200;
    // Every second record has no client, to see both the hashed and the zero case within one
    // batch.
    record.client = Slice{i % 2 == 0 ? "10.0.0.1" : "", i % 2 == 0 ? 8u : 0u};
    FinishRecord(*state, analysis);
    // The count rises by one per record, from 1 to 15, and returns to 0 when the sixteenth fills
    // the batch and hands it on. That is why no flush is needed before the checks below.
    EXPECT_EQ(state->count, i + 1 == kRecordBatch ? 0u : static_cast<uint64_t>(i + 1));
  }
  ASSERT_EQ(Captured().size(), 16u);
  EXPECT_EQ(Captured()[0].clientHash, HashBytes("10.0.0.1"));
  EXPECT_EQ(Captured()[1].clientHash, 0u);
  EXPECT_EQ(analysis.lines, 16u);
}

}  // namespace
}  // namespace tarv
