/*
 * Writes logs, archives and damaged files into a temporary folder, lists them with BuildSourceSet
 * and runs AnalyzeSources on the result. Two kinds of outcome are checked: what the analysis
 * leaves on the files of the set (readOk, error, lines, stats) and the merged Analysis and
 * ScanStats. Since the analysis writes into the set, a new one is built for each run. Two tests
 * call ScanStream directly on an Inflater to look at one stream apart from the driver.
 */
#include "scan/scan_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/civil.h"
#include "logs/compressed/inflate.h"
#include "logs/formats/json_lines_detect.h"
#include "platform/fault.h"
#include "platform/files/files.h"
#include "scan/stream_scanner.h"
#include "tests/scan/archive_writer.h"
#include "tests/scan/scan_fixtures.h"
#include "tests/support/test_support.h"

namespace tarv::test {
namespace {

// Four directives, then three well-formed records at 10:00:00, 10:00:05 and 10:01:00 and one bad
// line, so a full read counts 4 lines, 1 of them bad. The window test derives its counts from
// these three times.
const std::string kHttpErr =
    "#Software: Microsoft HTTP API 2.0\r\n#Version: 1.0\r\n#Date: 2024-01-01 00:00:00\r\n"
    "#Fields: date time c-ip c-port s-ip s-port cs-version cs-method cs-uri sc-status s-siteid s-reason "
    "s-queuename\r\n"
    "2024-01-01 10:00:00 10.0.0.1 50000 10.0.0.2 80 HTTP/1.1 GET / 503 1 QueueFull DefaultAppPool\r\n"
    "2024-01-01 10:00:05 10.0.0.1 50001 10.0.0.2 80 HTTP/1.1 GET /x 400 - BadRequest -\r\n"
    "2024-01-01 10:01:00 10.0.0.3 50002 10.0.0.2 80 - - - - - Timer_ConnectionIdle -\r\n"
    "garbage line\r\n";
const std::string kProse = "Dear reader,\nthese are notes about the server.\n";
// The explicit length 8 keeps the NUL in the string; built from the literal alone, it would end
// after 7 characters.
const std::string kSummaryBytes = std::string("TARVSUM\0", 8) + "rest of a summary";
const std::string kCombined =
    "10.0.0.1 - - [10/Oct/2023:13:55:36 +0000] \"GET /a HTTP/1.1\" 200 512 \"-\" \"curl/8.0\"\n"
    "10.0.0.2 - - [10/Oct/2023:13:55:37 +0000] \"POST /b HTTP/1.1\" 404 10 \"-\" \"curl/8.0\"\n"
    "10.0.0.3 - - [10/Oct/2023:13:55:38 +0000] \"GET /c HTTP/1.1\" 500 0 \"-\" \"curl/8.0\"";

// The time of day is added as seconds to the start of the date: 10:00:05 gives 10 * 3600 + 5 =
// 36005. No zone offset is applied.
int64_t Unix(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Holds what AnalyzeSources returns and fills for the run as a whole; the results of single files
// stay in the SourceSet passed to it.
struct Outcome {
  bool ok = false;
  Analysis total;
  ScanStats stats;
  std::string error;
};

class ScanDriver : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir_.File(relative); }

  // EXPECT_TRUE is used since the ASSERT macros need a function returning void; after a failure
  // the test goes on with whatever the set holds.
  SourceSet Build(const std::vector<std::string>& paths) {
    SourceSet set;
    std::string error;
    EXPECT_TRUE(BuildSourceSet(paths, set, error)) << error;
    return set;
  }

  static Outcome Analyze(SourceSet& set, const ScanOptions& options = ScanOptions()) {
    Outcome outcome;
    outcome.ok = AnalyzeSources(set, options, outcome.total, outcome.stats, outcome.error);
    return outcome;
  }

  // The reference points into the set, which must outlive it. ADD_FAILURE does not leave the
  // function, so a missing path marks the test failed and the first file stands in; the set must
  // therefore hold at least one file.
  static const SourceFile& File(const SourceSet& set, const std::string& path) {
    for (const SourceFile& file : set.files) {
      if (file.path == path) return file;
    }
    ADD_FAILURE() << path << " not in the set";
    return set.files.front();
  }

