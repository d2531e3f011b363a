// A whole file analysed on several threads gives the summary of one pass,
// byte for byte, whatever its lines do at the borders of the blocks.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/summary_file.h"
#include "scan/plain_scanner.h"
#include "tests/scan/scan_compare.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::kMiB;
using test::Options;
using test::Scan;
using test::ScanFile;
using test::TempDir;
using test::WriteFile;

std::string Line(int day, int second, const std::string& client, const std::string& stem, int status) {
  char time[32];
  std::snprintf(time, sizeof time, "2024-01-%02d %02d:%02d:%02d", day, second / 3600 % 24, second / 60 % 60,
                second % 60);
  return std::string(time) + " " + client + " GET " + stem + " " + std::to_string(status) + " 15\n";
}

const std::string kFields = "#Fields: date time c-ip cs-method cs-uri-stem sc-status time-taken\n";
const std::string kOtherFields = "#Fields: date time c-ip cs-method cs-uri-stem sc-status\n";

// Clients that come back in the same minute all through the file, with
// failed logins, days that interleave and times that go back; variant 4
// names endpoints by the thousand, more than the first tables of each
// partition hold.
std::string Traffic(size_t bytes, int variant) {
  std::string text = kFields;
  for (int i = 0; text.size() < bytes; ++i) {
    const int day = 14 + (i / 5000) % 3 + (variant == 1 && i % 7 == 0 ? 1 : 0);
    const int second = i / 3 % 86400 - (variant == 1 && i % 11 == 0 ? 120 : 0);
    const std::string client = "10.0." + std::to_string(i % 37) + "." + std::to_string(i % 5);
    const int status = i % 13 == 0 ? 401 : i % 17 == 0 ? 500 : i % 19 == 0 ? 404 : 200;
    const std::string stem = i % 13 == 0    ? "/login"
                             : variant == 4 ? "/page/p" + std::to_string(i % 1201)
                                            : "/page/" + std::to_string(i % 301);
    text += Line(day, second < 0 ? 0 : second, client, stem, status);
    if (variant == 2 && i % 9000 == 4500) text += i % 18000 == 4500 ? kOtherFields : kFields;
    if (variant == 3 && i % 3000 == 1500) {
      text += Line(day, second, client, "/" + std::string(static_cast<size_t>(20000 + i * 7 % 90000), 'l'), 200);
    }
  }
  return text;
}

TEST(PlainPipeline, EveryThreadCountAndBlockSizeGivesTheOnePassSummary) {
  TempDir dir;
  std::string access;
  for (int i = 0; access.size() < 5 * kMiB; ++i) {
    access += "10.1.0." + std::to_string(i % 211) + " - - [15/Jan/2024:10:" + std::to_string(10 + i / 60 % 50) +
              ":" + std::to_string(10 + i % 50) + " +0000] \"GET /a/" + std::to_string(i % 97) +
              " HTTP/1.1\" " + (i % 23 == 0 ? "500" : "200") + " 512\n";
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"steady", Traffic(5 * kMiB, 0)},
      {"days and times out of order", Traffic(5 * kMiB, 1)},
      {"fields changing", Traffic(5 * kMiB, 2)},
      {"lines longer than a block", Traffic(5 * kMiB, 3)},
      {"many endpoints", Traffic(5 * kMiB, 4)},
      {"byte order mark, no final line end", "\xEF\xBB\xBF" + Traffic(5 * kMiB, 2) + "2024-01-16 10:00:00"},
      {"access log", access},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("u_ex.log");
    WriteFile(path, c.text);
    Scan one = ScanFile(path, Options(1, 16 * kMiB));
    ASSERT_TRUE(one.ok) << one.error;
    ASSERT_GT(one.analysis.lines, 10000u);
    const std::string expected = test::SummaryBytes(one);
    for (int32_t threads : {2, 5}) {
      for (uint64_t block : {uint64_t{4096}, uint64_t{65536}, kMiB}) {
        SCOPED_TRACE("threads " + std::to_string(threads) + ", block " + std::to_string(block));
        Scan many = ScanFile(path, Options(threads, block));
        ASSERT_TRUE(many.ok) << many.error;
        EXPECT_EQ(many.stats.threads, 2u);  // one per started 4 MiB
        EXPECT_EQ(many.stats.bytesRead, c.text.size());
        test::ExpectSameText(test::Statistics(many.analysis), test::Statistics(one.analysis));
        test::ExpectSameSummary(test::SummaryBytes(many), expected);
      }
    }
  }
}

