/*
 * Checks the plain-file scanner on log texts that are mostly written to a temporary directory, so
 * that offsets, line counts and sizes are known beforehand. Whole scans go through ScanFile with
 * chosen threads and block sizes. Their results are held against fixed numbers, a separate simple
 * parser or the same file scanned on one thread. The pieces below a whole scan, such as chunk
 * borders, single chunks, the look-back for a directive and ranged reads, are also called directly
 * to test exact byte positions. Injected faults and the record observer stay set beyond one scan,
 * so the test that uses them resets them before it goes on.
 */
#include "scan/plain_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "logs/formats/custom_format.h"
#include "logs/formats/w3c_fields.h"
#include "platform/fault.h"
#include "tests/scan/scan_compare.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::ExpectSameText;
using test::HitLines;
using test::kMiB;
using test::Options;
using test::Scan;
using test::ScanFile;
using test::TempDir;
using test::WriteFile;

// The number of chunks is the size divided by 4 MiB, rounded up, then held between 1 and the
// thread count. 10 MiB gives 3, and 400 MiB would give 100 but stops at 8 threads. An empty range
// still gets one chunk.
TEST(PlainScanner, ChunksAreOnePerStartedFourMebibytesUpToTheThreads) {
  struct Case {
    uint64_t bytes;
    int32_t threads;
    size_t chunks;
  };
  for (Case c : std::vector<Case>{
           {10 * kMiB, 8, 3}, {3 * kMiB, 8, 1}, {400 * kMiB, 8, 8}, {0, 8, 1}, {400 * kMiB, 1, 1}}) {
    // The borders include both ends of the range, so n chunks have n + 1 of them.
    EXPECT_EQ(ChunkBorders(0, c.bytes, c.threads).size(), c.chunks + 1) << c.bytes;
  }
  std::vector<uint64_t> borders = ChunkBorders(0, 10 * kMiB, 8);
  // The range is split evenly, not in steps of 4 MiB: 10,485,760 bytes in three parts put the
  // inner borders at 3,495,253 and 6,990,506, rounded down.
  EXPECT_EQ(borders, (std::vector<uint64_t>{0, 10 * kMiB / 3, 20 * kMiB / 3, 10 * kMiB}));
  // Borders are offsets in the file, not in the range, so the start of 100 is part of each. Two
  // threads turn the three possible chunks into two of 5 MiB.
  EXPECT_EQ(ChunkBorders(100, 100 + 10 * kMiB, 2),
            (std::vector<uint64_t>{100, 100 + 5 * kMiB, 100 + 10 * kMiB}));
  EXPECT_EQ(ScanThreads(64), 64);
  // A requested count is capped at 256.
  EXPECT_EQ(ScanThreads(1000), 256);
  // Zero and negative requests leave the choice to the scanner, so only limits are checked here
  // and not an exact number.
  EXPECT_GE(ScanThreads(0), 1);
  EXPECT_LE(ScanThreads(-3), 16);
}

TEST(PlainScanner, ResumeOffsetAndReadEndLimitTheLinesParsed) {
  TempDir dir;
  const std::string path = dir.File("resume.log");
  // Without switches one directive holds for the whole text, so the format handed over below is
  // right at whatever line the scan resumes.
  const std::string text = test::MakeW3cText({.seed = 21, .lines = 3000, .switchPercent = 0});
  WriteFile(path, text);
  const std::string directive = test::W3cDirectives()[0];
  // One past an LF is the start of a line. Both limits are made this way, so no line is cut by the
  // range.
  const uint64_t resume = text.find('\n', text.size() / 3) + 1;
  const uint64_t readEnd = text.find('\n', 2 * text.size() / 3) + 1;

  for (bool unbuffered : {false, true}) {
    SCOPED_TRACE(unbuffered ? "unbuffered" : "buffered");
    ScanOptions options = Options(2, 4096, true);
    options.unbuffered = unbuffered;
    options.resumeOffset = resume;
    // The directive stands before the resume offset and is not read again, so the scan has to be
    // told the format in force there.
    options.resumeFormat = ParseFieldsDirective(directive);
    Scan tail = ScanFile(path, options);
    ASSERT_TRUE(tail.ok);
    // The oracle sees only the tail but is given its offset in the file, so that its hits carry
    // file offsets like those of the scan.
    test::OracleResult expected =
        test::W3cOracle(ParseFieldsDirective(directive)).Parse(std::string_view(text).substr(resume), resume);
    ExpectSameText(HitLines(tail.analysis), HitLines(expected));
    // The line count covers the rejected records as well as the good ones.
    EXPECT_EQ(tail.analysis.lines, expected.records.size() + expected.rejected);
    // These are the bytes of the range that was asked for, not the size of the file.
    EXPECT_EQ(tail.stats.bytes, text.size() - resume);

    options.readEnd = readEnd;
    Scan middle = ScanFile(path, options);
    ASSERT_TRUE(middle.ok);
    expected = test::W3cOracle(ParseFieldsDirective(directive))
                   .Parse(std::string_view(text).substr(resume, readEnd - resume), resume);
    ExpectSameText(HitLines(middle.analysis), HitLines(expected));
    EXPECT_EQ(middle.analysis.linesRead, expected.linesRead);
    EXPECT_EQ(middle.stats.bytes, readEnd - resume);
  }
}

