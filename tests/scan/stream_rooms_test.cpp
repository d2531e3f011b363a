// Compressed streams longer than a room, parsed in pieces on several threads:
// the result is that of one pass, at every thread count. Rooms are shrunk
// through the block size so that a few mebibytes make many of them.

#include "scan/stream_rooms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/summary_file.h"
#include "logs/compressed/inflate_pipeline.h"
#include "logs/formats/w3c_fields.h"
#include "logs/query/query.h"
#include "scan/scan_driver.h"
#include "scan/stream_scanner.h"
#include "tests/scan/archive_writer.h"
#include "tests/scan/scan_compare.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::ExpectSameText;
using test::kMiB;
using test::SectionList;
using test::TempDir;

constexpr uint64_t kRoom = 262144;

struct StreamScan {
  bool ok = false;
  std::string error;
  Analysis analysis;
  ScanStats stats;
};

ScanOptions RoomOptions(int32_t threads) {
  ScanOptions options;
  options.threads = threads;
  options.blockSize = kRoom;
  return options;
}

StreamScan ScanGzip(const std::string& path, const ScanOptions& options) {
  StreamScan scan;
  Inflater inflater;
  InitInflater(inflater);
  EXPECT_TRUE(inflater.file.Open(path));
  scan.ok = ScanStream(inflater, false, options, scan.analysis, scan.stats, scan.error);
  return scan;
}

// The summary file of a scan with a fixed time of making: two scans differ
// only where their analyses and sections do.
std::string Summary(const Analysis& analysis, const ScanStats& stats) {
  SummaryHeader header;
  header.madeAt = 1;
  ScanStats sections;
  sections.sections = stats.sections;
  std::string bytes;
  EXPECT_TRUE(WriteSummary(analysis, sections, header, bytes));
  return bytes;
}

void ExpectSameScan(const StreamScan& actual, const StreamScan& expected) {
  ASSERT_TRUE(actual.ok) << actual.error;
  EXPECT_EQ(SectionList(actual.stats), SectionList(expected.stats));
  EXPECT_EQ(actual.stats.bytes, expected.stats.bytes);
  EXPECT_EQ(actual.stats.bytesRead, expected.stats.bytesRead);
  EXPECT_EQ(actual.stats.unpackedBytes, expected.stats.unpackedBytes);
  ExpectSameText(test::Statistics(actual.analysis), test::Statistics(expected.analysis));
  EXPECT_TRUE(Summary(actual.analysis, actual.stats) == Summary(expected.analysis, expected.stats));
}

std::string AccessLogText(uint64_t bytes) {
  const std::string lines = test::ReadFile(test::TestData("logs/nginx/combined_request_time.log"));
  std::string text;
  while (text.size() < bytes) text += lines;
  return text;
}

// Every 50th line longer than the pieces a room is parsed in (a 64th of it).
std::string LongLinesText(uint64_t bytes) {
  std::string text = "#Fields: date time cs-uri-stem sc-status\n";
  for (uint64_t n = 0; text.size() < bytes; ++n) {
    const std::string stem = n % 50 == 0 ? "/long/" + std::string(kRoom / 32, 'x') : "/a/" + std::to_string(n % 300);
    text += "2024-01-15 10:" + std::to_string(10 + n % 50) + ":00 " + stem + " 200\n";
  }
  return text;
}

TEST(StreamRooms, EveryThreadCountGivesTheSummaryOfOnePass) {
  TempDir dir;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      // Several "#Fields:" sets, long lines, damaged lines, no final line end.
      {"w3c", test::MakeLog(5, 6 * kMiB, 2).substr(0, 6 * kMiB)},
      {"access", AccessLogText(4 * kMiB)},
      {"lines longer than a piece", LongLinesText(3 * kMiB)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".gz");
    test::WriteFile(path, test::GzipMember(c.text));
    const StreamScan one = ScanGzip(path, RoomOptions(1));
    ASSERT_TRUE(one.ok) << one.error;
    EXPECT_EQ(one.stats.threads, 1u);
    EXPECT_EQ(one.stats.unpackedBytes, c.text.size());
    EXPECT_EQ(one.analysis.linesRead, std::count(c.text.begin(), c.text.end(), '\n') + (c.text.back() != '\n'));
    for (int32_t threads : {2, 3, 8}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      const StreamScan many = ScanGzip(path, RoomOptions(threads));
      ExpectSameScan(many, one);
      // At two, the decoder's thread and one that parses every room.
      EXPECT_EQ(many.stats.threads, static_cast<uint32_t>(threads));
      // The texts of stored lines that the merge left without a sample are gone.
      EXPECT_EQ(many.analysis.lineTexts.size(), one.analysis.lineTexts.size());
    }
  }
}

