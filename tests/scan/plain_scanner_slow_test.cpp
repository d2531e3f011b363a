// Files of several chunks: a chunk is started only for every 4 MiB of a file,
// so each of these scans a few mebibytes several times over.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logs/formats/w3c_fields.h"
#include "scan/plain_scanner.h"
#include "tests/scan/scan_compare.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::ExpectSameText;
using test::HitLines;
using test::Hits;
using test::kMiB;
using test::MakeLog;
using test::Options;
using test::Scan;
using test::ScanFile;
using test::SectionList;
using test::Statistics;
using test::TempDir;
using test::WriteFile;

TEST(PlainScanner, EveryThreadCountGivesTheSameRecordsSamplesAndLineNumbers) {
  TempDir dir;
  const std::string path = dir.File("u_ex.log");
  const std::string text = MakeLog(11, 13 * kMiB);
  WriteFile(path, text);

  Scan oneHits = ScanFile(path, Options(1, 16 * kMiB, true));
  Scan oneStats = ScanFile(path, Options(1, 16 * kMiB));
  ASSERT_TRUE(oneHits.ok && oneStats.ok);
  test::OracleResult oracle = test::W3cOracle().Parse(text);
  EXPECT_EQ(oneStats.analysis.lines, oracle.records.size() + oracle.rejected);
  ExpectSameText(HitLines(oneHits.analysis), HitLines(oracle));
  EXPECT_EQ(oneStats.analysis.linesRead, oracle.linesRead);
  EXPECT_EQ(oneStats.stats.threads, 1u);
  EXPECT_EQ(oneStats.stats.bytes, text.size());
  EXPECT_GT(oneStats.stats.sections.size(), 10u);

  uint32_t reruns = 0;
  for (int32_t threads : {2, 3, 8}) {
    for (uint64_t block : {uint64_t{4096}, uint64_t{1000000}}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", block " + std::to_string(block));
      Scan hits = ScanFile(path, Options(threads, block, true));
      Scan stats = ScanFile(path, Options(threads, block));
      ASSERT_TRUE(hits.ok && stats.ok) << hits.error << stats.error;
      ExpectSameText(Hits(hits.analysis), Hits(oneHits.analysis));
      ExpectSameText(Statistics(stats.analysis), Statistics(oneStats.analysis));
      EXPECT_EQ(SectionList(stats.stats), SectionList(oneStats.stats));
      EXPECT_EQ(stats.stats.threads, std::min<uint32_t>(threads, 4));
      reruns += hits.stats.reruns;
      EXPECT_GE(stats.stats.bytesRead, text.size());
    }
  }
  // The text switches its fields every hundred lines or so: the chunks of a
  // search start under other fields and are parsed again.
  EXPECT_GT(reruns, 0u);
}

// A file of two halves whose lengths put the border of a two-chunk scan at
// the given distance from the end of the first half's last line.
std::string TwoHalves(int64_t delta) {
  const int64_t half = 4 * kMiB + 12345;
  std::string head = "#Fields: date time cs-uri-stem sc-status\n";
  std::string line = "2024-01-15 10:00:00 /a 200 ";
  std::string first = head;
  uint64_t n = 0;
  auto fill = [&](std::string& part, int64_t size, char pad) {
    while (static_cast<int64_t>(part.size()) < size - 200) part += line + std::to_string(n++) + "\n";
    part += line + std::string(static_cast<size_t>(size) - part.size() - line.size() - 1, pad) + "\n";
  };
  fill(first, half + delta, 'p');
  std::string second;
  fill(second, half - delta, 'q');
  return first + second;
}

TEST(PlainScanner, BordersInsideLinesOnLineStartsAndOnLineEndsLoseNoLine) {
  TempDir dir;
  struct Case {
    const char* name;
    int64_t delta;
  };
  for (Case c : std::vector<Case>{
           {"on a line start", 0}, {"on a LF", 1}, {"inside a line", 10}, {"one byte into a line", -1}}) {
    SCOPED_TRACE(c.name);
    const std::string text = TwoHalves(c.delta);
    const std::string path = dir.File("halves.log");
    WriteFile(path, text);
    std::vector<uint64_t> borders = ChunkBorders(0, text.size(), 2);
    ASSERT_EQ(borders.size(), 3u);
    EXPECT_EQ(text[borders[1] + c.delta - 1], '\n');  // the first half's last LF
    Scan one = ScanFile(path, Options(1, 8192, true));
    Scan two = ScanFile(path, Options(2, 8192, true));
    ASSERT_TRUE(one.ok && two.ok);
    EXPECT_EQ(two.stats.threads, 2u);
    ExpectSameText(Hits(two.analysis), Hits(one.analysis));
    EXPECT_EQ(one.analysis.searchHits.size(), std::count(text.begin(), text.end(), '\n') - 1);
  }
}