TEST(PlainScanner, OtherFormatsHaveOneSectionAndAGivenFormatWins) {
  struct Case {
    const char* file;
    bool given;  // the nginx custom format, given as with --log-format
  };
  for (Case c : std::vector<Case>{{"logs/apache/combined.log", false},
                                  {"logs/nginx/json.log", false},
                                  {"logs/nginx/custom.log", true}}) {
    SCOPED_TRACE(c.file);
    ScanOptions options = Options(2, 4096);
    if (c.given) {
      std::string text;
      std::string error;
      ASSERT_TRUE(
          FindLogFormatInConfig(test::ReadFile(test::TestData("logs/nginx/nginx.conf")), "custom", text));
      ASSERT_TRUE(ParseLogFormat(text, options.givenFormat, error)) << error;
    }
    Scan scan = ScanFile(test::TestData(c.file), options);
    ASSERT_TRUE(scan.ok) << scan.error;
    ASSERT_EQ(scan.stats.sections.size(), 1u);
    // The single section starts at the first byte, although these files have no "#Fields:" line to
    // open it.
    EXPECT_EQ(scan.stats.sections[0].offset, 0u);
    EXPECT_EQ(scan.stats.sections[0].format->custom, c.given);
    EXPECT_TRUE(scan.stats.sections[0].format->valid);
    const std::string text = test::ReadFile(test::TestData(c.file));
    // Counting LFs matches the lines read only while the sample files end with one: a last line
    // without it would count as read too.
    EXPECT_EQ(scan.analysis.linesRead, static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')));
    // Bad lines are part of the line count, so this asks for at least four lines that parsed well.
    EXPECT_GT(scan.analysis.lines, scan.analysis.badLines + 3);
  }
}

// With three threads the borders lie near 3.3 and 6.7 MiB, while the second directive is at 3 MiB.
// The two later chunks therefore start under a directive that is not among their own bytes, and
// still have to report its schema.
TEST(PlainScanner, ADirectiveThatOnlyRenamesAColumnHoldsAtEveryThreadCount) {
  TempDir dir;
  const std::string path = dir.File("renamed.log");
  std::string text = "#Fields: date time sc-status x-first\n";
  auto fill = [&text](uint64_t bytes) {
    while (text.size() < bytes) text += "2024-01-15 10:00:00 200 -\n";
  };
  fill(3 * kMiB);
  text += "#Fields: date time sc-status x-second\n";
  fill(10 * kMiB);
  WriteFile(path, text);
  Scan one = ScanFile(path, Options(1, kMiB, true));
  Scan three = ScanFile(path, Options(3, kMiB, true));
  ASSERT_TRUE(one.ok && three.ok);
  // Without this check a scan that fell back to one thread would pass by comparing equal work.
  EXPECT_EQ(three.stats.threads, 3u);
  // The compared text holds the line number and schema of each hit, so it also shows that numbers
  // run on across chunk borders.
  ExpectSameText(HitLines(three.analysis), HitLines(one.analysis));
}

// A header written again before every record keeps one section, not one copy
// of its format per line; a real change still starts a section. The same at
// every thread count.
TEST(PlainScanner, ARepeatedDirectiveKeepsNoSectionOfItsOwn) {
  TempDir dir;
  const std::string path = dir.File("repeated.log");
  const std::string first = "#Fields: date time sc-status\n";
  const std::string second = "#Fields: date time sc-status cs-uri-stem\n";
  const std::string record = "2024-01-15 10:00:00 200 /a\n";
  std::string text;
  uint64_t directives = 0;
  // The size is the total the text should reach, not an amount to add. The returned offset is that
  // of the first directive written by this call, which is where a new section should start.
  auto fill = [&](const std::string& directive, uint64_t bytes) {
    const uint64_t start = text.size();
    while (text.size() < bytes) {
      text += directive + record;
      ++directives;
    }
    return start;
  };
  // The changes come at 3 and 5 MiB, the borders of three chunks near 3.3 and 6.7 MiB. The second
  // and third chunk thus begin among repeats of a directive already in force, which must not open
  // a section when the chunks are joined.
  fill(first, 3 * kMiB);
  const uint64_t change = fill(second, 5 * kMiB);
  const uint64_t back = fill(first, 10 * kMiB);
  WriteFile(path, text);
  for (int32_t threads : {1, 3}) {
    Scan scan = ScanFile(path, Options(threads, kMiB));
    ASSERT_TRUE(scan.ok) << scan.error;
    // Repeats are still counted as directives, even though they add no section.
    EXPECT_EQ(scan.analysis.fieldsDirectives, directives);
    ASSERT_EQ(scan.stats.sections.size(), 3u) << threads;
    EXPECT_EQ(scan.stats.sections[0].offset, 0u);
    EXPECT_EQ(scan.stats.sections[1].offset, change);
    // Going back to the first directive opens a third section: only a repeat of the directive in
    // force is folded, not one seen earlier.
    EXPECT_EQ(scan.stats.sections[2].offset, back);
  }
}

// A file that switches between two directives at every record keeps a
// section per switch but only two copies of a format, at any thread count.
TEST(PlainScanner, AlternatingDirectivesShareOneCopyPerFormat) {
  TempDir dir;
  const std::string path = dir.File("alternating.log");
  // The two directives swap the last two columns. A record read under the wrong one would have a
  // path for its status, so the status counts below also prove that each record met its own
  // format.
  const std::string pairs[2] = {"#Fields: date time sc-status cs-uri-stem\n2024-01-15 10:00:00 200 /a\n",
                                "#Fields: date time cs-uri-stem sc-status\n2024-01-15 10:00:01 /b 404\n"};
  std::string text;
  uint64_t directives = 0;
  while (text.size() < 24 * kMiB) text += pairs[directives++ % 2];
  WriteFile(path, text);
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Scan scan = ScanFile(path, Options(threads, kMiB));
    ASSERT_TRUE(scan.ok) << scan.error;
    EXPECT_EQ(scan.analysis.statusCounts[200] + scan.analysis.statusCounts[404], directives);
    const std::vector<FieldsSection>& sections = scan.stats.sections;
    ASSERT_EQ(sections.size(), directives);
    // The set holds addresses, not contents, so equal formats stored twice would count as two.
    std::set<const LineFormat*> copies;
    for (const FieldsSection& section : sections) copies.insert(&*section.format);
    EXPECT_EQ(copies.size(), 2u);
    EXPECT_NE(&*sections[0].format, &*sections[1].format);
    // Sections alternate, so the last one has to share its copy with the first or second,
    // whichever has the same parity.
    EXPECT_EQ(&*sections[directives - 1].format, &*sections[(directives - 1) % 2].format);
    // The last section starts where the last pair was appended, which is its length before the end
    // of the text.
    EXPECT_EQ(sections[directives - 1].offset, text.size() - pairs[(directives - 1) % 2].size());
  }
}