// Lines of one length, so that a stored entry puts the room borders where the
// test can find them and replace the lines there by directives.
constexpr size_t kLineBytes = 64;

std::string DataLine(uint64_t n) {
  char time[16];
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", static_cast<unsigned>(10 + n / 216000),
                static_cast<unsigned>(n / 3600 % 60), static_cast<unsigned>(n / 60 % 60));
  std::string line = "2024-01-15 " + std::string(time) + " /a/" + std::to_string(n % 5000) + " 200";
  line.insert(line.size() - 4, kLineBytes - 1 - line.size(), 'x');
  return line + "\n";
}

// A directive of kLineBytes: the padding is one more column nothing reads.
std::string Directive(const std::string& columns) {
  std::string line = "#Fields: " + columns + " x-pad";
  line.append(kLineBytes - 1 - line.size(), 'd');
  return line + "\n";
}

// Where each room of a stream begins.
std::vector<uint64_t> RoomStarts(const SourceFile& file, uint64_t roomBytes) {
  Inflater inflater;
  std::string error;
  EXPECT_TRUE(OpenZipStream(file, inflater, error)) << error;
  platform::ScanBuffer first;
  platform::ScanBuffer second;
  platform::ScanBuffer* rooms[] = {&first, &second};
  InflatePipeline pipeline(inflater, rooms, roomBytes);
  std::vector<uint64_t> starts;
  InflatedText text;
  size_t room = 0;
  while (pipeline.Take(text, room, error)) {
    starts.push_back(text.base + text.begin);
    if (text.last) break;
    pipeline.GiveBack(room);
  }
  return starts;
}

struct DriverScan {
  bool ok = false;
  std::string error;
  Analysis analysis;
  ScanStats stats;
};

DriverScan Analyze(const std::string& path, const ScanOptions& options) {
  DriverScan scan;
  SourceSet set;
  EXPECT_TRUE(BuildSourceSet({path}, set, scan.error)) << scan.error;
  scan.ok = AnalyzeSources(set, options, scan.analysis, scan.stats, scan.error);
  return scan;
}