  // A folder holding every kind of source the driver reads.
  void WriteMixedFolder() {
    WriteFile(Path("logs/a.log"), W3cLog(300, 1));
    WriteFile(Path("logs/b.log"), W3cLog(200, 2, 2));
    // Two gzip members in a row form one stream of 100 + 50 = 150 lines. The second has no
    // directives of its own and depends on the fields named in the first.
    WriteFile(Path("logs/c.gz"), GzipMember(W3cLog(100, 3)) + GzipMember(W3cLines(50, 4)));
    // The entries are listed as files of their own under the archive's path, such as
    // d.zip/one.log. The third value of an item is the zip compression method; 0 stores two.log
    // uncompressed.
    WriteFile(Path("logs/d.zip"), ZipArchive({{"one.log", W3cLog(80, 5, 3)},
                                              {"two.log", W3cLog(70, 6, 3), 0},
                                              {"httperr1.log", kHttpErr}}));
    WriteFile(Path("logs/httperr/httperr2.log"), kHttpErr);
    WriteFile(Path("logs/s.tarvsum"), kSummaryBytes);
    for (int i = 0; i < 6; ++i) {
      WriteFile(Path("logs/more/m" + std::to_string(i) + ".log"), W3cLog(40 + 13 * i, 10 + i, 4 + i));
    }
  }