TEST(PlainScanner, TheLastLineWithoutALineEndIsParsed) {
  TempDir dir;
  const std::string path = dir.File("open.log");
  // The file is 76 bytes, smaller than either block size, so the end of the file has to close the
  // last line.
  WriteFile(path, "#Fields: date time sc-status\n2024-01-15 10:00:00 200\n2024-01-15 10:00:01 404");
  for (uint64_t block : {uint64_t{4096}, uint64_t{16 * kMiB}}) {
    Scan scan = ScanFile(path, Options(1, block));
    ASSERT_TRUE(scan.ok);
    EXPECT_EQ(scan.analysis.lines, 2u);
    EXPECT_EQ(scan.analysis.statusCounts[404], 1u);
    // The directive counts as a line read but not as a record line, hence 3 here and 2 above.
    EXPECT_EQ(scan.analysis.linesRead, 3u);
  }
}

// A line belongs to the chunk in which it starts, however far it runs on.
TEST(PlainScanner, AChunkInsideOneLongLineParsesNothing) {
  TempDir dir;
  const std::string path = dir.File("long.log");
  const std::string head = "#Fields: date time sc-status cs-uri-stem\n";
  const std::string line = "2024-01-15 10:00:00 200 /" + std::string(50000, 'x') + "\n";
  WriteFile(path, head + line + line);
  ScanOptions options = Options(1, 4096, true);
  LineFormat format = ParseFieldsDirective(head.substr(0, head.size() - 1));

  ChunkResult inside;
  // The first record covers bytes 41 to 50,066, and this range of 141 to 20,041 lies wholly inside
  // it. No line starts here, so the chunk has nothing of its own.
  ScanChunk(path, options, head.size() + 100, head.size() + 20000, format, inside);
  ASSERT_TRUE(inside.ok);
  EXPECT_EQ(inside.analysis.linesRead, 0u);

  ChunkResult starting;
  // Starting exactly on the line makes it the chunk's own, although it ends about 30,000 bytes
  // past the range. The second record starts beyond the range and is left out.
  ScanChunk(path, options, head.size(), head.size() + 20000, format, starting);
  ASSERT_TRUE(starting.ok);
  ASSERT_EQ(starting.analysis.searchHits.size(), 1u);
  EXPECT_EQ(starting.analysis.searchHits[0].offset, head.size());
  // The stored length is capped, while the line itself has 50,025 bytes.
  EXPECT_EQ(starting.analysis.searchHits[0].length, kStoredLineMaxLength);
}

