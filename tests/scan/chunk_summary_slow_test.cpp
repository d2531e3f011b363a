// A file read on several threads gives the summary of one pass, byte for
// byte, at any thread count, block size and kernel, whether its chunks are
// merged in order or its clients are split between the threads: runs of a
// client's requests in one minute, windows of failed logins and a late line at
// a chunk's start are joined across the borders.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/summary_file.h"
#include "core/hash.h"
#include "scan/plain_scanner.h"
#include "tests/analysis/summary_expect.h"
#include "tests/scan/scan_compare.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::kMiB;
using test::Options;
using test::Scan;
using test::ScanFile;

constexpr size_t kLineBytes = 160;
constexpr int64_t kStart = 20 * 3600;  // 2024-03-11 20:00:00; the log runs past midnight

const std::string kHead =
    "#Software: test\n#Version: 1.0\n"
    "#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query sc-status sc-substatus time-taken\n";

struct BorderLog {
  std::string text;
  uint64_t lateLines = 0;
};

// Lines of one length, four a second, so that the first line of every chunk
// of a 2, 3 and 8 thread scan is known beforehand and made two minutes late.
// Seven clients take turns through every minute; one address tries logins
// all the time and another now and then, with a success here and there.
BorderLog MakeBorderLog(uint64_t lines) {
  const uint64_t size = kHead.size() + lines * kLineBytes;
  std::set<uint64_t> late;
  for (int32_t threads : {2, 3, 8}) {
    const std::vector<uint64_t> borders = ChunkBorders(0, size, threads);
    for (size_t k = 1; k + 1 < borders.size(); ++k) {
      late.insert((borders[k] - kHead.size() + kLineBytes - 1) / kLineBytes);
    }
  }
  BorderLog log;
  log.text.reserve(size);
  log.text += kHead;
  uint64_t random = 12345;
  for (uint64_t i = 0; i < lines; ++i) {
    random = random * 6364136223846793005ULL + 1442695040888963407ULL;
    const uint32_t draw = static_cast<uint32_t>(random >> 33);
    int64_t t = kStart + static_cast<int64_t>(i / 4);
    if (late.contains(i) || i % 50021 == 50000) {
      t -= 120;
      ++log.lateLines;
    }
    std::string client = "10.0.0." + std::to_string(i % 7 + 1);
    std::string request = "GET /shop/item" + std::to_string(draw % 40) + " q=";
    int status = 200;
    int substatus = 0;
    if (draw % 3 == 0 || draw % 151 == 0) {
      client = draw % 3 == 0 ? "203.0.113.5" : "198.51.100.7";
      request = "POST /account/login r=";
      status = draw % 97 == 0 ? 302 : 401;
      substatus = status == 401 ? 1 : 0;
    }
    const int64_t day = t / 86400;
    const int64_t second = t % 86400;
    char line[kLineBytes + 1];
    int n = std::snprintf(line, sizeof line, "2024-03-%02d %02d:%02d:%02d %s %s", static_cast<int>(11 + day),
                          static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                          static_cast<int>(second % 60), client.c_str(), request.c_str());
    std::string tail = " " + std::to_string(status) + " " + std::to_string(substatus) + " " +
                       std::to_string(draw % 900) + "\n";
    log.text.append(line, static_cast<size_t>(n));
    log.text.append(kLineBytes - static_cast<size_t>(n) - tail.size(), 'x');
    log.text += tail;
  }
  return log;
}