  TempDir dir_;
};

TEST_F(ScanDriver, ReadsEveryKindOfSource) {
  WriteMixedFolder();
  SourceSet set = Build({Path("logs")});
  Outcome run = Analyze(set);
  ASSERT_TRUE(run.ok) << run.error;

  const SourceFile& gz = File(set, Path("logs/c.gz"));
  EXPECT_TRUE(gz.readOk);
  EXPECT_EQ(gz.lines, 150u);
  EXPECT_EQ(gz.size, ReadFile(Path("logs/c.gz")).size());
  EXPECT_EQ(gz.stats.unpackedBytes, W3cLog(100, 3).size() + W3cLines(50, 4).size());
  EXPECT_EQ(gz.stats.threads, 1u);

  EXPECT_EQ(File(set, Path("logs/d.zip/one.log")).lines, 80u);
  EXPECT_EQ(File(set, Path("logs/d.zip/two.log")).lines, 70u);
  for (const std::string& path : {Path("logs/d.zip/httperr1.log"), Path("logs/httperr/httperr2.log")}) {
    const SourceFile& file = File(set, path);
    EXPECT_TRUE(file.readOk) << path;
    EXPECT_TRUE(file.httpErr) << path;
    EXPECT_EQ(file.lines, 4u) << path;
    EXPECT_EQ(file.badLines, 1u) << path;
    // The zipped copy reports its unpacked length as size, unlike c.gz, whose size is the packed
    // one on disk.
    EXPECT_EQ(file.size, kHttpErr.size()) << path;
    EXPECT_EQ(file.stats.unpackedBytes, kHttpErr.size()) << path;
  }

  const SourceFile& summary = File(set, Path("logs/s.tarvsum"));
  // A summary is left unread without being a failure: readOk stays false and the error word stays
  // empty.
  EXPECT_FALSE(summary.readOk);
  EXPECT_EQ(summary.error, "");
  EXPECT_EQ(summary.lines, 0u);

  // W3C lines come to 800 here and 435 from the loop, 1235 together. The error logs are counted
  // apart in httpErr, 2 * 4 lines, and must not raise this total.
  uint64_t logLines = 300 + 200 + 150 + 80 + 70;
  for (int i = 0; i < 6; ++i) logLines += 40 + 13 * i;
  EXPECT_EQ(run.total.lines, logLines);
  EXPECT_EQ(run.total.badLines, 0u);
  EXPECT_EQ(run.total.httpErr.lines, 8u);
  EXPECT_EQ(run.total.httpErr.badLines, 2u);
  EXPECT_EQ(run.total.httpErr.files, 2u);

  uint64_t bytes = 0;
  size_t sections = 0;
  // The sections of the files end up in one list, so fileIndex must be the file's position in
  // set.files.
  for (uint32_t i = 0; i < set.files.size(); ++i) {
    const SourceFile& file = set.files[i];
    if (!file.readOk) continue;
    bytes += file.stats.bytes;
    for (const FieldsSection& section : file.stats.sections) {
      EXPECT_EQ(section.fileIndex, i) << file.path;
      ++sections;
    }
  }
  EXPECT_EQ(run.stats.bytes, bytes);
  EXPECT_EQ(run.stats.sections.size(), sections);
  // a.log and b.log give 2, c.gz 1, d.zip 2 and the folder "more" 6; the error logs add none
  // although they have a directive too.
  EXPECT_EQ(sections, 11u);  // one "#Fields:" line per W3C log
}


// An error log read under a window keeps the lines within it; one whose
// well-formed lines all lie outside is read all the same, its lines counted
// as outside the window, plain or zipped.
TEST_F(ScanDriver, AnErrorLogKeepsTheLinesOfTheWindow) {
  WriteFile(Path("logs/httperr1.log"), kHttpErr);
  WriteFile(Path("logs/d.zip"), ZipArchive({{"httperr2.log", kHttpErr}}));
  struct Case {
    const char* name;
    int64_t since;
    // Number of the three well-formed records at or after since; the bound itself is inside, so
    // 10:00:05 keeps 2.
    uint64_t inside;
  } cases[] = {
      {"all", Unix(2024, 1, 1, 0, 0, 0), 3},
      {"from 10:00:05", Unix(2024, 1, 1, 10, 0, 5), 2},
      {"after every line", Unix(2024, 1, 2, 0, 0, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceSet set = Build({Path("logs")});
    ScanOptions options;
    options.since = c.since;
    Outcome run = Analyze(set, options);
    ASSERT_TRUE(run.ok) << run.error;
    for (const SourceFile& file : set.files) {
      EXPECT_TRUE(file.readOk) << file.path;
      EXPECT_EQ(file.error, "") << file.path;
      EXPECT_EQ(file.lines, c.inside + 1) << file.path;  // and the garbage line
    }
    EXPECT_EQ(run.total.httpErr.lines, 2 * (c.inside + 1));
    EXPECT_EQ(run.total.httpErr.outsideWindow, 0u);
    // Left-out records are reported on the total, not on httpErr: from 10:00:05 on, each of the
    // two files leaves out 3 - 2 = 1, so 2 in all.
    EXPECT_EQ(run.total.outsideWindow, 2 * (3 - c.inside));
  }
}
TEST_F(ScanDriver, AnyThreadCountGivesTheSameTotals) {
  WriteMixedFolder();
  SourceSet reference = Build({Path("logs")});
  ScanOptions options;
  options.threads = 1;
  Outcome first = Analyze(reference, options);
  ASSERT_TRUE(first.ok);
  AnalysisDigest expected = Digest(first.total);
  for (int32_t threads : {2, 3, 8}) {
    SourceSet set = Build({Path("logs")});
    options.threads = threads;
    Outcome run = Analyze(set, options);
    ASSERT_TRUE(run.ok);
    ExpectSameDigest(Digest(run.total), expected, "threads " + std::to_string(threads));
    EXPECT_EQ(run.stats.threads, static_cast<uint32_t>(threads));
    EXPECT_EQ(run.stats.bytes, first.stats.bytes);
    EXPECT_EQ(run.stats.unpackedBytes, first.stats.unpackedBytes);
    ASSERT_EQ(set.files.size(), reference.files.size());
    for (size_t i = 0; i < set.files.size(); ++i) {
      EXPECT_EQ(set.files[i].lines, reference.files[i].lines) << set.files[i].path;
      EXPECT_EQ(set.files[i].readOk, reference.files[i].readOk) << set.files[i].path;
    }
  }
}

// With several files the count asked for is used as it stands up to 256, even for 2 files; 0 and
// negative values choose by hardware. A single file instead reports the chunks it was split into.
TEST_F(ScanDriver, ThreadCounts) {
  WriteFile(Path("a.log"), W3cLog(10, 1));
  WriteFile(Path("b.log"), W3cLog(10, 2));
  unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when it cannot tell; that counts as 1 thread, and a machine
  // with 32 gets 16.
  uint32_t automatic = hardware == 0 ? 1 : (hardware > 16 ? 16 : hardware);
  struct Case {
    int32_t asked;
    uint32_t used;
  } cases[] = {{64, 64}, {1000, 256}, {0, automatic}, {-3, automatic}};
  for (const Case& c : cases) {
    SourceSet set = Build({Path("a.log"), Path("b.log")});
    ScanOptions options;
    options.threads = c.asked;
    Outcome run = Analyze(set, options);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.stats.threads, c.used) << c.asked;
  }

  // One file is read on the calling thread and reports its own chunk count.
  std::string big = W3cLog(1, 1);
  while (big.size() < 10 * 1048576) big += W3cLines(5000, static_cast<uint32_t>(big.size()));
  // The size, a little over 10 MiB, gives 3 chunks, which holds the count to 3 although 8 are
  // asked for. A different size or growth step in the loop can change the expected number.
  WriteFile(Path("big.log"), big);
  SourceSet set = Build({Path("big.log")});
  ScanOptions options;
  options.threads = 8;
  Outcome run = Analyze(set, options);
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.stats.threads, 3u);
  EXPECT_EQ(set.files[0].stats.threads, 3u);
  EXPECT_EQ(set.files[0].size, big.size());
}

// Runs the analysis with a start time against files whose modification times are set by hand,
// since those times decide which files are opened.
class Window : public ScanDriver {
 protected:
  void Log(const std::string& name, int64_t unixSeconds, const std::string& text) {
    WriteFile(Path(name), text);
    // Set after the write, which would otherwise replace it with the present time. A failed ASSERT
    // leaves Log alone, not the test.
    ASSERT_TRUE(platform::SetModifiedTime(Path(name), unixSeconds));
  }
  static ScanOptions Since(int64_t since) {
    ScanOptions options;
    options.since = since;
    return options;
  }
  const int64_t since_ = Unix(2024, 1, 2, 10, 0, 0);
};

TEST_F(Window, FilesLastWrittenAnHourBeforeTheWindowAreNotOpened) {
  // Prose would be "notW3c" if it were read.
  Log("logs/old.log", since_ - 3601, kProse);
  // Exactly 3600 seconds before the window, the oldest time still opened; old.log is one second
  // older. The lines run from 00:00:01 to 00:02:14 on January 2, before the window starts, so
  // readOk stands for a file that was read, not for lines that counted.
  Log("logs/edge.log", since_ - 3600, W3cLog(20, 1, 2));
  Log("logs/new.log", since_ + 100, W3cLog(30, 2, 2));
  WriteFile(Path("logs/arch.zip"), ZipArchive({{"in.log", W3cLog(10, 3, 2)}}));  // entry time 2024-01-01
  SourceSet set = Build({Path("logs")});
  Outcome run = Analyze(set, Since(since_));
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(File(set, Path("logs/old.log")).error, "outsideWindow");
  EXPECT_FALSE(File(set, Path("logs/old.log")).readOk);
  EXPECT_TRUE(File(set, Path("logs/edge.log")).readOk);
  EXPECT_TRUE(File(set, Path("logs/new.log")).readOk);
  EXPECT_TRUE(File(set, Path("logs/arch.zip/in.log")).readOk);

  // Without a start time the old file is opened and fails on its content, which shows that the run
  // above did not look inside.
  SourceSet unbounded = Build({Path("logs")});
  Analyze(unbounded);
  EXPECT_EQ(File(unbounded, Path("logs/old.log")).error, "notW3c");
}

// Both files are older than the margin, yet b.log, the newer by 10000 seconds, is read. Its 30
// lines are of January 1 and all fall outside the window, and the run still succeeds.
TEST_F(Window, TheNewestFileIsAlwaysRead) {
  Log("logs/a.log", since_ - 90000, W3cLog(20, 1));
  Log("logs/b.log", since_ - 80000, W3cLog(30, 2));
  SourceSet set = Build({Path("logs")});
  Outcome run = Analyze(set, Since(since_));
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(set.files[0].error, "outsideWindow");
  EXPECT_TRUE(set.files[1].readOk);
  EXPECT_EQ(run.total.outsideWindow, 30u);

  SourceSet single = Build({Path("logs/a.log")});
  ASSERT_TRUE(Analyze(single, Since(since_)).ok);
  EXPECT_TRUE(single.files[0].readOk);
}

// Neither file reaches the window, so the newest is opened, but it holds prose. The older one is
// not tried in its place, so nothing is read and the run fails with the sentence for several
// files.
TEST_F(Window, TheOneFileInsideTheWindowFailing) {
  Log("logs/a.log", since_ - 90000, W3cLog(20, 1));
  Log("logs/b.log", since_ - 80000, kProse);
  SourceSet set = Build({Path("logs")});
  Outcome run = Analyze(set, Since(since_));
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "none of the files could be read as a web server log");
  EXPECT_EQ(set.files[0].error, "outsideWindow");
  EXPECT_EQ(set.files[1].error, "notW3c");
}