// A chunk reads its own range and past it only the rest of its last line: no
// whole block beyond its end.
TEST(PlainScanner, ChunksReadTheirRangeAndOnlyTheRestOfTheirLastLine) {
  TempDir dir;
  const std::string path = dir.File("access.log");
  std::string text;
  for (uint64_t n = 0; text.size() < 9 * kMiB; ++n) {
    text += "10.0.0." + std::to_string(n % 200) + " - - [15/Jan/2024:10:00:00 +0000] \"GET /a/" +
            std::to_string(n) + " HTTP/1.1\" 200 512\n";
  }
  WriteFile(path, text);
  for (int32_t threads : {1, 3}) {
    Scan scan = ScanFile(path, Options(threads, 4 * kMiB));
    ASSERT_TRUE(scan.ok) << scan.error;
    EXPECT_EQ(scan.stats.threads, static_cast<uint32_t>(threads));
    EXPECT_GE(scan.stats.bytesRead, text.size());
    // Each inner border may cost up to 64 KiB of extra reading. With one thread there is none, so
    // the two limits together demand exactly the size of the file.
    EXPECT_LE(scan.stats.bytesRead, text.size() + (threads - 1) * 65536) << threads;
  }

  // A W3C file analysed on several threads is read once: no block looks back
  // for the "#Fields:" line in force at its start. A search still does.
  const std::string w3c = "w3c.log";
  std::string lines = "#Fields: date time cs-uri-stem sc-status\n";
  while (lines.size() < 9 * kMiB)
    lines += "2024-01-15 10:00:00 /a/" + std::to_string(lines.size()) + " 200\n";
  WriteFile(dir.File(w3c), lines);
  Scan two = ScanFile(dir.File(w3c), Options(2, 4 * kMiB));
  ASSERT_TRUE(two.ok) << two.error;
  EXPECT_EQ(two.stats.threads, 2u);
  EXPECT_EQ(two.stats.reruns, 0u);
  EXPECT_EQ(two.stats.bytesRead, lines.size());
  Scan search = ScanFile(dir.File(w3c), Options(2, 4 * kMiB, true));
  ASSERT_TRUE(search.ok) << search.error;
  // The second chunk starts at the middle and the only directive is at the top, so the look-back
  // covers half the file: about 4.5 MiB on top of 9.
  EXPECT_GE(search.stats.bytesRead, lines.size() + lines.size() / 2 - 65536);
  EXPECT_LE(search.stats.bytesRead, lines.size() + lines.size() / 2 + 2 * 65536);
}

