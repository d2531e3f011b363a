/*
 * Fills a scratch folder with small files and checks what ListStore, ListStoreFiles and PruneStore
 * make of it. The clock is fixed at kNow and Put sets modification times, so ages are exact to the
 * second. Listing reads the heads of real summaries made by SummaryBytes, while pruning goes by
 * names and times, which is why its files need not hold valid summaries.
 */
#include "agent/store.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/summary_file.h"
#include "core/files.h"
#include "platform/clock.h"
#include "tests/support/test_support.h"
#include "tests/support/log_bytes.h"

namespace tarv::net {
namespace {

using test::TempDir;
using test::WriteFile;

constexpr int64_t kNow = 1'800'000'000;
constexpr int64_t kDay = 86400;

// errorLines fills the error-log count, which is kept apart from lines; ListStore adds the two up,
// so 3 and 4 are listed as 7.
std::string SummaryBytes(const std::string& site, const std::string& file, uint64_t lines,
                         uint64_t errorLines = 0) {
  Analysis analysis;
  analysis.lines = lines;
  analysis.httpErr.lines = errorLines;
  ScanStats stats;
  SummaryHeader header;
  header.machine = "web01";
  header.site = site;
  header.fileName = file;
  header.madeAt = 1'700'000'000;
  std::string bytes;
  // EXPECT, not ASSERT: a fatal check returns without a value and cannot stand in a function that
  // returns one.
  EXPECT_TRUE(WriteSummary(analysis, test::WithLogBytes(stats), header, bytes));
  return bytes;
}

class StoreTest : public ::testing::Test {
 protected:
  // The clock takes milliseconds, hence the factor; it belongs to the process, so TearDown gives
  // it back.
  void SetUp() override { platform::SetClockForTesting(kNow * 1000); }
  void TearDown() override { platform::ResetClock(); }

  // The time is set after the write, which would otherwise leave the current time there. A failed
  // ASSERT here ends Put, not the test that called it.
  void Put(const std::string& relative, std::string_view bytes, int64_t modified) {
    const std::string path = dir_.File(relative);
    WriteFile(path, bytes);
    ASSERT_TRUE(SetFileModifiedUnix(path, modified));
  }

  TempDir dir_;
};

TEST_F(StoreTest, ListsSummariesInPathOrderWithTheirHeaders) {
  Put("web/b.log.tarvsum", SummaryBytes("web", "b.log", 7), kNow - 10);
  Put("web/A.LOG.TARVSUM", SummaryBytes("web", "A.LOG", 3), kNow - 20);
  Put("api/x.log.tarvsum", SummaryBytes("api", "x.log", 1), kNow);
  Put("web/b.log.tarvsum.tail", "10 1 10\n", kNow);
  Put("web/c.log.tarvsum.bak", SummaryBytes("web", "c.log", 1), kNow);
  Put("web/deep/d.log.tarvsum", SummaryBytes("web", "d.log", 1), kNow);
  Put("web/broken.tarvsum", "TARV", kNow - 5);

  // Depth 1 covers the folders right below the store, so web/deep is left out. Of the rest, names
  // must end in .tarvsum in either case, which drops .tail and .bak.
  const std::vector<StoredSummary> list = ListStore(dir_.path(), 1);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].path, dir_.File("api/x.log.tarvsum"));
  EXPECT_EQ(list[1].path, dir_.File("web/A.LOG.TARVSUM"));
  EXPECT_EQ(list[2].path, dir_.File("web/b.log.tarvsum"));
  EXPECT_EQ(list[3].path, dir_.File("web/broken.tarvsum"));

  EXPECT_EQ(list[1].machine, "web01");
  EXPECT_EQ(list[1].site, "web");
  EXPECT_EQ(list[1].file, "A.LOG");
  EXPECT_EQ(list[1].lines, 3u);
  EXPECT_EQ(list[1].madeAt, 1'700'000'000);
  EXPECT_EQ(list[1].modified, kNow - 20);
  EXPECT_EQ(list[1].error, "");
  EXPECT_EQ(list[1].bytes, SummaryBytes("web", "A.LOG", 3).size());

  // A head that cannot be parsed puts an error in the entry instead of dropping it; size and time
  // are still filled in.
  EXPECT_EQ(list[3].error, "summaryInvalid");
  EXPECT_EQ(list[3].bytes, 4u);
  EXPECT_EQ(list[3].modified, kNow - 5);

  EXPECT_EQ(ListStore(dir_.path(), 2).size(), 5u);
  EXPECT_TRUE(ListStore(dir_.File("missing"), 1).empty());

  // The folder entries alone: the same files, sizes and times, no head read.
  const std::vector<StoredSummary> files = ListStoreFiles(dir_.path(), 1);
  ASSERT_EQ(files.size(), list.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].path, list[i].path);
    EXPECT_EQ(files[i].bytes, list[i].bytes);
    EXPECT_EQ(files[i].modified, list[i].modified);
    EXPECT_EQ(files[i].machine, "");
    EXPECT_EQ(files[i].error, "");
  }
}