// A directive split by a block border still changes the format of the lines
// after it.
TEST(PlainPipeline, ADirectiveAcrossABlockBorderHolds) {
  TempDir dir;
  std::string text = kOtherFields;
  for (int i = 0; text.size() < 4 * kMiB + 100; ++i) text += Line(15, i % 86400, "10.0.0.1", "/a", 200);
  // A filler line, so that the directive starts 10 bytes before a border.
  const size_t border = (text.size() / 4096 + 2) * 4096;
  text += std::string(border - 10 - text.size() - 1, 'x') + "\n";
  text += kFields;
  for (int i = 0; text.size() < 5 * kMiB; ++i) text += Line(15, i % 86400, "10.0.0.2", "/b", 500);
  const std::string path = dir.File("split.log");
  WriteFile(path, text);
  Scan one = ScanFile(path, Options(1, 16 * kMiB));
  Scan two = ScanFile(path, Options(2, 4096));
  ASSERT_TRUE(one.ok && two.ok);
  ASSERT_EQ(two.stats.sections.size(), 2u);
  EXPECT_EQ(two.analysis.badLines, 1u);  // only the line of x
  test::ExpectSameSummary(test::SummaryBytes(two), test::SummaryBytes(one));
}

// A line too long to carry across blocks sends the file back to the chunk
// scan, with the same result.
TEST(PlainPipeline, ALineTooLongToCarryFallsBackToChunks) {
  TempDir dir;
  std::string text = Traffic(3 * kMiB, 0);
  text += "2024-01-15 10:00:00 10.0.0.9 GET /" + std::string(kMaxCarriedLine / 2 + 10, 'y') + " 200 15\n";
  text += Traffic(2 * kMiB, 0).substr(kFields.size());
  const std::string path = dir.File("long.log");
  WriteFile(path, text);
  Scan one = ScanFile(path, Options(1, 16 * kMiB));
  Scan three = ScanFile(path, Options(3, 65536));
  ASSERT_TRUE(one.ok && three.ok) << three.error;
  EXPECT_GT(three.stats.bytesRead, text.size());  // the pipeline's reads count too
  test::ExpectSameText(test::Statistics(three.analysis), test::Statistics(one.analysis));
  test::ExpectSameSummary(test::SummaryBytes(three), test::SummaryBytes(one));
}

TEST(PlainPipeline, AReadEndInsideALineReadsOnToItsEnd) {
  TempDir dir;
  const std::string text = Traffic(6 * kMiB, 0);
  const std::string path = dir.File("end.log");
  WriteFile(path, text);
  ScanOptions options = Options(1, 16 * kMiB);
  options.readEnd = 5 * kMiB + 7;
  ASSERT_NE(text[options.readEnd - 1], '\n');
  Scan one;
  one.ok = ScanPlainFile(path, options, one.analysis, one.stats, one.error);
  options.threads = 3;
  options.blockSize = 4096;
  Scan three;
  three.ok = ScanPlainFile(path, options, three.analysis, three.stats, three.error);
  ASSERT_TRUE(one.ok && three.ok);
  // The rest of the line is read in one piece of 64 KiB.
  const uint64_t lineEnd = text.find('\n', options.readEnd) + 1;
  EXPECT_GE(three.stats.bytesRead, lineEnd);
  EXPECT_LE(three.stats.bytesRead, options.readEnd + 65536);
  test::ExpectSameSummary(test::SummaryBytes(three), test::SummaryBytes(one));
}

// Each sample key is kept by one thread, within its share of the budget: on a
// log with more keys than the budget holds, the threads together keep no more
// than one pass.
TEST(PlainPipeline, SampleLinesStayWithinOneBudgetOnEveryThreadCount) {
  TempDir dir;
  std::string text = kFields;
  for (int i = 0; text.size() < 6 * kMiB; ++i) {
    std::string word;  // letters: numbers in a path are folded into one endpoint
    for (int n = i; n > 0; n /= 26) word += static_cast<char>('a' + n % 26);
    text += Line(15, i % 86400, "10.0.0." + std::to_string(i % 50), "/failing/" + word, 500);
  }
  const std::string path = dir.File("many_keys.log");
  WriteFile(path, text);
  Scan one = ScanFile(path, Options(1, 16 * kMiB));
  ASSERT_TRUE(one.ok) << one.error;
  const uint64_t entries = kSampleBudget / kSampleEntryBytes;
  ASSERT_GE(one.analysis.samples.size(), entries);  // the budget is reached
  for (int32_t threads : {2, 5}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Scan many = ScanFile(path, Options(threads, 65536));
    ASSERT_TRUE(many.ok) << many.error;
    EXPECT_GE(many.analysis.samples.size(), entries * 9 / 10);
    EXPECT_LE(many.analysis.samples.size(), one.analysis.samples.size() + static_cast<uint64_t>(threads));
    test::ExpectSameSummary(test::SummaryBytes(many), test::SummaryBytes(one));
  }
}

}  // namespace
}  // namespace tarv