// Runs one broken file per case as a set of its own, because a set of one file gets a specific
// sentence while several failed files share a general one.
TEST_F(ScanDriver, SingleFileFailuresGiveTheirSentence) {
  std::string gz = GzipMember(W3cLog(2000, 1));
  WriteFile(Path("prose.txt"), kProse);
  // Cut before its first whole line: nothing of it can be read.
  WriteFile(Path("cut.gz"), gz.substr(0, 30));
  std::string badSize = gz;
  // The last 4 bytes of a gzip member hold its unpacked length, low byte first. Flipping the
  // lowest bit makes that length wrong by one while the packed data and its checksum stay intact.
  badSize[badSize.size() - 4] ^= 1;  // ISIZE of the trailer
  WriteFile(Path("badsize.gz"), badSize);
  std::string zip = ZipArchive({{"a.log", W3cLog(10, 1)}});
  // Takes away the record at the end of the archive, 22 bytes when it has no comment, without
  // which the entries cannot be found.
  WriteFile(Path("cut.zip"), zip.substr(0, zip.size() - 30));
  // Flag bit 0 marks an entry as encrypted in the zip format, so the flag is what the reader has
  // to go by.
  ZipItem locked{"a.log", W3cLog(10, 1), 0, 1};
  WriteFile(Path("locked.zip"), ZipArchive({locked}));
  ZipItem lzma{"a.log", W3cLog(10, 1), 14};
  WriteFile(Path("lzma.zip"), ZipArchive({lzma}));
  ZipItem past{"a.log", W3cLog(10, 1)};
  // The recorded compressed size is 100000 too large, so the entry claims to run past the end of
  // the archive; an uncompressed size off by 1 counts as damage instead.
  past.compressedSkew = 100000;
  WriteFile(Path("past.zip"), ZipArchive({past}));
  ZipItem liar{"a.log", W3cLog(10, 1)};
  liar.uncompressedSkew = 1;
  WriteFile(Path("liar.zip"), ZipArchive({liar}));
  WriteFile(Path("nested.zip"), ZipArchive({{"inner.zip", ZipArchive({{"a.log", W3cLog(10, 1)}})}}));
  WriteFile(Path("packed.zip"), ZipArchive({{"u_ex1.log.gz", GzipMember(W3cLog(10, 1))}}));
  WriteFile(Path("long.gz"), GzipMember(std::string(20 * 1048576, 'a')));
  // The name makes this an error log. Without a well-formed line it fails, its directive
  // notwithstanding, whereas a W3C log counts as usable with a directive alone.
  WriteFile(Path("httperr1.log"), "#Fields: date time c-ip s-reason\r\nnot a line\r\nnor this\r\n");
  WriteFile(Path("removed.log"), W3cLog(10, 1));
  const std::string header = kW3cHeader;
  std::string crOnly = header.substr(header.find("#Fields:")) + W3cLines(10, 1);
  std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
  WriteFile(Path("cr.log"), crOnly);

  // path starts with the file on disk and goes on with the entry if it is a zip archive; word is
  // expected in SourceFile::error and sentence in the error of the run.
  struct Case {
    std::string path;
    std::string word;
    std::string sentence;
  } cases[] = {
      {"prose.txt", "notW3c", "unrecognized format"},
      {"cut.gz", "gzipTruncated", "gzip archive is truncated"},
      {"badsize.gz", "gzipInvalid", "not a valid gzip archive"},
      {"cut.zip", "zipInvalid", "not a readable zip archive"},
      {"locked.zip/a.log", "zipEncrypted", "the log file in the zip archive is encrypted"},
      {"lzma.zip/a.log", "zipMethod", "the zip archive uses a compression method other than deflate"},
      {"past.zip/a.log", "zipTruncated", "zip archive is truncated"},
      {"liar.zip/a.log", "zipDamaged", "the zip archive is damaged"},
      {"nested.zip/inner.zip", "zipInZip", "a zip archive inside a zip archive is not read; unpack it first"},
      {"packed.zip/u_ex1.log.gz", "gzInZip", "a gzip file inside a zip archive is not read; unpack it first"},
      // One line longer than a room is one bad line, and nothing else is there.
      {"long.gz", "notW3c", "unrecognized format"},
      {"httperr1.log", "notHttpErr", "cannot read file"},
      {"removed.log", "cannotRead", "cannot read file"},
      // Lines that end in CR alone cannot be split: no directive, no record.
      {"cr.log", "notW3c", "unrecognized format"},
  };
  for (const Case& c : cases) {
    // From locked.zip/a.log this takes locked.zip; without a slash, find returns npos and substr
    // keeps the whole name.
    std::string root = Path(c.path.substr(0, c.path.find('/')));
    SourceSet set = Build({root});
    // Removed after the set is built, so that the failure comes from the analysis and not from
    // listing the file.
    if (c.path == "removed.log") {
      ASSERT_TRUE(platform::RemoveFile(root));
    }
    ASSERT_EQ(set.files.size(), 1u) << c.path;
    EXPECT_EQ(set.files[0].path, Path(c.path));
    Outcome run = Analyze(set);
    EXPECT_FALSE(run.ok) << c.path;
    EXPECT_EQ(run.error, c.sentence) << c.path;
    EXPECT_EQ(set.files[0].error, c.word) << c.path;
    EXPECT_FALSE(set.files[0].readOk) << c.path;
  }

  SourceSet two = Build({Path("prose.txt"), Path("cut.gz")});
  Outcome run = Analyze(two);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "none of the files could be read as a web server log");
}