// A summary of an HTTP.sys error log lists the error log's lines, read from
// the head as an access log's are.
TEST_F(StoreTest, SummariesListTheLinesOfErrorLogsToo) {
  Put("web/access.log.tarvsum", SummaryBytes("web", "access.log", 7), kNow);
  Put("web/httperr1.log.tarvsum", SummaryBytes("web", "httperr1.log", 0, 5000), kNow);
  Put("web/both.log.tarvsum", SummaryBytes("web", "both.log", 3, 4), kNow);
  const std::vector<StoredSummary> list = ListStore(dir_.path(), 1);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].file, "access.log");
  EXPECT_EQ(list[0].lines, 7u);
  EXPECT_EQ(list[1].file, "both.log");
  EXPECT_EQ(list[1].lines, 7u);
  EXPECT_EQ(list[2].file, "httperr1.log");
  EXPECT_EQ(list[2].lines, 5000u);
}

TEST_F(StoreTest, SummaryThatCannotBeOpenedIsListedWithCannotRead) {
  // A named pipe cannot be opened as a file (a read would wait for a writer).
  WriteFile(dir_.File("web/keep"), "");
  // The plain file written before creates the web folder that mkfifo needs.
  ASSERT_EQ(test::RunCommand("mkfifo '" + dir_.File("web/pipe.tarvsum") + "'"), 0);
  const std::vector<StoredSummary> list = ListStore(dir_.path(), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].error, "cannotRead");
  EXPECT_EQ(list[0].bytes, 0u);
  EXPECT_GT(list[0].modified, 0);
}

TEST_F(StoreTest, PruneDeletesWhatIsOlderThanTheCutoffAndCountsOnlySummaries) {
  // kNow less 604800 seconds. A file dated exactly at this second stays, one dated a second
  // earlier goes.
  const int64_t cutoff = kNow - 7 * kDay;
  Put("web/kept.tarvsum", "x", cutoff);  // exactly at the cut-off
  Put("web/old.tarvsum", "x", cutoff - 1);
  Put("web/old.tarvsum.tail", "x", cutoff - 1);
  Put("web/old.tarvsum.sent", "x", cutoff - 100);
  Put("web/old.tarvsum.tmp", "x", cutoff - 100);
  Put("web/OLD2.TARVSUM", "x", cutoff - kDay);
  Put("web/orphan.tarvsum.tail", "x", cutoff - kDay);
  Put("web/other.tarvsum.bak", "x", cutoff - kDay);
  Put("_context/context-20260101.json", "{}", cutoff - kDay);
  Put("web/deep/old.tarvsum", "x", cutoff - kDay);
  Put("integrity.json", "{}", cutoff - kDay);

  // Zero or fewer days to keep switches pruning off, instead of moving the cut-off to now or
  // later.
  for (int keepDays : {0, -3}) EXPECT_EQ(PruneStore(dir_.path(), 1, keepDays), 0u);
  // Six files go but two are counted, old.tarvsum and OLD2.TARVSUM: the .tail, .sent and .tmp
  // companions are deleted uncounted, the orphaned .tail among them.
  EXPECT_EQ(PruneStore(dir_.path(), 1, 7), 2u);

  std::vector<std::string> left;
  // Walked deeper than the pruning went, so the survivor in web/deep shows up; sorted afterwards
  // because the order of the walk is not relied on.
  WalkFiles(dir_.path(), 3, [&](const std::string& path, const platform::DirEntry&) {
    left.push_back(path.substr(dir_.path().size() + 1));
  });
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"_context/context-20260101.json", "integrity.json", "web/deep/old.tarvsum",
                                            "web/kept.tarvsum", "web/other.tarvsum.bak"}));
  EXPECT_EQ(PruneStore(dir_.path(), 1, 7), 0u);
  EXPECT_EQ(PruneStore(dir_.File("missing"), 1, 7), 0u);
}

}  // namespace
}  // namespace tarv::net
