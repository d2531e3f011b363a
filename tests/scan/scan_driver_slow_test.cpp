/*
 * Checks that a file past the large-file limit, followed by a queue of small logs and a gzip file,
 * adds up to the same totals on 1, 2, 3 and 8 threads. The text is written once; each thread count
 * then builds a new SourceSet, analyzes it and has its digest compared with the one taken on a
 * single thread.
 */
#include <gtest/gtest.h>

#include <string>

#include "scan/scan_driver.h"
#include "tests/scan/archive_writer.h"
#include "tests/scan/scan_fixtures.h"
#include "tests/support/test_support.h"

namespace tarv::test {
namespace {

// A plain file of 128 MiB or more is read alone with all threads, before the
// queue of small files; the totals stay those of one thread.
TEST(ScanDriverSlow, LargeFileAndQueueGiveTheSameTotalsOnAnyThreadCount) {
  TempDir dir;
  std::string big = W3cLog(1, 1);
  while (big.size() < kLargeFileBytes + 1048576) {
    big += W3cLines(20000, static_cast<uint32_t>(big.size()), 1 + static_cast<int>(big.size() % 28));
  }
  WriteFile(dir.File("logs/big.log"), big);
  big.clear();
  for (int i = 0; i < 12; ++i) {
    WriteFile(dir.File("logs/s" + std::to_string(i) + ".log"), W3cLog(500 + 37 * i, 20 + i, 1 + i));
  }
  WriteFile(dir.File("logs/z.gz"), GzipMember(W3cLog(3000, 40, 9)));

  AnalysisDigest expected;
  for (int32_t threads : {1, 2, 3, 8}) {
    SourceSet set;
    std::string error;
    ASSERT_TRUE(BuildSourceSet({dir.File("logs")}, set, error)) << error;
    ScanOptions options;
    options.threads = threads;
    Analysis total;
    ScanStats stats;
    ASSERT_TRUE(AnalyzeSources(set, options, total, stats, error)) << error;
    for (const SourceFile& file : set.files) EXPECT_TRUE(file.readOk) << file.path;
    EXPECT_EQ(set.files[0].path, dir.File("logs/big.log"));
    EXPECT_EQ(set.files[0].stats.threads, static_cast<uint32_t>(threads));
    // The list starts with 1, so the reference digest is stored before another count is compared
    // with it.
    if (threads == 1) {
      expected = Digest(total);
    } else {
      ExpectSameDigest(Digest(total), expected, "threads " + std::to_string(threads));
    }
  }
}

}  // namespace
}  // namespace tarv::test