// Data lines are good under the first directive and bad under the other
// (the status column holds a path), so a room parsed under the wrong format
// shows in every count. Directives stand as the first and the last line of
// rooms, one repeats the format in force (which keeps no section) and two
// follow each other across a border.
TEST(StreamRooms, DirectivesAtRoomBordersHoldForTheLinesAfterThem) {
  TempDir dir;
  const std::string good = "date time cs-uri-stem sc-status";
  const std::string bad = "date time sc-status cs-uri-stem";
  std::vector<std::string> lines{Directive(good)};
  while (lines.size() * kLineBytes < 3 * kMiB) lines.push_back(DataLine(lines.size()));
  std::string text;
  const std::string path = dir.File("borders.zip");
  auto write = [&] {
    text.clear();
    for (const std::string& line : lines) text += line;
    test::WriteFile(path, test::ZipArchive({{.name = "u_ex240115.log", .data = text, .method = 0}}));
  };
  write();
  SourceSet set;
  std::string error;
  ASSERT_TRUE(BuildSourceSet({path}, set, error)) << error;
  ASSERT_EQ(set.files.size(), 1u);
  const std::vector<uint64_t> starts = RoomStarts(set.files[0], kRoom);
  ASSERT_GE(starts.size(), 10u);
  auto lineAt = [&](size_t room) {
    EXPECT_EQ(starts[room] % kLineBytes, 0u);
    return starts[room] / kLineBytes;
  };
  lines[lineAt(2)] = Directive(bad);       // first line of a room
  lines[lineAt(4) - 1] = Directive(good);  // last line of a room
  lines[lineAt(6) - 1] = Directive(bad);   // two across a border
  lines[lineAt(6)] = Directive(good);
  lines[lineAt(8)] = Directive(good);  // a repeat of the format in force
  write();
  // Lines of one length keep the borders where they were.
  ASSERT_EQ(RoomStarts(set.files[0], kRoom), starts);

  const DriverScan one = Analyze(path, RoomOptions(1));
  ASSERT_TRUE(one.ok) << one.error;
  EXPECT_EQ(one.stats.threads, 1u);
  EXPECT_EQ(one.analysis.fieldsDirectives, 6u);
  const uint64_t badLines = lineAt(4) - 1 - lineAt(2) - 1;
  EXPECT_EQ(one.analysis.badLines, badLines);
  const std::vector<uint64_t> expected{0, starts[2], starts[4] - kLineBytes, starts[6] - kLineBytes, starts[6]};
  std::vector<uint64_t> offsets;
  for (const FieldsSection& section : one.stats.sections) offsets.push_back(section.offset);
  EXPECT_EQ(offsets, expected);
  for (int32_t threads : {2, 3, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const DriverScan many = Analyze(path, RoomOptions(threads));
    ASSERT_TRUE(many.ok) << many.error;
    EXPECT_EQ(many.stats.threads, static_cast<uint32_t>(threads));
    EXPECT_EQ(SectionList(many.stats), SectionList(one.stats));
    EXPECT_EQ(many.analysis.badLines, badLines);
    ExpectSameText(test::Statistics(many.analysis), test::Statistics(one.analysis));
    EXPECT_TRUE(Summary(many.analysis, many.stats) == Summary(one.analysis, one.stats));
  }
}

TEST(StreamRooms, FormatAfterLinesTakesTheLastFieldsLineThatStartsALine) {
  const LineFormat before = ParseFieldsDirective("#Fields: date time cs-uri-stem");
  const struct {
    const char* name;
    std::string text;
    const char* after;  // null: the format before
  } cases[] = {
      {"no comment", "2024-01-15 10:00:00 /a\n", nullptr},
      {"other comments", "#Version: 1.0\n#Date: 2024-01-15\n", nullptr},
      {"not at a line start", "2024-01-15 10:00:00 /a#Fields: c-ip\n", nullptr},
      {"first line", "#Fields: c-ip\n2024 /a\n", "#Fields: c-ip"},
      {"last of several", "#Fields: c-ip\nx\n#Fields: sc-status\r\nx\n", "#Fields: sc-status\r"},
      {"a CR inside", "#Fields: c-ip\rsc-status\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const uint8_t*>(c.text.data());
    const LineFormat after = FormatAfterLines(data, 0, c.text.size(), before);
    const LineFormat expected = c.after != nullptr ? ParseFieldsDirective(c.after) : before;
    EXPECT_TRUE(SameFormat(after, expected));
    EXPECT_EQ(after.columnNames, expected.columnNames);
  }
}

// Damage in a later room fails the stream; a stream cut short in a later room
// keeps the whole lines before the cut, at any thread count.
TEST(StreamRooms, FailuresOfALaterRoomFailTheStream) {
  TempDir dir;
  const std::string text = test::MakeLog(7, 3 * kMiB);
  const std::string gz = test::GzipMember(text);
  std::string damaged = gz;
  damaged[damaged.size() - 4] ^= 1;  // the length of the text, at its end
  const std::string cut = gz.substr(0, gz.size() * 3 / 4);
  const std::string decoded = test::GunzipPrefix(cut);
  const uint64_t wholeLines =
      static_cast<uint64_t>(std::count(decoded.begin(), decoded.begin() + decoded.rfind('\n') + 1, '\n'));
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"cut.gz", cut, ""},
      {"damaged.gz", damaged, "gzipInvalid"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File(c.name);
    test::WriteFile(path, c.bytes);
    for (int32_t threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + " at threads " + std::to_string(threads));
      const StreamScan scan = ScanGzip(path, RoomOptions(threads));
      EXPECT_EQ(scan.ok, *c.error == '\0');
      EXPECT_EQ(scan.error, c.error);
      if (!scan.ok) continue;
      EXPECT_EQ(scan.stats.truncated, 1);
      EXPECT_EQ(scan.analysis.linesRead, wholeLines);
    }
  }
}