// The reads past a chunk's end grow up to the block and no further: a line
// that goes on for more than 48 of them past the border is still read whole,
// not cut where a doubled read size ran over to zero.
TEST(PlainScanner, ALineFarPastAChunkBorderIsReadWhole) {
  TempDir dir;
  const std::string path = dir.File("long.log");
  std::string text = "#Fields: date time sc-status cs-uri-stem\n";
  while (text.size() < 3 * kMiB) text += "2024-01-15 10:00:00 200 /a\n";
  // The long line runs from about 3 to 9 MiB and the border of two chunks is near 5.5 MiB. The
  // first chunk has to read some 3.5 MiB past its end, about 56 reads of 64 KiB, and the second
  // has to skip to the line's end.
  text += "2024-01-15 10:00:01 200 /" + std::string(6 * kMiB, 'y') + "\n";
  while (text.size() < 11 * kMiB) text += "2024-01-15 10:00:02 200 /b\n";
  WriteFile(path, text);
  Scan one = ScanFile(path, Options(1, 65536, true));
  Scan two = ScanFile(path, Options(2, 65536, true));
  ASSERT_TRUE(one.ok && two.ok);
  EXPECT_EQ(two.stats.threads, 2u);
  EXPECT_EQ(two.analysis.badLines, 0u);
  EXPECT_EQ(test::Hits(two.analysis), test::Hits(one.analysis));
}

// A chunk that starts under a repeated directive is parsed once: the section
// list keeps the first copy of the directive, the look-back finds the last.
TEST(PlainScanner, AChunkUnderARepeatedDirectiveIsParsedOnce) {
  TempDir dir;
  const std::string path = dir.File("repeated.log");
  const std::string a = "#Fields: date time cs-uri-stem sc-status\n";
  const std::string b = "#Fields: date time c-ip cs-uri-stem sc-status\n";
  std::string text = a;
  auto fill = [&](uint64_t size, bool withClient) {
    while (text.size() < size) {
      text += "2024-01-15 10:00:00 " + std::string(withClient ? "10.0.0.1 " : "") + "/p/" +
              std::to_string(text.size()) + " 200\n";
    }
  };
  // Directives end up at 0, 2 and 5 MiB and the borders at 3 and 6 MiB. The third chunk finds the
  // copy at 5 MiB, while the section list knows that format from 2 MiB, so the two must be matched
  // by format and not by offset.
  fill(2 * kMiB, false);
  text += b;
  fill(5 * kMiB, true);
  text += b;  // the header repeated, as at a restart
  fill(9 * kMiB, true);
  WriteFile(path, text);

  Scan one = ScanFile(path, Options(1, kMiB, true));
  Scan three = ScanFile(path, Options(3, kMiB, true));
  ASSERT_TRUE(one.ok && three.ok);
  ASSERT_EQ(three.stats.threads, 3u);
  ExpectSameText(test::Hits(three.analysis), test::Hits(one.analysis));
  EXPECT_EQ(three.stats.reruns, 2u);
  // Each later chunk looks back about 1 MiB; neither is read a second time.
  EXPECT_LE(three.stats.bytesRead, text.size() + 2 * kMiB + 4 * 65536);
}

TEST(PlainScanner, ReadOnlyCountsTheBytesWithoutParsing) {
  TempDir dir;
  const std::string path = dir.File("read.log");
  const std::string text = test::MakeW3cText({.seed = 5, .lines = 2000});
  WriteFile(path, text);
  ScanOptions options = Options(1, 4096);
  // The file is still read to its end, but no line is counted and no section is made.
  options.readOnly = 1;
  Scan scan = ScanFile(path, options);
  ASSERT_TRUE(scan.ok);
  EXPECT_EQ(scan.analysis.linesRead, 0u);
  EXPECT_TRUE(scan.stats.sections.empty());
  EXPECT_EQ(scan.stats.bytesRead, text.size());
}