TEST(ChunkSummary, EveryThreadCountBlockSizeAndKernelGivesTheSameBytes) {
  test::TempDir dir;
  const std::string path = dir.File("u_ex240311.log");
  const BorderLog log = MakeBorderLog(34 * kMiB / kLineBytes);
  test::WriteFile(path, log.text);

  const Scan one = ScanFile(path, Options(1, 16 * kMiB));
  ASSERT_TRUE(one.ok) << one.error;
  EXPECT_EQ(one.analysis.badLines, 0u);
  EXPECT_EQ(one.analysis.outOfOrder, log.lateLines);
  ASSERT_EQ(one.analysis.days.size(), 2u);
  const ClientRisk* forcer = one.analysis.clientRisk.Find(HashBytes("203.0.113.5"), "203.0.113.5");
  ASSERT_NE(forcer, nullptr);
  EXPECT_GT(forcer->peakFailures, 100u);
  const ClientStats* client = one.analysis.clients.Find(HashBytes("10.0.0.1"), "10.0.0.1");
  ASSERT_NE(client, nullptr);
  EXPECT_GT(client->peakPerMinute, 10u);
  const std::string expected = test::SummaryBytes(one);

  const struct {
    int32_t threads;
    uint64_t blockSize;
    bool scalar;
  } runs[] = {{2, 16 * kMiB, false}, {3, 16 * kMiB, false}, {8, 16 * kMiB, false},
              {8, 65536, false},     {3, kMiB, true}};
  for (const auto& run : runs) {
    // Read past the system cache, the file goes by chunks merged in order;
    // else by blocks whose records each client's thread adds.
    for (bool chunks : {false, true}) {
      SCOPED_TRACE(std::to_string(run.threads) + " threads, blocks of " + std::to_string(run.blockSize) +
                   (run.scalar ? ", scalar kernel" : "") + (chunks ? ", by chunks" : ""));
      ScanOptions options = Options(run.threads, run.blockSize);
      if (run.scalar) options.simdLevel = 0;
      options.unbuffered = chunks ? 1 : 0;
      const Scan many = ScanFile(path, options);
      ASSERT_TRUE(many.ok) << many.error;
      EXPECT_EQ(many.stats.threads, static_cast<uint32_t>(run.threads));
      EXPECT_EQ(many.analysis.outOfOrder, log.lateLines);
      EXPECT_TRUE(test::SummaryBytes(many) == expected);
    }
  }
}

// A 40 MB log of the benchmarks' generator over `days` days.
bool MakeBenchLog(const std::string& path, int days) {
  return test::RunCommand("python3 '" + test::TestData("../../scripts/make-bench-logs") + "' " + path + " 40M --days " +
                          std::to_string(days) + " > /dev/null") == 0;
}

// The benchmarks' log generator: busy clients, logins, days and field sets
// that change mid-file, so that some chunks are parsed again before the merge.
TEST(ChunkSummary, AGeneratedBenchmarkLogGivesTheSameBytes) {
  test::TempDir dir;
  const std::string path = dir.File("bench.log");
  ASSERT_TRUE(MakeBenchLog(path, 3));
  const Scan one = ScanFile(path, Options(1, 16 * kMiB));
  ASSERT_TRUE(one.ok) << one.error;
  ASSERT_EQ(one.analysis.days.size(), 3u);
  const std::string expected = test::SummaryBytes(one);
  uint32_t reruns = 0;
  for (int32_t threads : {2, 3, 8}) {
    for (bool chunks : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (chunks ? ", by chunks" : ""));
      ScanOptions options = Options(threads, 16 * kMiB);
      options.unbuffered = chunks ? 1 : 0;
      const Scan many = ScanFile(path, options);
      ASSERT_TRUE(many.ok) << many.error;
      EXPECT_EQ(many.stats.threads, static_cast<uint32_t>(threads));
      reruns += many.stats.reruns;
      EXPECT_TRUE(test::SummaryBytes(many) == expected);
    }
  }
  EXPECT_GT(reruns, 0u);  // chunks that began under the wrong fields were parsed again
}

// A summary of real size over many days reads back to the analysis it was
// written from, the days that the rows of clients, user agents and status
// codes keep among it.
TEST(ChunkSummary, AGeneratedLogOfManyDaysReadsBackWithItsRowsDays) {
  test::TempDir dir;
  const std::string path = dir.File("bench.log");
  ASSERT_TRUE(MakeBenchLog(path, 12));
  const Scan scan = ScanFile(path, Options(3, 16 * kMiB));
  ASSERT_TRUE(scan.ok) << scan.error;
  ASSERT_GE(scan.analysis.days.size(), 10u);
  const std::string bytes = test::SummaryBytes(scan);
  auto back = std::make_unique<Analysis>();
  ScanStats counters;
  SummaryHeader header;
  std::string error;
  ASSERT_TRUE(ReadSummary(bytes, *back, counters, header, error)) << error;
  test::ExpectSameAnalysis(scan.analysis, *back, true);
  size_t rowsOfManyDays = 0;
  const RowDayLists clientDays(back->clients, back->clientDays);
  const RowDayLists statusComboDays(back->statusCombos, back->statusComboDays);
  for (const auto& entry : back->clients) rowsOfManyDays += clientDays.Of(entry.hash).size() > 1;
  for (const auto& entry : back->statusCombos) rowsOfManyDays += statusComboDays.Of(entry.hash).size() == back->days.size();
  EXPECT_GT(rowsOfManyDays, 10u);
}

}  // namespace
}  // namespace tarv