// A byte-order mark in front of the first directive is skipped, in a plain
// file, a gzip file and a zip entry alike, whatever reads the plain file.
TEST_F(ScanDriver, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string header = kW3cHeader;
  // Drops the lines before the fields directive so that the mark stands directly in front of it;
  // if the mark were taken as part of the line, the directive would not be seen and the columns
  // would be unknown.
  const std::string fields = header.substr(header.find("#Fields:"));
  const std::string small = "\xEF\xBB\xBF" + fields + W3cLines(40, 1);
  // Large enough for chunks of its own, which look back for the directive.
  const std::string large = "\xEF\xBB\xBF" + fields + W3cLines(60000, 2);
  WriteFile(Path("bom/plain.log"), small);
  WriteFile(Path("bom/large.log"), large);
  WriteFile(Path("bom/packed.gz"), GzipMember(small));
  WriteFile(Path("bom/packed.zip"), ZipArchive({{"inner.log", small}}));
  for (int32_t threads : {1, 4}) {
    SourceSet set = Build({Path("bom")});
    ASSERT_EQ(set.files.size(), 4u);
    ScanOptions options;
    options.threads = threads;
    Outcome run = Analyze(set, options);
    ASSERT_TRUE(run.ok) << run.error;
    for (const SourceFile& file : set.files) {
      EXPECT_TRUE(file.readOk) << file.path << " " << file.error;
      EXPECT_EQ(file.lines, file.path.ends_with("large.log") ? 60000u : 40u) << file.path;
      EXPECT_EQ(file.badLines, 0u) << file.path;
    }
  }
}

