/*
 * Checks that analyses stored as summaries load back into the total that merging the analyses, or
 * scanning the logs, gives. Most tests build an Analysis from a generated mix, write it with
 * WriteSummary into a temporary folder, wrap the paths in a SourceSet and pass that to
 * LoadSummarySources, which fills the total and the counters and marks the outcome on each
 * SourceFile of the set. What is expected comes from a second road over the same records:
 * MergeAnalysis and FinishAnalysis, AnalyzeSources, or AddRecord under a window. Where logs and
 * summaries share a set, AnalyzeSources runs first and LoadSummarySources then adds to the same
 * Analysis and ScanStats. As a load writes its outcome into the set, the tests that go through
 * cases build a fresh set for each one.
 */
#include "scan/summary_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>

#include "analysis/summary_file.h"
#include "core/civil.h"
#include "core/hash.h"
#include "platform/fault.h"
#include "platform/machine_name.h"
#include "scan/scan_driver.h"
#include "tests/analysis/record_mix.h"
#include "tests/analysis/summary_expect.h"
#include "tests/support/test_support.h"
#include "tests/support/log_bytes.h"

namespace tarv {
namespace {

using test::ExpectSameAnalysis;
using test::MixedFileAnalysis;
using test::RealisticMix;
using test::RecordFields;
using test::RecordStore;
using test::TempDir;

// After the days of every fixture.
constexpr int64_t kMadeAt = 1800000000;

// Writes one analysis as the bytes of a summary whose header has the window, site and made-at time
// filled in. The first test reads 100, 200 and kMadeAt back from the loaded files, so a change
// here must be made there too. Naming a site is what makes a summary count as an agent's; tests
// that need one without a site build their own header.
std::string SummaryBytes(const Analysis& a, const std::string& machine, const std::string& fileName,
                         const ScanStats& scan = {}) {
  SummaryHeader header;
  header.machine = machine;
  header.logPath = "D:\\logs\\" + fileName;
  header.site = "W3SVC1";
  header.fileName = fileName;
  header.since = 100;
  header.until = 200;
  header.madeAt = kMadeAt;
  std::string out;
  WriteSummary(a, test::WithLogBytes(scan), header, out);
  return out;
}

// Marks a path as a summary by hand, without BuildSourceSet looking at the disk. The path may
// therefore name a missing file, or one without the .tarvsum ending, which the tests of failures
// and of headers use.
SourceFile Summary(const std::string& path) {
  SourceFile f;
  f.path = path;
  f.isSummary = 1;
  return f;
}

// Keeps the files in the order given, so an index into the set's files is the position in the
// caller's list.
SourceSet SetOf(std::vector<SourceFile> files) {
  SourceSet set;
  set.files = std::move(files);
  return set;
}

// One log file's analysis per machine and file, over several days, with
// HTTP.sys error logs among them; the summaries written one per file and
// loaded from their folder give the same total as merging the analyses.
TEST(SummarySources, SummariesOfEachFileAddUpToTheTotal) {
  struct File {
    const char* name;
    const char* machine;
    uint64_t seed;
    int days;
    int errorLines;
  };
  // Each seed serves twice: it varies the records, and it makes the size of the log told to the
  // summary, so seed 11 stands for 11,000,000 unpacked bytes. A file with 0 days holds HTTP.sys
  // error lines alone.
  const File files[] = {
      {"web01-u_ex260130.log", "WEB01", 11, 3, 0},  {"web01-u_ex260202.log", "WEB01", 12, 2, 0},
      {"web02-u_ex260130.log", "WEB02", 13, 3, 0},  {"web02-httperr1.log", "WEB02", 14, 0, 60},
      {"web03-u_ex260131.log", "WEB03", 15, 1, 25},
  };
  TempDir dir;
  Analysis direct;
  for (const File& f : files) {
    // A file of error lines asks for no W3C records but still for one day, so the day count passed
    // on is never 0.
    Analysis a = f.days > 0 ? MixedFileAnalysis(f.seed, 3000, f.days, f.machine, true, f.errorLines)
                            : MixedFileAnalysis(f.seed, 0, 1, f.machine, true, f.errorLines);
    ScanStats scan;
    scan.unpackedBytes = f.seed * 1000000;  // lines of some 300 bytes
    // One section per summary gives the loaded counters one section per file, and the check on
    // fileIndex below needs exactly that.
    scan.sections.emplace_back();
    test::WriteFile(dir.File(std::string(f.name) + ".tarvsum"), SummaryBytes(a, f.machine, f.name, scan));
    MergeAnalysis(direct, a);
  }
  // Finishing comes once, after the last merge, so that the merged total is in the same state as
  // the loaded one when the two are compared.
  FinishAnalysis(direct);

  SourceSet set;
  std::string error;
  ASSERT_TRUE(BuildSourceSet({dir.path()}, set, error)) << error;
  ASSERT_EQ(set.files.size(), std::size(files));
  Analysis loaded;
  ScanStats stats;
  ASSERT_TRUE(LoadSummarySources(set, loaded, stats, error)) << error;
  ExpectSameAnalysis(direct, loaded);
  EXPECT_EQ(direct.fileTypes.count(), loaded.fileTypes.count());

  // Two kinds of size are kept apart: bytes and bytesRead add up the summaries' own sizes on disk,
  // while unpackedBytes adds up the sizes of the logs they stand for, here 65 times 1,000,000.
  uint64_t sizes = 0;
  for (size_t i = 0; i < set.files.size(); ++i) {
    const SourceFile& f = set.files[i];
    SCOPED_TRACE(f.path);
    EXPECT_TRUE(f.readOk);
    EXPECT_TRUE(f.error.empty());
    EXPECT_EQ(f.fileName + ".tarvsum", SourceLabel(f.path));
    EXPECT_EQ(f.logPath, "D:\\logs\\" + f.fileName);
    EXPECT_EQ(f.madeAt, kMadeAt);
    EXPECT_EQ(f.since, 100);
    EXPECT_EQ(f.until, 200);
    // The file is looked up by name because the set need not follow the order of the array: by
    // path, web02-httperr1.log comes before web02-u_ex260130.log, while the array has them the
    // other way round.
    for (const File& made : files) {
      if (f.fileName == made.name) {
        EXPECT_EQ(f.stats.unpackedBytes, made.seed * 1000000);
      }
    }
    EXPECT_EQ(stats.sections[i].fileIndex, i);
    sizes += f.size;
  }
  EXPECT_EQ(stats.bytes, sizes);
  EXPECT_EQ(stats.bytesRead, sizes);
  EXPECT_EQ(stats.unpackedBytes, (11u + 12 + 13 + 14 + 15) * 1000000);
  EXPECT_EQ(set.files[0].machine, "WEB01");
  EXPECT_EQ(set.files[0].lines, 3000u);
}

// A W3C log of a realistic mix over several days, logged by one machine.
std::string W3cLog(uint64_t seed, size_t count, int days, const std::string& machine) {
  // The fields line is put together from the same test columns the records are made with, so the
  // columns named and the values below them stay in step. The count comes second here but first in
  // RealisticMix, and both are plain numbers: swapping them compiles.
  std::string text = "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n#Fields:";
  for (const std::string& column : test::TestColumns()) text += " " + column;
  text += "\r\n";
  test::RecordStore store;
  for (test::RecordFields& wanted : test::RealisticMix(count, seed, days)) {
    // The machine goes into the record before it is rendered, so the line itself carries the
    // server name and the node comes from the log's text, not from the folder it lies in.
    wanted.computerName = machine;
    text += store.Make(std::move(wanted)).line.view();
    text += "\r\n";
  }
  return text;
}

// Gives error lines that differ by their index alone, so the same count always gives the same
// text. The lines are not in order of time, as the day changes with each line and the hour starts
// again after 24.
std::string HttpErrLog(int lines) {
  std::string text =
      "#Software: Microsoft HTTP API 2.0\r\n#Version: 1.0\r\n#Fields: date time c-ip c-port s-ip s-port "
      "cs-version cs-method cs-uri streamid sc-status s-siteid s-reason s-queuename\r\n";
  const char* reasons[] = {"Timer_ConnectionIdle", "QueueFull", "BadRequest",
                           "Connection_Abandoned_By_ReqQueue"};
  for (int i = 0; i < lines; ++i) {
    char line[256];
    std::snprintf(
        line, sizeof line,
        "2026-01-3%d %02d:%02d:11 10.0.%d.%d 5%04d 192.168.1.2 443 HTTP/1.1 GET /p/%d - 503 2 %s Pool%d\r\n",
        i % 2, i % 24, i % 60, i % 4, i % 250, i, i % 9, reasons[i % 4], i % 3);
    text += line;
  }
  return text;
}

// The road of the agent and the server: every log file analysed on its own
// and kept as a summary, the summaries loaded together, give what analysing
// the folder of logs gives.
TEST(SummarySources, AnalysingLogsOrTheirSummariesGivesOneTotal) {
  TempDir logs;
  // The folder's name stands for the machine, and its five letters are cut out of the path again
  // below. The same file name lies under web01 and web02, which the store must keep apart.
  test::WriteFile(logs.File("web01/u_ex260130.log"), W3cLog(51, 4000, 2, "WEB01"));
  test::WriteFile(logs.File("web01/u_ex260201.log"), W3cLog(52, 2500, 1, "WEB01"));
  test::WriteFile(logs.File("web02/u_ex260130.log"), W3cLog(53, 3000, 3, "WEB02"));
  test::WriteFile(logs.File("web02/httperr1.log"), HttpErrLog(300));
  test::WriteFile(logs.File("web03/u_ex260131.log"), W3cLog(54, 1000, 1, "WEB03"));
  test::WriteFile(logs.File("web03/httperr2.log"), HttpErrLog(120));

  ScanOptions options;
  // With several threads the files may end, and so be merged, in another order than that of the
  // set; the comparison at the end has to allow for it.
  options.threads = 4;
  SourceSet folder;
  std::string error;
  ASSERT_TRUE(BuildSourceSet({logs.path()}, folder, error)) << error;
  ASSERT_EQ(folder.files.size(), 6u);
  Analysis direct;
  ScanStats directStats;
  ASSERT_TRUE(AnalyzeSources(folder, options, direct, directStats, error)) << error;
  // These checks make sure that the fixture holds error lines, three days and three nodes. Without
  // them two totals that both lack a part would compare as equal.
  ASSERT_GT(direct.httpErr.lines, 0u);
  ASSERT_EQ(direct.days.size(), 3u);
  ASSERT_EQ(direct.nodes.count(), 3u);

  TempDir store;
  // Each log gets a set, an analysis and counters of its own, so nothing of one file can reach the
  // summary of the next.
  for (const SourceFile& file : folder.files) {
    SourceSet one;
    ASSERT_TRUE(BuildSourceSet({file.path}, one, error)) << error;
    Analysis a;
    ScanStats stats;
    ASSERT_TRUE(AnalyzeSources(one, options, a, stats, error)) << error;
    SummaryHeader header;
    // Skips the folder's path and the separator after it, then takes five characters: from
    // web01/u_ex260130.log it takes web01. A folder with a name of another length would give a
    // wrong machine.
    header.machine = file.path.substr(logs.path().size() + 1, 5);
    header.fileName = SourceLabel(file.path);
    header.labels = {header.fileName};
    std::string bytes;
    WriteSummary(a, test::WithLogBytes(stats), header, bytes);
    // The machine goes in front of the name because two of the logs are both called
    // u_ex260130.log; without it the second summary would overwrite the first and the total would
    // lack a file.
    test::WriteFile(store.File(header.machine + "-" + header.fileName + ".tarvsum"), bytes);
  }

  SourceSet summaries;
  ASSERT_TRUE(BuildSourceSet({store.path()}, summaries, error)) << error;
  Analysis loaded;
  ScanStats loadedStats;
  // A set of summaries alone has no log to scan, yet AnalyzeSources has to accept it, since
  // callers run both steps in this order whatever the set holds.
  ASSERT_TRUE(AnalyzeSources(summaries, options, loaded, loadedStats, error)) << error;
  ASSERT_TRUE(LoadSummarySources(summaries, loaded, loadedStats, error)) << error;
  // The folder's files were merged in the order their scans ended.
  ExpectSameAnalysis(direct, loaded, true);
  EXPECT_EQ(directStats.sections.size(), loadedStats.sections.size());
  // Six summaries but three machines: the count is of distinct machine names, not of files.
  EXPECT_EQ(ReadSummaryHeaders(summaries), 3u);
  for (const FieldsSection& section : loadedStats.sections) {
    EXPECT_EQ(section.label, summaries.files[section.fileIndex].fileName);
  }
}

// A summary written beside the logs it summarises is not read with them: its
// lines would count twice. Summaries of another machine, or of logs that the
// set does not read, are read.
TEST(SummarySources, ASummaryOfLogsTheSetReadsIsSkipped) {
  TempDir dir;
  // The logs lie one level below the temporary folder, so that a summary can also claim the folder
  // above them, and one log lies deeper still, so that a match has to reach into subfolders.
  test::WriteFile(dir.File("logs/u_ex260130.log"), W3cLog(61, 1500, 1, "WEB01"));
  test::WriteFile(dir.File("logs/deeper/u_ex260131.log"), W3cLog(62, 500, 1, "WEB01"));
  SourceSet logs;
  std::string error;
  ASSERT_TRUE(BuildSourceSet({dir.File("logs")}, logs, error)) << error;
  Analysis once;
  ScanStats onceStats;
  ASSERT_TRUE(AnalyzeSources(logs, ScanOptions{}, once, onceStats, error)) << error;

  // A path means the same logs only on the same machine, so the headers of the cases to be skipped
  // must carry the name this machine gives itself.
  const std::string here = platform::MachineName();
  // The last two cases guard against comparing paths as bare strings: logs is the beginning of
  // logs-old, and logs/u_ex2601 is the beginning of a log's path, but neither names a folder or
  // file that the set reads. A match has to end at a separator or at the end of the path.
  struct Case {
    const char* name;
    std::string machine;
    std::string logPath;
    bool skipped;
  } cases[] = {
      {"of the folder", here, dir.File("logs"), true},
      {"of the folder given with a slash", here, dir.File("logs") + "/", true},
      {"of one of its files", here, dir.File("logs/deeper/u_ex260131.log"), true},
      {"of a folder above", here, dir.path(), true},
      {"of another machine", here + "-other", dir.File("logs"), false},
      {"of another folder", here, dir.File("logs-old"), false},
      {"of a file the set lacks", here, dir.File("logs/u_ex2601"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SummaryHeader header;
    header.machine = c.machine;
    header.logPath = c.logPath;
    std::string bytes;
    WriteSummary(once, test::WithLogBytes(onceStats), header, bytes);
    // The same file is overwritten for each case, so the folder always holds two logs and one
    // summary, and the header is all that changes.
    test::WriteFile(dir.File("logs/logs.tarvsum"), bytes);

    SourceSet set;
    ASSERT_TRUE(BuildSourceSet({dir.File("logs")}, set, error)) << error;
    Analysis total;
    ScanStats stats;
    ASSERT_TRUE(AnalyzeSources(set, ScanOptions{}, total, stats, error)) << error;
    ASSERT_TRUE(LoadSummarySources(set, total, stats, error)) << error;
    ASSERT_EQ(set.files.size(), 3u);
    // The set is in order of path: deeper/u_ex260131.log, then logs.tarvsum, then u_ex260130.log.
    // The next check fails first if that order ever changes.
    const SourceFile& summary = set.files[1];
    ASSERT_EQ(summary.path, dir.File("logs/logs.tarvsum"));
    EXPECT_EQ(summary.error, c.skipped ? kSummaryOfReadLogs : "");
    EXPECT_EQ(summary.readOk != 0, !c.skipped);
    // The summary holds the analysis of these same two logs, so reading it exactly doubles the
    // lines, and skipping it leaves them counted once.
    EXPECT_EQ(total.lines, (c.skipped ? 1 : 2) * once.lines);
  }
}

// Nodes of the summaries of two machines whose lines carried only s-ip.
struct TwoMachines {
  // The empty machine and the false flag give records without a server name, so that nodes can be
  // told apart by server address alone.
  Analysis a = MixedFileAnalysis(21, 2000, 2, "", false, 0);
  Analysis b = MixedFileAnalysis(22, 1500, 2, "", false, 0);
  TempDir dir;

  // Writes both summaries anew under the names given and returns a set of paths into dir, so the
  // struct has to live until the set is loaded. The first file is a's and the second b's, the
  // order in which the node lists per file are checked.
  SourceSet Set(const std::string& machineA, const std::string& machineB) {
    test::WriteFile(dir.File("a.tarvsum"), SummaryBytes(a, machineA, "a.log"));
    test::WriteFile(dir.File("b.tarvsum"), SummaryBytes(b, machineB, "b.log"));
    return SetOf({Summary(dir.File("a.tarvsum")), Summary(dir.File("b.tarvsum"))});
  }
};

// Merges all nodes of one analysis into one group, which is what collapsing them into a single
// machine has to give.
GroupStats NodeSum(const Analysis& a) {
  GroupStats sum;
  for (const auto& entry : a.nodes) MergeGroupStats(sum, entry.payload);
  return sum;
}

// Two machines may use the same inner addresses, and lines with s-ip alone cannot tell them apart.
// When the summaries come from different machines, each one's address nodes are therefore folded
// into one node named after its machine, in the totals, in the node lists per file and in the
// minutes of each day.
TEST(SummarySources, NodesOfMachinesThatLoggedNoServerNameBecomeTheMachines) {
  TwoMachines m;
  ASSERT_EQ(m.a.nodes.count(), 2u);  // two server addresses
  SourceSet set = m.Set("A", "B");
  Analysis total;
  ScanStats stats;
  std::string error;
  ASSERT_TRUE(LoadSummarySources(set, total, stats, error)) << error;

  // The count is checked before the lookups because FindOrAdd adds a missing node: a lookup of an
  // absent A would quietly create an empty one.
  ASSERT_EQ(total.nodes.count(), 2u);
  const uint64_t hashA = HashBytes("A");
  const uint64_t hashB = HashBytes("B");
  std::string merged;
  // Both groups are compared by the bytes they are written as, which covers all the figures a
  // payload stores in one check.
  WritePayload(merged, NodeSum(m.a));
  std::string stored;
  WritePayload(stored, total.nodes.FindOrAdd(hashA, "A"));
  EXPECT_EQ(stored, merged);
  EXPECT_EQ(total.nodes.FindOrAdd(hashB, "B").requests, NodeSum(m.b).requests);
  // Each file's list names the machine's node once, although the file had two address nodes
  // before.
  EXPECT_EQ(total.fileNodes, (std::vector<std::vector<uint64_t>>{{hashA}, {hashB}}));

  for (const DayStats& day : total.days) {
    SCOPED_TRACE(day.date);
    ASSERT_EQ(day.nodeMinutes.count(), 2u);
    for (const auto& [analysis, name] : {std::pair{&m.a, "A"}, std::pair{&m.b, "B"}}) {
      // The series to expect starts as zeros and adds up, minute by minute, the series of the
      // machine's addresses on that date. Days are matched by date and not by position, as the
      // total has its own list of days.
      std::vector<uint32_t> expected(kNodeSeriesLength);
      for (const DayStats& own : analysis->days) {
        if (own.date != day.date) continue;
        for (const auto& entry : own.nodeMinutes) {
          for (size_t i = 0; i < entry.payload.counts.size(); ++i) expected[i] += entry.payload.counts[i];
        }
      }
      const NodeSeries* found = nullptr;
      for (const auto& entry : day.nodeMinutes) {
        if (entry.key == name) found = &entry.payload;
      }
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(found->counts.ToVector(), expected) << name;
    }
  }
}

// The other side of the rule above. With one machine behind both summaries the addresses are
// already distinct and stay as they are, so the load equals a plain merge.
TEST(SummarySources, NodesStayWhenOneMachineOrServerNamesAreLogged) {
  TwoMachines same;
  SourceSet set = same.Set("A", "A");
  Analysis total;
  ScanStats stats;
  std::string error;
  ASSERT_TRUE(LoadSummarySources(set, total, stats, error));
  Analysis direct;
  MergeAnalysis(direct, same.a);
  MergeAnalysis(direct, same.b);
  FinishAnalysis(direct);
  ExpectSameAnalysis(direct, total);

  // Here the machines differ but the lines name their server. The logged name wins over the
  // machines in the headers, so both files add to the one node WEB07 instead of making A and B.
  Analysis named = MixedFileAnalysis(23, 500, 1, "WEB07", true, 0);
  TempDir dir;
  test::WriteFile(dir.File("x.tarvsum"), SummaryBytes(named, "A", "x.log"));
  test::WriteFile(dir.File("y.tarvsum"), SummaryBytes(named, "B", "y.log"));
  SourceSet two = SetOf({Summary(dir.File("x.tarvsum")), Summary(dir.File("y.tarvsum"))});
  Analysis keep;
  ASSERT_TRUE(LoadSummarySources(two, keep, stats, error));
  ASSERT_EQ(keep.nodes.count(), 1u);
  EXPECT_EQ((*keep.nodes.begin()).key, "WEB07");
}

// An analysis of error lines alone has no node to fold. Collapsing it must not leave an empty node
// under the machine's name, which would show up as a server without requests.
TEST(SummarySources, CollapseNodesWithoutNodesMakesNone) {
  Analysis a = MixedFileAnalysis(24, 0, 1, "", false, 10);
  CollapseNodes(a, "A");
  EXPECT_EQ(a.nodes.count(), 0u);
  EXPECT_TRUE(a.fileNodes.empty());
}

// The load as a whole fails when the set has a summary and nothing in it, log or summary, could be
// read. A single file that fails gives its own message, several give a common one. A set without
// summaries succeeds whatever its logs did, and whenever the load succeeds the error string is
// left alone.
TEST(SummarySources, OutcomesOfSetsThatCannotBeRead) {
  TempDir dir;
  Analysis small = MixedFileAnalysis(31, 50, 1, "WEB01", true, 0);
  const std::string good = SummaryBytes(small, "WEB01", "good.log");
  std::string version3 = good;
  // The eight bytes of the file's mark, TARVSUM and a zero, fill positions 0 to 7, so position 8
  // is where the version begins. The rest of the bytes stay good, so the version alone is the
  // reason to refuse.
  version3[8] = 3;
  test::WriteFile(dir.File("good.tarvsum"), good);
  test::WriteFile(dir.File("v3.tarvsum"), version3);
  test::WriteFile(dir.File("cut.tarvsum"), good.substr(0, good.size() / 2));
  test::WriteFile(dir.File("plain.log"), "not a log\n");

  // The two logs carry the outcome a scan would have left on them, one failed and one read, so the
  // cases need no scan before the load.
  SourceFile failedLog;
  failedLog.path = dir.File("plain.log");
  failedLog.error = "notW3c";
  SourceFile readLog;
  readLog.path = dir.File("plain.log");
  readLog.readOk = 1;

  // The codes are the errors expected on the files, one for each in the order of the set, with an
  // empty one for a file without an error. The text untouched as the error means that the load
  // must not write to it.
  struct Case {
    const char* name;
    std::vector<SourceFile> files;
    bool ok;
    const char* error;
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      {"no summary", {failedLog}, true, "untouched", {"notW3c"}},
      {"one summary of version 3",
       {Summary(dir.File("v3.tarvsum"))},
       false,
       "the summary was made by another version of Tarv",
       {"summaryVersion"}},
      {"one summary cut short",
       {Summary(dir.File("cut.tarvsum"))},
       false,
       "the summary is incomplete or damaged",
       {"summaryInvalid"}},
      {"one summary that is gone",
       {Summary(dir.File("gone.tarvsum"))},
       false,
       "the summary is incomplete or damaged",
       {"cannotRead"}},
      {"a failed log and a failed summary",
       {failedLog, Summary(dir.File("cut.tarvsum"))},
       false,
       "none of the files could be read as a web server log or a Tarv summary",
       {"notW3c", "summaryInvalid"}},
      {"a read log and a failed summary",
       {readLog, Summary(dir.File("v3.tarvsum"))},
       true,
       "untouched",
       {"", "summaryVersion"}},
      {"a damaged summary beside a good one",
       {Summary(dir.File("cut.tarvsum")), Summary(dir.File("good.tarvsum"))},
       true,
       "untouched",
       {"summaryInvalid", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceSet set = SetOf(c.files);
    Analysis total;
    ScanStats stats;
    std::string error = "untouched";
    EXPECT_EQ(LoadSummarySources(set, total, stats, error), c.ok);
    EXPECT_EQ(error, c.error);
    for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(set.files[i].error, c.codes[i]) << i;
    // A summary that failed to decode never reaches the total.
    bool goodLoaded = set.files.back().path == dir.File("good.tarvsum");
    // goodLoaded looks at the last file of the set alone, so a case that uses good.tarvsum has to
    // list it last. The order also shows that a damaged file does not stop the load of those after
    // it.
    EXPECT_EQ(total.lines, goodLoaded ? small.lines : 0u);
    EXPECT_EQ(total.endpoints.count(), goodLoaded ? small.endpoints.count() : 0u);
  }
}

// A report writes every minute of each day it shows, so days of a few bytes
// each cannot make it grow without end: a summary brings a year and more of
// day series whatever its size and a day for every 512 bytes beyond; the
// series of its own oldest days past that are left out, counted and name the
// file, and never those of another summary, however new its days. Their
// requests stay in every total. A summary made of summaries keeps them all.
TEST(SummarySources, SeriesOfDaysBeyondWhatTheirBytesJustifyAreLeftOutOldestFirstPerFileTheirRequestsKept) {
  const int64_t first = DaysFromCivil(2025, 1, 1);
  // The series of a day with a single request, shared by all days of the packed summaries. It is a
  // few bytes long, so hundreds of days fit into a file far too small to justify them.
  const std::string oneRequest = [] {
    std::string out;
    test::AppendVarints(out, {test::kOneRunOfOneValue, 1});
    return out;
  }();
  // Each day holds one request, so lines, the count at status 200 and the number of days are the
  // same number. That is why the checks below can use one figure for both the days left out and
  // their requests.
  auto summary = [&](int64_t from, uint64_t days) {
    std::string ok;  // one run of one count, at status 200
    test::AppendVarints(ok, {((uint64_t{200} * 2) << 3 | 4 | 1) + 1, days});
    return test::PackedSummary({.lines = days, .statuses = ok, .days = test::PackedDays(from, days, oneRequest)});
  };
  // The bound belongs to each file and not to the set: 900 days pass when three files bring 300
  // each, but not when one file brings them all. In the last case the newer file is cut, not the
  // older month beside it.
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, uint64_t>> files;  // first day, days
    uint64_t distinctDays;
    size_t bounded;  // the file beyond its bound; SIZE_MAX: none
  } cases[] = {
      {"a year of days", {{first, 390}}, 390, SIZE_MAX},
      {"400 days in two files", {{first, 200}, {first + 200, 200}}, 400, SIZE_MAX},
      {"900 days in three files", {{first, 300}, {first + 300, 300}, {first + 600, 300}}, 900, SIZE_MAX},
      {"the same 300 days three times", {{first, 300}, {first, 300}, {first, 300}}, 300, SIZE_MAX},
      {"900 days in one file", {{first, 900}}, 900, 0},
      {"an honest month beside 450 newer days", {{first, 30}, {first + 1000, 450}}, 480, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<SourceFile> files;
    std::vector<uint64_t> justified;
    uint64_t lines = 0;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string path = dir.File("s" + std::to_string(i) + ".tarvsum");
      const std::string written = summary(c.files[i].first, c.files[i].second);
      // The division rounds down: a file of 6000 bytes would justify 400 + 11 = 411 days, and with
      // 900 days in it 489 would be left out. A file named as bounded must hold more days than
      // this, since the difference is taken unsigned below; for 450 days it has to stay under
      // 25600 bytes.
      justified.push_back(400 + written.size() / 512);
      test::WriteFile(path, written);
      files.push_back(Summary(path));
      lines += c.files[i].second;
    }
    // A report's total skips the rows' days; one to be written as a summary
    // keeps every day.
    for (const bool report : {true, false}) {
      SCOPED_TRACE(report ? "a report" : "a summary");
      SourceSet set = SetOf(files);
      Analysis total;
      if (report) total.skip = kSkipRowDays;
      ScanStats stats;
      std::string error;
      ASSERT_TRUE(LoadSummarySources(set, total, stats, error)) << error;
      const size_t bounded = report ? c.bounded : SIZE_MAX;
      const uint64_t leftOut = bounded == SIZE_MAX ? 0 : c.files[bounded].second - justified[bounded];
      for (size_t i = 0; i < set.files.size(); ++i) {
        EXPECT_EQ(set.files[i].daysLeftOut, i == bounded ? leftOut : 0) << i;
        EXPECT_EQ(set.files[i].daysLeftOutRequests, i == bounded ? leftOut : 0) << i;
      }
      EXPECT_EQ(set.daysLeftOut, leftOut);
      EXPECT_EQ(set.daysLeftOutRequests, leftOut);
      EXPECT_EQ(total.lines, lines);
      EXPECT_EQ(total.statusCounts[200], lines);
      // Requests of days left out are counted in daysLeftOutRequests. cutRequests is for those a
      // window took off the series, so it has to stay at 0 here.
      for (const uint64_t requests : total.cutRequests) EXPECT_EQ(requests, 0u);
      // The plain subtraction holds because the files of the bounded cases share no days. A day
      // that another file also brought would stay in the total although the bounded file lost it.
      EXPECT_EQ(total.days.size(), c.distinctDays - leftOut);
      // The oldest days of the file beyond its bound go, every other file's stay.
      for (size_t i = 0; i < c.files.size(); ++i) {
        // The oldest days go first, so what remains of the bounded file runs from its first day
        // plus the days left out to its last day. The other files keep their range whole.
        const int64_t from = c.files[i].first + static_cast<int64_t>(i == bounded ? leftOut : 0);
        const int64_t to = c.files[i].first + static_cast<int64_t>(c.files[i].second) - 1;
        for (int64_t day : {from, to}) {
          EXPECT_TRUE(std::any_of(total.days.begin(), total.days.end(),
                                  [day](const DayStats& d) { return DaysFromDate(d.date) == day; }))
              << i << " " << day;
        }
      }
    }
  }
}

// No log holds lines written after its summary was made: a summary whose days
// lie more than a day after its made-at time is refused, and one beside it is
// loaded whole.
TEST(SummarySources, DaysAfterASummaryWasMadeRefuseIt) {
  TempDir dir;
  const Analysis honest = MixedFileAnalysis(61, 400, 3, "WEBA", true, 0);
  test::WriteFile(dir.File("a.tarvsum"), SummaryBytes(honest, "WEBA", "a.log"));
  // The last day is found in the first analysis but sets the made-at times of the second summary,
  // so both mixes have to end on the same day.
  int64_t last = 0;
  for (const DayStats& day : honest.days) last = std::max(last, DaysFromDate(day.date));
  // The limit is one full day before the last day begins, which leaves room for clocks and time
  // zones that differ. Made exactly 86400 seconds before that midnight a summary still passes, and
  // one second more refuses it.
  struct Case {
    const char* name;
    int64_t madeAt;
    bool refused;
  } cases[] = {
      {"made the day after its last", (last + 1) * 86400, false},
      {"made a day before its last day begins", (last - 1) * 86400, false},
      {"made a second earlier", (last - 1) * 86400 - 1, true},
      {"made in 1970", 0 + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SummaryHeader header;
    header.machine = "WEBX";
    header.fileName = "x.log";
    header.madeAt = c.madeAt;
    std::string bytes;
    WriteSummary(MixedFileAnalysis(62, 300, 3, "WEBX", true, 0), test::WithLogBytes(), header, bytes);
    test::WriteFile(dir.File("x.tarvsum"), bytes);
    SourceSet set = SetOf({Summary(dir.File("a.tarvsum")), Summary(dir.File("x.tarvsum"))});
    Analysis total;
    ScanStats stats;
    std::string error;
    ASSERT_TRUE(LoadSummarySources(set, total, stats, error)) << error;
    EXPECT_EQ(set.files[1].error, c.refused ? "summaryInvalid" : "");
    EXPECT_EQ(set.files[0].error, "");
    // A header that names a site is an agent's; one made from paths names none.
    EXPECT_EQ(set.files[0].fromAgent, 1);
    EXPECT_EQ(set.files[1].fromAgent, 0);
    // A refused summary adds none of its 300 lines, and its neighbour's count stays whole either
    // way.
    EXPECT_EQ(total.lines, honest.lines + (c.refused ? 0 : 300));
    EXPECT_EQ(set.daysLeftOut, 0u);
  }
}

// An error set before the load means that the file has been judged already. The file on disk is
// good, so the lines staying at 0 and the code staying as it was show that it is not opened again.
// As nothing else in the set was read, the load fails.
TEST(SummarySources, SummariesWithAnErrorAreNotReadAgain) {
  TempDir dir;
  test::WriteFile(dir.File("a.tarvsum"),
                  SummaryBytes(MixedFileAnalysis(41, 20, 1, "X", true, 0), "X", "a.log"));
  SourceFile marked = Summary(dir.File("a.tarvsum"));
  marked.error = "outsideWindow";
  SourceSet set = SetOf({marked});
  Analysis total;
  ScanStats stats;
  std::string error;
  EXPECT_FALSE(LoadSummarySources(set, total, stats, error));
  EXPECT_EQ(set.files[0].error, "outsideWindow");
  EXPECT_EQ(total.lines, 0u);
}

// Counts the distinct machines of the summaries whose headers can be read. A counts once for its
// two files, B once, and the file with an empty name once more. The damaged and the missing file,
// the one already marked with an error and the one not marked as a summary add nothing.
TEST(SummarySources, ReadSummaryHeadersCountsMachines) {
  TempDir dir;
  Analysis empty;
  auto write = [&](const char* name, const char* machine) {
    test::WriteFile(dir.File(name), SummaryBytes(empty, machine, name));
    return Summary(dir.File(name));
  };
  SourceFile damaged = Summary(dir.File("damaged.tarvsum"));
  // The length is given because the text has zero bytes in it; without it the string would end
  // after TARVSUM. The 13 bytes stop before any header could follow.
  test::WriteFile(damaged.path, std::string("TARVSUM\0\4\0\0\0\x10", 13));
  SourceFile withError = write("err.tarvsum", "D");
  withError.error = "cannotRead";
  SourceFile notSummary = write("plain.tarvsum", "E");
  notSummary.isSummary = 0;
  SourceSet set = SetOf({write("1", "A"), write("2", "A"), write("3", "B"), write("4", ""), damaged,
                         withError, notSummary, Summary(dir.File("missing"))});
  EXPECT_EQ(ReadSummaryHeaders(set), 3u);
  EXPECT_EQ(ReadSummaryHeaders(SourceSet()), 0u);
}

// A label is what follows the last separator, whichever of the two kinds it is, so paths written
// on Windows work on other systems too. A path that ends in a separator has an empty label.
TEST(SummarySources, Labels) {
  const std::pair<const char*, const char*> labels[] = {
      {"C:\\logs\\a.log", "a.log"}, {"logs/b.log", "b.log"},  {"c.log", "c.log"},
      {"C:\\logs\\", ""},           {"/x/y\\z.log", "z.log"}, {"", ""},
  };
  for (const auto& [path, label] : labels) EXPECT_EQ(SourceLabel(path), label) << path;

  SourceFile log;
  log.path = "/var/log/iis/u_ex1.log";
  SourceFile named = Summary("/store/x.tarvsum");
  named.fileName = "a.log";
  SourceFile unnamed = Summary("/store/y.tarvsum");
  // Labels are given only when the set has a summary. Then each file gets one, in order: a log by
  // its path, a summary by the log name in its header, or by its own path when the header names
  // none.
  EXPECT_TRUE(SourceLabels(SetOf({log})).empty());
  EXPECT_EQ(SourceLabels(SetOf({log, named, unnamed})),
            (std::vector<std::string>{"u_ex1.log", "a.log", "y.tarvsum"}));

  SourceFile failed = log;
  failed.error = "notW3c";
  SourceFile readUnnamed = unnamed;
  readUnnamed.readOk = 1;
  SourceFile readLog = log;
  readLog.path = "/var/log/iis/u_ex2.log";
  readLog.readOk = 1;
  SourceFile httpErr = readLog;
  httpErr.path = "/var/log/httperr1.log";
  httpErr.httpErr = 1;
  SourceFile readNamed = named;
  readNamed.readOk = 1;
  // Three files are passed over before the label is found: one that was not read, a summary that
  // names no log, and an HTTP.sys error log. When no file is left the label is empty, as the last
  // check shows.
  EXPECT_EQ(FirstSourceLabel(SetOf({failed, readUnnamed, httpErr, readLog})), "u_ex2.log");
  EXPECT_EQ(FirstSourceLabel(SetOf({readNamed, readLog})), "a.log");
  EXPECT_EQ(FirstSourceLabel(SetOf({failed, readUnnamed})), "");
}

TEST(SummarySources, ReadWholeFileUnbounded) {
  TempDir dir;
  std::string content(3 << 20, '\0');
  // As 131 is odd, each run of 256 bytes holds every byte value once. Zero bytes and line ends are
  // among them, so a read that treats the content as text would not give it back.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131);
  test::WriteFile(dir.File("f"), content);
  // The old content must be replaced, not added to. The empty file below checks the same with
  // three megabytes still in the string.
  std::string out = "old";
  ASSERT_TRUE(ReadWholeFileUnbounded(dir.File("f"), out));
  EXPECT_EQ(out, content);
  test::WriteFile(dir.File("empty"), "");
  ASSERT_TRUE(ReadWholeFileUnbounded(dir.File("empty"), out));
  EXPECT_TRUE(out.empty());

  EXPECT_FALSE(ReadWholeFileUnbounded(dir.File("missing"), out));
  EXPECT_FALSE(ReadWholeFileUnbounded(dir.path(), out));
  // The same file was read without trouble above, so the failure can come from the injected error
  // alone. It shows that a read that breaks off is reported and not taken for the end of the file.
  platform::InjectFault(platform::FaultPoint::Read, 0, EIO);
  EXPECT_FALSE(ReadWholeFileUnbounded(dir.File("f"), out));
}

// Under a window a summary is loaded by its series: one wholly outside is
// read but adds nothing, one reaching outside gives the series a scan of its
// log under that window gives, and one wholly inside is loaded as it is.
TEST(SummarySources, AWindowCutsTheSeriesOfSummariesThatReachOutsideIt) {
  // The same records feed both sides: all of them make the summary, and each case adds them again
  // to an analysis that has the window set.
  const std::vector<RecordFields> records = RealisticMix(4000, 21, 3);
  Analysis whole;
  RecordStore store;
  for (const RecordFields& r : records) AddRecord(whole, store.Make(r));
  FinishAnalysis(whole);
  TempDir dir;
  test::WriteFile(dir.File("three-days.tarvsum"), SummaryBytes(whole, "WEB01", "three-days.log"));
  // Midnight of the middle one of the three days, 30 January to 1 February 2026. The cases count
  // from here, with both ends of a window inside it, so a window of whole days ends at a midnight
  // less one second.
  const int64_t day2 = DaysFromCivil(2026, 1, 31) * 86400;

  struct Case {
    const char* name;
    int64_t since, until;
    bool outside, cut;
  };
  const Case cases[] = {
      {"inside a day", day2 + 6 * 3600, day2 + 18 * 3600 - 1, false, true},
      {"the whole of the second day", day2, day2 + 86399, false, true},
      {"from the second day on", day2, std::numeric_limits<int64_t>::max(), false, true},
      {"a day before", day2 - 3 * 86400, day2 - 2 * 86400 - 1, true, false},
      {"after the last day", day2 + 2 * 86400, std::numeric_limits<int64_t>::max(), true, false},
      {"around all days", day2 - 86400, day2 + 2 * 86400 - 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analysis direct;
    // The window has to be set before the first record is added, since AddRecord judges each line
    // by it as it comes.
    direct.since = c.since;
    direct.until = c.until;
    RecordStore directStore;
    for (const RecordFields& r : records) AddRecord(direct, directStore.Make(r));
    FinishAnalysis(direct);

    SourceSet set = SetOf({Summary(dir.File("three-days.tarvsum"))});
    Analysis loaded;
    ScanStats stats;
    std::string error;
    ASSERT_TRUE(LoadSummarySources(set, loaded, stats, error, {c.since, c.until})) << error;
    const SourceFile& f = set.files[0];
    EXPECT_TRUE(f.readOk);
    EXPECT_EQ(f.outsideWindow != 0, c.outside);
    // A summary that was cut still brings the totals of its whole log, and wholeFile says so. One
    // that lies wholly inside or wholly outside the window needs no such mark.
    EXPECT_EQ(f.wholeFile != 0, c.cut);
    EXPECT_EQ(loaded.lines, c.outside ? 0 : whole.lines) << "figures besides the series are the whole file's";
    // The requests cut from the series link the two counts: if a window held 1500 of 4000 lines,
    // loaded.lines would stay at 4000 and the cuts would add up to 2500.
    uint64_t cut = 0;
    for (const uint64_t requests : loaded.cutRequests) cut += requests;
    EXPECT_EQ(loaded.lines - cut, direct.lines) << "what the cut took off leaves the window's requests";

    ASSERT_EQ(loaded.days.size(), direct.days.size());
    for (const DayStats& want : direct.days) {
      SCOPED_TRACE(want.date);
      const auto got = std::find_if(loaded.days.begin(), loaded.days.end(),
                                    [&](const DayStats& d) { return d.date == want.date; });
      ASSERT_NE(got, loaded.days.end());
      EXPECT_TRUE(got->statusMinutes == want.statusMinutes);
      EXPECT_TRUE(got->bytesOutMinutes == want.bytesOutMinutes);
      EXPECT_TRUE(got->bytesInMinutes == want.bytesInMinutes);
      EXPECT_TRUE(got->latencyMinutes == want.latencyMinutes);
      EXPECT_TRUE(got->requestsPerSecond == want.requestsPerSecond);
      EXPECT_TRUE(got->hourRegisters == want.hourRegisters);
      // The deltas add up to the number of requests in progress at each second. A cut that dropped
      // a start but kept its end would take the sum below 0, and one that dropped an end would
      // leave it above 0 at the close. The loop includes the slot after the day's last second,
      // where the remaining requests end.
      int32_t running = 0;
      for (size_t s = 0; s <= kSecondsPerDay; ++s) {
        running += got->concurrencyDeltas[s];
        EXPECT_GE(running, 0) << s;
      }
      EXPECT_EQ(running, 0) << "every request in progress ends";
    }
    EXPECT_EQ(loaded.endpointDays.count(), direct.endpointDays.count());
    // Endpoints are kept by whole days, so a window from 6 to 18 o'clock cannot be cut out of
    // them. The same rows must be there, with at least as many requests as the window holds.
    uint64_t perDay = 0;
    for (const auto& entry : loaded.endpointDays) perDay += entry.payload.requests;
    uint64_t wantPerDay = 0;
    for (const auto& entry : direct.endpointDays) wantPerDay += entry.payload.requests;
    EXPECT_GE(perDay, wantPerDay) << "whole days of endpoints: at least the window's requests";
  }
}

// Requests a summary holds but not in its series were left out by an agent
// of an earlier build when the summary was made without a window, and cut by
// the window it was made under otherwise: only the first are said to be
// left out as stamped too far from the agent's clock.
TEST(SummarySources, RequestsCutByTheWindowASummaryWasMadeUnderAreNotFarDays) {
  Analysis cut = MixedFileAnalysis(3, 300, 2, "WEB01", true, 0);
  // The count is set by hand, as if 40 requests had been taken off the series before the summary
  // was written. Nothing else differs between the two rounds but the window in the header.
  cut.cutRequests[2] = 40;
  TempDir dir;
  for (const bool madeUnderAWindow : {false, true}) {
    SCOPED_TRACE(madeUnderAWindow ? "made under a window" : "made without one");
    SummaryHeader header;
    if (madeUnderAWindow) header.until = DaysFromCivil(2026, 1, 31) * 86400;
    std::string bytes;
    ASSERT_TRUE(WriteSummary(cut, test::WithLogBytes(), header, bytes));
    test::WriteFile(dir.File("cut.tarvsum"), bytes);
    SourceSet set = SetOf({Summary(dir.File("cut.tarvsum"))});
    Analysis loaded;
    ScanStats stats;
    std::string error;
    ASSERT_TRUE(LoadSummarySources(set, loaded, stats, error)) << error;
    EXPECT_EQ(set.files[0].farDayRequests, madeUnderAWindow ? 0u : 40u);
    EXPECT_EQ(loaded.cutRequests[2], 40u) << "taken out of the totals either way";
  }
}

// Summaries the former versions wrote (every minute series dense; runs and
// payloads at full widths; no requests cut from the series; rows without
// their days) load as the scan of their log gives it; written again they do
// not grow but by those counts and the rows' days, and the summary stays
// under the size of its log.
TEST(SummarySources, SummariesOfFormerVersionsStillLoad) {
  SourceSet logSet;
  std::string error;
  const std::string logPath = test::TestData("summaries/u_ex240301.log");
  ASSERT_TRUE(BuildSourceSet({logPath}, logSet, error)) << error;
  Analysis direct;
  ScanStats scanned;
  ASSERT_TRUE(AnalyzeSources(logSet, ScanOptions(), direct, scanned, error)) << error;
  // The comparison further down is with a loaded total, so the scanned one is finished first and
  // then stripped of the tables that the old files cannot fill.
  FinishAnalysis(direct);
  // Their rows carry no days; written again, each row says it has none.
  direct.clientDays = {};
  direct.userAgentDays = {};
  direct.statusComboDays = {};
  const uint64_t rows = direct.clients.count() + direct.userAgents.count() + direct.statusCombos.count();

  const struct {
    const char* file;
    size_t shrinks;  // at least this many times; 0: by the counts and the rows' days at most
  } cases[] = {{"summaries/u_ex240301.v4.tarvsum", 20},
               {"summaries/u_ex240301.v5.tarvsum", 2},
               {"summaries/u_ex240301.v6.tarvsum", 0},
               {"summaries/u_ex240301.v7.tarvsum", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string formerPath = test::TestData(c.file);
    SourceSet set = SetOf({Summary(formerPath)});
    Analysis loaded;
    ScanStats stats;
    ASSERT_TRUE(LoadSummarySources(set, loaded, stats, error)) << error;
    ASSERT_TRUE(set.files[0].readOk);
    ASSERT_EQ(loaded.days.size(), 2u);
    ExpectSameAnalysis(direct, loaded);

    std::string again;
    // The default header names neither machine nor file, so the size compared below is nearly all
    // figures.
    ASSERT_TRUE(WriteSummary(loaded, test::WithLogBytes(stats), SummaryHeader(), again));
    const std::string former = test::ReadFile(formerPath);
    if (c.shrinks == 0) {
      // Each row of the three tables may grow by one byte, the mark that it has no days.
      EXPECT_LE(again.size(), former.size() + 7 + 3 + rows);
    } else {
      // Multiplying the new size avoids the rounding of a division: with a factor of 20, a former
      // file of 200,000 bytes has to come out below 10,000.
      EXPECT_LT(again.size() * c.shrinks, former.size());
    }
    EXPECT_LT(again.size(), test::ReadFile(logPath).size());  // 10 KB of 80 lines: once 13.6 KB
    // Reads the rewritten bytes back, so that a smaller file cannot pass by having lost figures.
    // Whatever version was loaded, the version written is the current one.
    Analysis back;
    ScanStats counters;
    SummaryHeader header;
    ASSERT_TRUE(ReadSummary(again, back, counters, header, error)) << error;
    EXPECT_EQ(header.version, kSummaryVersion);
    ExpectSameAnalysis(loaded, back);
  }
}

}  // namespace
// A window that ends at the report's moment: the lines stamped later are
// counted apart, in a scan of the log and in its summary alike; the rows of
// the day tables follow a window from a day's start to that moment unless
// such a line lies in its last day, and a window that starts inside a day
// leaves them covering the whole file.
TEST(SummarySources, AWindowEndingNowCountsTheLinesStampedLaterApart) {
  const std::vector<RecordFields> records = RealisticMix(4000, 21, 3);
  Analysis whole;
  RecordStore store;
  for (const RecordFields& r : records) AddRecord(whole, store.Make(r));
  FinishAnalysis(whole);
  TempDir dir;
  test::WriteFile(dir.File("three-days.tarvsum"), SummaryBytes(whole, "WEB01", "three-days.log"));
  // Midnight of 1 February, the last of the three days, on which the moment of the report falls in
  // all cases but the last.
  const int64_t day3 = (DaysFromCivil(2026, 1, 31) + 1) * 86400;
  int64_t last = 0;
  for (const RecordFields& r : records) {
    last = std::max(last, DaysFromDate(static_cast<uint32_t>(r.date)) * 86400 + r.time);
  }
  // Without lines after noon the cases with a clock ahead would have nothing to count apart and
  // would pass for nothing.
  ASSERT_GT(last, day3 + 12 * 3600) << "the log's last lines lie after the moment below";
  // Moments at a minute's last second, as a summary's series are cut at
  // whole minutes.
  const int64_t noon = day3 + 12 * 3600 + 59;
  // Rounds up to the end of the minute: a last line at 23:58:20 gives 23:58:59, so no line is
  // later than this moment.
  const int64_t afterLast = last - last % 60 + 59;

  struct Case {
    const char* name;
    int64_t since, until;
    bool endsNow, rowsFollow;
  };
  // The first case loses its rows to lines after noon on the window's last day, the third to its
  // start at 10:00:59, inside a day. The last window ends at midnight, so the later lines all lie
  // on another day and the rows can still be cut by whole days.
  const Case cases[] = {
      {"today, a clock ahead", day3, noon, true, false},
      {"today, the clocks right", day3, afterLast, true, true},
      {"since 2h", noon - 7200, noon, true, false},
      {"a whole past day", day3 - 86400, day3 - 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted straight from the records, so that the scan and the summary are both held against a
    // figure that neither of them made.
    uint64_t later = 0, inside = 0;
    for (const RecordFields& r : records) {
      const int64_t t = DaysFromDate(static_cast<uint32_t>(r.date)) * 86400 + r.time;
      later += t > c.until;
      inside += t >= c.since && t <= c.until;
    }
    Analysis direct;
    direct.since = c.since;
    direct.until = c.until;
    RecordStore directStore;
    for (const RecordFields& r : records) AddRecord(direct, directStore.Make(r));
    FinishAnalysis(direct);
    EXPECT_EQ(direct.lines, inside);
    EXPECT_EQ(direct.afterWindow, later);

    SourceSet set = SetOf({Summary(dir.File("three-days.tarvsum"))});
    Analysis loaded;
    ScanStats stats;
    std::string error;
    ASSERT_TRUE(LoadSummarySources(set, loaded, stats, error, {c.since, c.until, c.endsNow})) << error;
    EXPECT_EQ(loaded.afterWindow, later);
    // The rows follow the window exactly when they lost what the series lost.
    EXPECT_EQ(std::equal(std::begin(loaded.dayTableCut), std::end(loaded.dayTableCut), std::begin(loaded.cutRequests)),
              c.rowsFollow);
    // Rows that do not follow the window still cover the whole file, so their sum says nothing
    // about the lines inside it.
    if (!c.rowsFollow) continue;
    uint64_t rows = 0;
    for (const auto& entry : loaded.clients) rows += entry.payload.requests;
    EXPECT_EQ(rows, inside);
  }
}

}  // namespace tarv