TEST(PlainScanner, FailuresFailTheFile) {
  TempDir dir;
  const std::string path = dir.File("fail.log");
  const std::string text = test::MakeW3cText({.seed = 8, .lines = 3000});
  WriteFile(path, text);

  Scan missing = ScanFile(dir.File("missing.log"), Options(1));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "cannot open file");

  // A read that fails half way does not pass for the whole file.
  platform::InjectFault(platform::FaultPoint::Read, 3, EIO);
  Scan broken = ScanFile(path, Options(1, 4096));
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.error, "cannot read file");
  // The fault is cleared before the next scan, which has to fail for its own reason.
  platform::ClearFaults();

  // An exception inside a chunk thread becomes the file's failure.
  SetRecordObserver([](const LogRecord&) { throw std::runtime_error("injected"); });
  Scan thrown = ScanFile(path, Options(1, 4096));
  // The observer is taken away before the chunk scans below, whose records would otherwise throw
  // as well.
  SetRecordObserver(nullptr);
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.error, "cannot read file");

  // A range that runs past the end of the file: the file shrank meanwhile.
  ChunkResult shrunk;
  ScanChunk(path, Options(1, 4096), 0, text.size() + 5000, LineFormat(), shrunk);
  EXPECT_FALSE(shrunk.ok);
  ChunkResult whole;
  // The same call with the true size succeeds, so it is the end of the range alone that fails the
  // one above.
  ScanChunk(path, Options(1, 4096), 0, text.size(), LineFormat(), whole);
  EXPECT_TRUE(whole.ok);
}

TEST(PlainScanner, ReadRangeAndLastCompleteLineEnd) {
  TempDir dir;
  const std::string path = dir.File("lines.log");
  std::string text(100000, 'a');
  text[30000] = '\n';
  WriteFile(path, text);
  // The result is the offset just after the last LF before the given position, or 0 if there is
  // none. The LF at 30,000 therefore gives 30,001.
  EXPECT_EQ(LastCompleteLineEnd(path, 100000), 30001u);
  EXPECT_EQ(LastCompleteLineEnd(path, 30000), 0u);  // the LF at 30,000 is not before it
  EXPECT_EQ(LastCompleteLineEnd(path, 30001), 30001u);
  // A missing file gives the same 0 as a file without a line end.
  EXPECT_EQ(LastCompleteLineEnd(dir.File("missing.log"), 100), 0u);
  WriteFile(dir.File("none.log"), std::string(70000, 'b'));
  EXPECT_EQ(LastCompleteLineEnd(dir.File("none.log"), 70000), 0u);

  std::string out;
  // Bytes 29,998 to 30,001 are two letters, the LF and one more letter.
  EXPECT_TRUE(ReadRange(path, 29998, 4, out));
  EXPECT_EQ(out, "aa\na");
  // Only two of the ten bytes exist. The call reports failure but leaves what it could read in the
  // output.
  EXPECT_FALSE(ReadRange(path, 99998, 10, out));
  EXPECT_EQ(out, "aa");
  // An empty range succeeds and clears what the previous call left in the output.
  EXPECT_TRUE(ReadRange(path, 5, 0, out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(ReadRange(dir.File("missing.log"), 0, 1, out));
}

}  // namespace
}  // namespace tarv