// Named pipes called like logs neither stop the folder walk nor the scan: the
// walk leaves them out, and one given by name fails alone.
TEST_F(ScanDriver, SpecialFilesAreNeitherTakenNorWaitedFor) {
  WriteFile(Path("logs/good.log"), W3cLog(25, 1));
  for (const char* name : {"pipe.log", "pipe.zip", "pipe.txt", "pipe.gz"}) {
    ASSERT_EQ(RunCommand("mkfifo '" + Path(std::string("logs/") + name) + "'"), 0);
  }
  SourceSet folder = Build({Path("logs")});
  ASSERT_EQ(folder.files.size(), 1u);
  EXPECT_EQ(folder.files[0].path, Path("logs/good.log"));
  EXPECT_TRUE(Analyze(folder).ok);

  // Opening a pipe for reading normally waits for a writer, and none exists here, so a plain open
  // would hang the test. The good log next to it must still give its 25 lines.
  for (const char* name : {"pipe.log", "pipe.gz"}) {
    SourceSet given = Build({Path(std::string("logs/") + name), Path("logs/good.log")});
    ASSERT_EQ(given.files.size(), 2u);
    Outcome run = Analyze(given);
    EXPECT_TRUE(run.ok) << name;
    EXPECT_EQ(run.total.lines, 25u) << name;
    EXPECT_EQ(File(given, Path(std::string("logs/") + name)).error, "cannotRead") << name;
  }
}

TEST_F(ScanDriver, FailedFilesDoNotStopTheOthers) {
  WriteFile(Path("logs/good.log"), W3cLog(25, 1));
  WriteFile(Path("logs/prose.txt"), "#Fields: nothing useful\nplain words\n");
  WriteFile(Path("logs/cut.gz"), GzipMember(W3cLog(500, 2)).substr(0, 30));
  SourceSet set = Build({Path("logs")});
  Outcome run = Analyze(set);
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(File(set, Path("logs/cut.gz")).error, "gzipTruncated");
  // A "#Fields:" line alone makes a file usable; its other line is bad.
  EXPECT_TRUE(File(set, Path("logs/prose.txt")).readOk);
  EXPECT_EQ(run.total.lines, 26u);
  EXPECT_EQ(run.total.badLines, 1u);
}

// Nothing is read, yet the run succeeds without an error, unlike a set whose files were tried and
// failed.
TEST_F(ScanDriver, ASummaryAloneIsLeftToTheLoader) {
  WriteFile(Path("s.tarvsum"), kSummaryBytes);
  SourceSet set = Build({Path("s.tarvsum")});
  Outcome run = Analyze(set);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.total.lines, 0u);
  EXPECT_EQ(run.stats.bytes, 0u);
  EXPECT_FALSE(set.files[0].readOk);
  EXPECT_EQ(set.files[0].error, "");
}