// What two scans of one text should agree on when one of them dropped a line
// the other read as a bad line: the counts, line numbers and days.
std::string Counts(const Analysis& a) {
  std::string out = "lines " + std::to_string(a.lines) + " bad " + std::to_string(a.badLines) + " read " +
                    std::to_string(a.linesRead) + " status";
  for (size_t s = 0; s < a.statusCounts.size(); ++s) {
    if (a.statusCounts[s] != 0) out += " " + std::to_string(s) + ":" + std::to_string(a.statusCounts[s]);
  }
  out += "\ndays";
  for (const DayStats& day : a.days) out += " " + std::to_string(day.date);
  out += "\nhits";
  for (const StoredLine& hit : a.searchHits) out += " " + std::to_string(hit.lineNumber);
  return out;
}

// A line longer than a room is one bad line, as a line longer than a plain
// file's carry is: the lines after it are read with their own numbers, at
// every thread count and with a search. The same text with a short bad line
// in its place gives the same counts.
TEST(StreamRooms, ALineLongerThanARoomIsOneBadLine) {
  TempDir dir;
  const std::string text = test::MakeLog(7, 3 * kMiB);
  const std::string head = text.substr(0, text.find('\n', kMiB) + 1);
  const std::string tail = text.substr(head.size());
  const std::string record = "2024-01-15 10:00:00 /";
  const struct {
    const char* name;
    std::string text;
    std::string shortText;
  } cases[] = {
      {"one room", head + record + std::string(kRoom, 'x') + "\n" + tail, head + "x\n" + tail},
      {"three rooms", head + std::string(3 * kRoom, 'y') + "\n" + tail, head + "x\n" + tail},
      {"the last line", text + record + std::string(2 * kRoom, 'z'), text + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("long.gz");
    const std::string shortPath = dir.File("short.gz");
    test::WriteFile(path, test::GzipMember(c.text));
    test::WriteFile(shortPath, test::GzipMember(c.shortText));
    for (int32_t threads : {1, 3}) {
      for (bool search : {false, true}) {
        SCOPED_TRACE("threads " + std::to_string(threads) + (search ? " with a search" : ""));
        ScanOptions options = RoomOptions(threads);
        if (search) {
          options.search = &test::EveryLine();
          options.searchLimit = 100000000;
        }
        const StreamScan scan = ScanGzip(path, options);
        const StreamScan expected = ScanGzip(shortPath, options);
        ASSERT_TRUE(scan.ok) << scan.error;
        ASSERT_TRUE(expected.ok) << expected.error;
        EXPECT_EQ(Counts(scan.analysis), Counts(expected.analysis));
        EXPECT_EQ(scan.stats.unpackedBytes, c.text.size());
      }
    }
  }
}

TEST(StreamRooms, OneRoomStartsNoThreadAndASearchParsesOnOne) {
  TempDir dir;
  const std::string text = test::MakeLog(3, 2 * kMiB);
  const std::string small = dir.File("small.gz");
  const std::string large = dir.File("large.gz");
  test::WriteFile(small, test::GzipMember(text.substr(0, kRoom / 2)));
  test::WriteFile(large, test::GzipMember(text));

  const StreamScan fits = ScanGzip(small, RoomOptions(8));
  ASSERT_TRUE(fits.ok) << fits.error;
  EXPECT_EQ(fits.stats.threads, 1u);

  ScanOptions search = RoomOptions(4);
  search.search = &test::EveryLine();
  search.searchLimit = 100000000;
  const StreamScan many = ScanGzip(large, search);
  ASSERT_TRUE(many.ok) << many.error;
  EXPECT_EQ(many.stats.threads, 2u);  // and the decoder's
  search.threads = 1;
  const StreamScan one = ScanGzip(large, search);
  ASSERT_TRUE(one.ok) << one.error;
  ExpectSameText(test::Hits(many.analysis), test::Hits(one.analysis));
  EXPECT_GT(many.analysis.searchHits.size(), 1000u);
}

}  // namespace
}  // namespace tarv