TEST(PlainScanner, ChunksStartingAfterAFieldsChangeAreParsedAgain) {
  TempDir dir;
  const std::string path = dir.File("change.log");
  const std::string fieldsA = "#Fields: date time cs-uri-stem sc-status time-taken\n";
  const std::string fieldsB = "#Fields: date time sc-status cs-uri-stem c-ip\n";
  std::string text = "#Version: 1.0\n" + fieldsA;
  for (int i = 0; text.size() < 7 * kMiB + 500000; ++i)
    text += "2024-01-15 10:00:00 /a/" + std::to_string(i) + " 200 15\n";
  const uint64_t change = text.size();
  text += fieldsB;
  for (int i = 0; text.size() < 12 * kMiB + 100; ++i)
    text += "2024-01-15 11:00:00 404 /b/" + std::to_string(i) + " 10.0.0.1\n";
  WriteFile(path, text);

  Scan one = ScanFile(path, Options(1, 16 * kMiB, true));
  Scan four = ScanFile(path, Options(4, 1 * kMiB, true));
  ASSERT_TRUE(one.ok && four.ok);
  EXPECT_EQ(four.stats.threads, 4u);
  EXPECT_EQ(four.stats.reruns, 1u);  // the chunk from three quarters on; the one from half way began before
  ExpectSameText(Hits(four.analysis), Hits(one.analysis));
  ASSERT_EQ(four.stats.sections.size(), 2u);
  EXPECT_EQ(four.stats.sections[1].offset, change);
  EXPECT_EQ(four.analysis.badLines, 0u);

  // With the directive at the top only, later chunks start under it at once.
  const std::string steady = dir.File("steady.log");
  WriteFile(steady, text.substr(0, change));
  Scan plain = ScanFile(steady, Options(4, 1 * kMiB));
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(plain.stats.threads, 2u);
  EXPECT_EQ(plain.stats.reruns, 0u);
  EXPECT_EQ(plain.analysis.badLines, 0u);
}

TEST(PlainScanner, AccessLogsGiveTheSameResultsOnEveryThreadCount) {
  TempDir dir;
  const std::string path = dir.File("access.log");
  const std::string lines = test::ReadFile(test::TestData("logs/nginx/combined_request_time.log"));
  std::string text;
  while (text.size() < 9 * kMiB) text += lines;
  WriteFile(path, text);
  Scan one = ScanFile(path, Options(1, 16 * kMiB, true));
  ASSERT_TRUE(one.ok);
  EXPECT_GT(one.analysis.searchHits.size(), 10000u);
  for (int32_t threads : {2, 3}) {
    Scan many = ScanFile(path, Options(threads, 65536, true));
    ASSERT_TRUE(many.ok);
    EXPECT_EQ(many.stats.threads, static_cast<uint32_t>(threads));
    EXPECT_EQ(many.stats.reruns, 0u);
    ASSERT_EQ(many.stats.sections.size(), 1u);
    EXPECT_TRUE(many.stats.sections[0].format->ncsa);
    ExpectSameText(Hits(many.analysis), Hits(one.analysis));
  }
}

// A run of NUL bytes longer than any carried line (the tail a crash can leave
// in a preallocated log) is one bad line; the lines around it are read, the
// same at every thread count and block size.
TEST(PlainScanner, ALineLongerThanSixteenMebibytesIsOneBadLine) {
  TempDir dir;
  std::string good;
  for (int i = 0; i < 1000; ++i) good += "2024-01-15 10:00:" + std::to_string(10 + i % 50) + " 200 /a\n";
  const std::string head = "#Fields: date time sc-status cs-uri-stem\n" + good;
  const std::string nuls(kMaxCarriedLine + kMiB, '\0');
  const struct {
    const char* name;
    std::string text;
    uint64_t lines;
  } cases[] = {
      {"tail.log", head + nuls, 1001},
      {"middle.log", head + nuls + "\n" + good, 2001},
      {"record.log", head + "2024-01-15 10:00:00 200 /" + std::string(kMaxCarriedLine, 'x') + "\n" + good, 2001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    WriteFile(path, c.text);
    Scan one = ScanFile(path, Options(1, kMiB, true));
    ASSERT_TRUE(one.ok) << one.error;
    EXPECT_EQ(one.analysis.lines, c.lines);
    EXPECT_EQ(one.analysis.badLines, 1u);
    EXPECT_EQ(one.analysis.searchHits.size(), c.lines - 1);
    for (int32_t threads : {1, 3}) {
      for (uint64_t block : {4 * kMiB, 16 * kMiB}) {
        Scan other = ScanFile(path, Options(threads, block, true));
        ASSERT_TRUE(other.ok) << other.error;
        ExpectSameText(Hits(other.analysis), Hits(one.analysis));
      }
    }
  }
}

}  // namespace
}  // namespace tarv