// One thread's buffers serve stream after stream: the room stays mapped, and
// what an earlier, longer stream left in it changes nothing.
TEST_F(ScanDriver, StreamBuffersServeOneStreamAfterAnother) {
  WriteFile(Path("long.gz"), GzipMember(W3cLog(3000, 1)));
  WriteFile(Path("short.gz"), GzipMember(W3cLog(3, 2)) + GzipMember(kCombined));
  WriteFile(Path("open.gz"), GzipMember(W3cLog(5, 3).substr(0, 700)));
  auto scan = [this](const char* name, Inflater& inflater, platform::ScanBuffer* room, Analysis& analysis) {
    InitInflater(inflater);
    ASSERT_TRUE(inflater.file.Open(Path(name)));
    ScanStats stats;
    std::string error;
    ASSERT_TRUE(room != nullptr ? ScanStream(inflater, false, ScanOptions(), analysis, stats, error, *room)
                                : ScanStream(inflater, false, ScanOptions(), analysis, stats, error))
        << error;
  };
  StreamBuffers buffers;
  const char* room = nullptr;
  // The long stream comes first so that the shorter ones run over its leftovers, and comes again
  // at the end to meet what they left.
  for (const char* name : {"long.gz", "short.gz", "open.gz", "long.gz"}) {
    Analysis reused;
    scan(name, buffers.inflater, &buffers.room, reused);
    if (room == nullptr) room = buffers.room.data();
    EXPECT_EQ(buffers.room.data(), room) << name;
    Inflater inflater;
    Analysis fresh;
    scan(name, inflater, nullptr, fresh);
    ExpectSameDigest(Digest(reused), Digest(fresh), name);
  }
}

// The texts of stored lines that streams keep stay bounded by the samples:
// merging file after file leaves none that no sample refers to.
TEST_F(ScanDriver, MergedStreamFilesKeepOnlyTheTextsTheirSamplesUse) {
  for (int i = 0; i < 12; ++i) WriteFile(Path("gz/f" + std::to_string(i) + ".gz"), GzipMember(W3cLog(400, 40 + i)));
  SourceSet set = Build({Path("gz")});
  Outcome run = Analyze(set);
  ASSERT_TRUE(run.ok) << run.error;
  std::set<uint32_t> used;
  for (const LineSamples& samples : run.total.samples) {
    for (uint8_t i = 0; i < samples.firstCount; ++i) used.insert(samples.first[i].textIndex);
    for (uint8_t i = 0; i < samples.lastCount; ++i) used.insert(samples.last[i].textIndex);
  }
  used.erase(0);
  // Keeps the size comparison below from passing on an analysis with next to no stored texts.
  ASSERT_GT(used.size(), 10u);
  EXPECT_EQ(run.total.lineTexts.size(), used.size());
}

TEST_F(ScanDriver, StreamsDetectTheirOwnFormat) {
  WriteFile(Path("access.log.gz"), GzipMember(kCombined));
  ScanOptions options;
  // Gives the options a JSON format that does not fit the packed text; if the stream used it, the
  // three combined lines would turn out bad.
  ASSERT_TRUE(DetectJsonLines("{\"time_local\":\"10/Oct/2023:13:55:36 +0000\",\"status\":\"200\"}\n",
                              options.givenFormat));
  Inflater inflater;
  InitInflater(inflater);
  ASSERT_TRUE(inflater.file.Open(Path("access.log.gz")));
  Analysis analysis;
  ScanStats stats;
  std::string error;
  ASSERT_TRUE(ScanStream(inflater, false, options, analysis, stats, error)) << error;
  EXPECT_EQ(analysis.linesRead, 3u);  // the last line has no LF
  EXPECT_EQ(analysis.keepLineText, 1u);
  ASSERT_EQ(stats.sections.size(), 1u);
  // The format comes from the content, not from a directive, so its section starts at the first
  // byte.
  EXPECT_EQ(stats.sections[0].offset, 0u);
  EXPECT_TRUE(stats.sections[0].format->ncsa);
  EXPECT_TRUE(stats.sections[0].format->combined);
  EXPECT_EQ(stats.unpackedBytes, kCombined.size());
  EXPECT_EQ(stats.bytes, ReadFile(Path("access.log.gz")).size());
  EXPECT_EQ(analysis.lines, 3u);
  EXPECT_EQ(analysis.badLines, 0u);
  EXPECT_EQ(analysis.statusCounts[404], 1u);
  EXPECT_EQ(analysis.methodCounts[kMethodPost], 1u);

  // Through the driver too, the given format notwithstanding.
  SourceSet set = Build({Path("access.log.gz")});
  Outcome run = Analyze(set, options);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.total.lines, 3u);
  EXPECT_EQ(run.total.badLines, 0u);
  ASSERT_EQ(run.stats.sections.size(), 1u);
  EXPECT_TRUE(run.stats.sections[0].format->ncsa);

  // Text that starts with "#" keeps the W3C format its directives give.
  WriteFile(Path("w3c.gz"), GzipMember(W3cLog(5, 1)));
  InitInflater(inflater);
  ASSERT_TRUE(inflater.file.Open(Path("w3c.gz")));
  // analysis and stats still hold the first stream's results; 5 lines at the end, not 3 + 5 = 8,
  // show that a scan starts them over.
  ASSERT_TRUE(ScanStream(inflater, false, options, analysis, stats, error)) << error;
  ASSERT_EQ(stats.sections.size(), 1u);
  EXPECT_GT(stats.sections[0].offset, 0u);
  EXPECT_FALSE(stats.sections[0].format->ncsa);
  EXPECT_EQ(analysis.lines, 5u);
}