namespace tarv {
namespace {

TEST(PlainScanner, TheFieldsLineBeforeABorderIsTheLastThatStartsBeforeIt) {
  TempDir dir;
  const std::string path = dir.File("fields.log");
  const std::string a = "#Fields: date time sc-status\n";
  const std::string b = "#Fields: date time cs-uri-stem sc-status\r\n";
  const std::string record = "2024-01-15 10:00:00 200\n";
  // The remark holds "#Fields:" in the middle of its line, and only a line that begins with it may
  // be found.
  const std::string text = "#Version: 1.0\n" + a + record + "#Remark: x #Fields: no\n" + record + b + record;
  WriteFile(path, text);
  // The version line takes 14 bytes. It also keeps offset 0 free of a directive, so that 0 can
  // mean none in the table.
  const uint64_t atA = 14;
  const uint64_t atB = text.find(b);
  struct Case {
    uint64_t begin;
    uint64_t border;
    // This is how many bytes before the border the search may go. The directives start at 14 and
    // 114, so from 114 a limit of 99 reaches back only to 15 and misses the first by one byte.
    uint64_t limit;
    uint64_t offset;  // 0: none found
  } cases[] = {
      {0, text.size(), 1000, atB},  // the last one wins, its CR kept
      {0, atB, 1000, atA},          // a line starting on the border is the chunk's own
      {0, atB + 1, 1000, atB},      // one starting just before it counts
      {0, atB, atB - atA - 1, 0},   // beyond the limit
      {atA + 1, atB, 1000, 0},      // before the scan's beginning
      {atA, atA + 3, 1000, atA},    // a directive that crosses the border
      {0, atA, 1000, 0},            // only a version line before
  };
  for (const Case& c : cases) {
    FieldsSection found;
    uint64_t bytesRead = 0;
    const bool any = FindFieldsLineBefore(path, c.begin, c.border, c.limit, found, bytesRead);
    // Reading is counted even when no directive is found.
    EXPECT_GT(bytesRead, 0u);
    EXPECT_EQ(any, c.offset != 0) << c.border;
    if (!any || c.offset == 0) continue;
    EXPECT_EQ(found.offset, c.offset);
    const std::string& line = c.offset == atA ? a : b;
    // Only the LF is dropped. The second directive keeps its CR, so the expected format comes from
    // the same bytes the search has to parse.
    const LineFormat expected = ParseFieldsDirective(line.substr(0, line.size() - 1));
    EXPECT_TRUE(std::equal(std::begin(found.format->fieldColumn), std::end(found.format->fieldColumn),
                           std::begin(expected.fieldColumn)));
    EXPECT_EQ(found.format->schemaId, expected.schemaId);
  }
}

// A chunk parsed early under the format found before it takes its sections
// from that parse: they must not depend on the format a chunk starts with.
TEST(PlainScanner, TheSectionsOfAChunkDoNotDependOnItsStartFormat) {
  TempDir dir;
  const std::string path = dir.File("sections.log");
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    // Directives come before records 0, 250, 500 and so on, twelve in all and alternating, half of
    // them with CRLF line ends.
    if (i % 250 == 0) text += i % 500 == 0 ? "#Fields: date time sc-status\n" : "#Fields: date time c-ip\r\n";
    text += "2024-01-15 10:00:00 " + std::to_string(200 + i % 3) + "\n";
  }
  WriteFile(path, text);
  const LineFormat head = ParseFieldsDirective("#Fields: date time sc-status");
  const LineFormat other = ParseFieldsDirective("#Fields: date time c-ip");
  const uint64_t second = text.find("#Fields: date time c-ip");
  // The starts lie exactly on a directive or one byte into it. One byte in, that directive belongs
  // to the chunk before and this one opens with plain records.
  for (uint64_t from : {uint64_t{0}, uint64_t{1}, second, second + 1}) {
    // An end at the second directive leaves it to the next chunk, so that case has no change of
    // format to report.
    for (uint64_t to : {second, text.size() / 2, text.size()}) {
      if (to <= from) continue;
      ChunkResult underHead;
      ChunkResult underOther;
      // From offset 0 the first directive equals this start format. A chunk that dropped it as a
      // repeat would list one section fewer than under the other format.
      ScanChunk(path, Options(1, 4096), from, to, head, underHead);
      ScanChunk(path, Options(1, 4096), from, to, other, underOther);
      ASSERT_TRUE(underHead.ok && underOther.ok);
      // The loop below indexes both lists by the size of one, so a difference in size has to stop
      // the test here.
      ASSERT_EQ(underOther.sections.size(), underHead.sections.size()) << from << "-" << to;
      for (size_t i = 0; i < underHead.sections.size(); ++i) {
        EXPECT_EQ(underOther.sections[i].offset, underHead.sections[i].offset);
        EXPECT_EQ(underOther.sections[i].format->schemaId, underHead.sections[i].format->schemaId);
      }
    }
  }
}

}  // namespace
}  // namespace tarv