TEST_F(ScanDriver, StreamLinesCrossBufferRefills) {
  // More text than one stream buffer holds, so that lines are carried over.
  std::string text = W3cLog(1, 1);
  while (text.size() < 20 * 1048576) text += W3cLines(20000, static_cast<uint32_t>(text.size()));
  // Counts the 3 directive lines of the header too, hence the lines - 3 below.
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // The last line loses its end but still counts, so linesRead stays equal to the number of LFs in
  // the full text.
  const std::string gz = GzipMember(text.substr(0, text.size() - 2));  // no final CR LF
  WriteFile(Path("big.gz"), gz);
  SourceSet set = Build({Path("big.gz")});
  Outcome run = Analyze(set);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.total.linesRead, lines);
  EXPECT_EQ(run.total.lines, lines - 3);
  EXPECT_EQ(run.total.badLines, 0u);
  EXPECT_EQ(set.files[0].stats.unpackedBytes, text.size() - 2);

  // Cut after the first room, and within it: as a plain file cut there,
  // the whole lines before the cut are read and the file says it was cut.
  for (const size_t keep : {gz.size() * 3 / 4, size_t{4000}}) {
    SCOPED_TRACE(keep);
    const std::string cutGz = gz.substr(0, keep);
    WriteFile(Path("cut/big.gz"), cutGz);
    SourceSet cut = Build({Path("cut/big.gz")});
    const Outcome partial = Analyze(cut);
    ASSERT_TRUE(partial.ok) << partial.error;
    EXPECT_TRUE(cut.files[0].readOk);
    EXPECT_EQ(cut.files[0].stats.truncated, 1);
    // The expected result is worked out apart from the stream scan: decode as much as the cut file
    // gives, keep it up to the last LF and analyze that as a plain log. Without an LF, npos + 1
    // wraps to 0 and the text is empty.
    const std::string decoded = GunzipPrefix(cutGz);
    const std::string whole = decoded.substr(0, decoded.rfind('\n') + 1);
    WriteFile(Path("plain/big.log"), whole);
    SourceSet plain = Build({Path("plain/big.log")});
    const Outcome expected = Analyze(plain);
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(partial.total.linesRead, expected.total.linesRead);
    EXPECT_EQ(partial.total.lines, expected.total.lines);
    EXPECT_EQ(partial.total.badLines, expected.total.badLines);
    EXPECT_EQ(cut.files[0].stats.truncated, 1);
  }
}

TEST_F(ScanDriver, AFailingReadFailsTheFile) {
  // Hex noise barely compresses: the gzip file takes several reads.
  std::mt19937 random(7);
  std::string text = W3cLog(1, 1);
  char hex[17] = "0123456789abcdef";
  while (text.size() < 6 * 1048576) {
    std::string line = "2024-01-01 00:00:00 10.0.0.4 GET /";
    for (int i = 0; i < 120; ++i) line += hex[random() % 16];
    text += line + " - 443 - 10.1.0.1 A 200 0 0 10 10\r\n";
  }
  WriteFile(Path("noise.gz"), GzipMember(text));
  ASSERT_GT(ReadFile(Path("noise.gz")).size(), 2u * 1048576);
  WriteFile(Path("plain.log"), text);

  SourceSet gz = Build({Path("noise.gz")});
  // Set after Build, so the fault can only hit a read made by the analysis.
  platform::InjectFault(platform::FaultPoint::Read, 1, EIO);
  Outcome run = Analyze(gz);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "cannot read file");
  EXPECT_EQ(gz.files[0].error, "cannotRead");

  SourceSet plain = Build({Path("plain.log")});
  ScanOptions options;
  // Blocks of 64 KiB split the 6 MiB into about 96 pieces, which places the fault well inside the
  // file.
  options.blockSize = 65536;
  // One chunk: with more, the failing read could land in a look-back for a
  // directive, which only skips a shortcut.
  options.threads = 1;
  platform::InjectFault(platform::FaultPoint::Read, 8, EIO);
  run = Analyze(plain, options);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "cannot read file");
  EXPECT_EQ(plain.files[0].error, "cannotRead");

  // The fault is not tied to the set or the fixture, so it is cleared here; the same file then
  // reads well, which shows the fault was the cause.
  platform::ClearFaults();
  SourceSet again = Build({Path("plain.log")});
  EXPECT_TRUE(Analyze(again, options).ok);
}

}  // namespace
}  // namespace tarv::test
