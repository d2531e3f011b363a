/*
 * Checks how zip directories are listed and entries opened, using prepared archives, and covers
 * the conversion of DOS times and of code page 437 names. List and Find go through
 * ReadZipDirectory and hand its entries to the tests. ExpectContent takes an entry further:
 * OpenZipEntry yields the data offset, which StartZipEntry needs before InflateAll can decode.
 * Refusals are compared by their error code, such as zipInvalid or cannotRead. Two of the tests
 * run python3, so it must be on the path.
 */
#include "logs/compressed/zip.h"

#include <gtest/gtest.h>

#include "core/civil.h"
#include "logs/compressed/cp437.h"
#include "platform/files/files.h"
#include "tests/logs/compressed/inflate_reader.h"
#include "tests/support/test_support.h"

namespace tarv::test {
namespace {

// Builds the expected value from civil time without any zone shift. 2024-01-01 13:45:30 is day
// 19,723 since 1970 plus 49,530 seconds, which gives Unix time 1,704,116,730 before the
// conversion.
uint64_t Filetime(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  return platform::FiletimeFromUnix(DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                                    second);
}

// The archives of tests/data/zip, made by make_zips.py there.
class Zip : public ::testing::Test {
 protected:
  static std::string Archive(const std::string& name) { return TestData("zip/" + name); }

  // Uses EXPECT because googletest's ASSERT macros need a function that returns void. After a
  // failure the caller still gets whatever entries were read. A successful read must also leave
  // the error text empty.
  static std::vector<ZipEntry> List(const std::string& name) {
    std::vector<ZipEntry> entries;
    std::string error;
    EXPECT_TRUE(ReadZipDirectory(Archive(name), entries, error)) << name << ": " << error;
    EXPECT_EQ(error, "");
    return entries;
  }

  static std::string ListError(const std::string& path) {
    std::vector<ZipEntry> entries;
    std::string error;
    EXPECT_FALSE(ReadZipDirectory(path, entries, error)) << path;
    return error;
  }

  // Looks for the name as decoded to UTF-8, not for the bytes in the archive. A miss records a
  // failure and returns an empty entry, so the calling test carries on.
  static ZipEntry Find(const std::string& archive, const std::string& name) {
    for (const ZipEntry& entry : List(archive)) {
      if (entry.name == name) return entry;
    }
    ADD_FAILURE() << name << " not in " << archive;
    return {};
  }

  // A copy of basic.zip with a few bytes changed.
  std::string Damaged(size_t offset, std::string_view bytes, bool fromEnd) {
    std::string data = ReadFile(Archive("basic.zip"));
    // With fromEnd the offset counts back from the end of the file: 22 - 10 = 12 addresses byte 10
    // of a 22-byte end record. As many bytes are replaced as are put in, so the file keeps its
    // size.
    data.replace(fromEnd ? data.size() - offset : offset, bytes.size(), bytes);
    std::string path = scratch_.File("damaged.zip");
    WriteFile(path, data);
    return path;
  }

  // Decodes an entry as the scan does and compares it with `expected`.
  static void ExpectContent(const std::string& archive, const ZipEntry& entry, const std::string& expected) {
    uint64_t dataOffset = 0;
    std::string error;
    // A failed ASSERT leaves just this helper; the calling test continues with its next entry.
    ASSERT_TRUE(OpenZipEntry(archive, entry, dataOffset, error)) << entry.name << ": " << error;
    // A local header has 30 fixed bytes followed by the name, so the data of a named entry starts
    // beyond offset 30.
    EXPECT_GT(dataOffset, entry.localHeaderOffset + 30);
    Inflater inflater;
    StartZipEntry(inflater, archive, dataOffset, entry.compressedSize, entry.uncompressedSize,
                  entry.method == 0);
    InflateOutcome outcome = InflateAll(inflater, 4099);
    EXPECT_EQ(outcome.result, kInflateEnded) << entry.name << ": " << outcome.error;
    EXPECT_TRUE(outcome.output == expected) << entry.name;
    // The decoder must have used the entry's compressed bytes exactly, neither stopping short nor
    // running on into what follows.
    EXPECT_EQ(inflater.bytesRead, entry.compressedSize) << entry.name;
  }

  TempDir scratch_;
};

TEST_F(Zip, ListsEntriesInDirectoryOrder) {
  std::vector<ZipEntry> entries = List("basic.zip");
  // A `modified` of 0 stands for a date that cannot be converted, as for bad-date.log. The names
  // are those expected after decoding, and `utf8` tells which decoding the entry's flag asks for.
  struct Expected {
    std::string name;
    uint16_t method;
    uint64_t modified;
    bool utf8;
  } expected[] = {
      {"logs/u_ex240101.log", 8, Filetime(2024, 1, 1, 13, 45, 30), false},
      {"stored.log", 0, Filetime(1980, 1, 1, 0, 0, 0), false},
      {"lzma.log", 14, Filetime(2024, 2, 29, 23, 59, 58), false},
      {"bad-date.log", 0, 0, false},
      {"\u00fcber.log", 0, Filetime(2024, 1, 1, 0, 0, 0), false},           // byte 0x81 in code page 437
      {"\u251c\u255d-cp437.log", 0, Filetime(2024, 1, 1, 0, 0, 0), false},  // C3 BC in code page 437
      {"\u00fcberall.log", 0, Filetime(2024, 1, 1, 0, 0, 0), true},         // C3 BC as UTF-8
      // Not UTF-8 despite its flag: each ill-formed byte becomes U+FFFD.
      {"\ufffd\ufffd-bad.log", 0, Filetime(2024, 1, 1, 0, 0, 0), true},
  };
  // The folder entry is left out.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name) << i;
    EXPECT_EQ(entries[i].method, expected[i].method) << i;
    EXPECT_EQ(entries[i].modified, expected[i].modified) << i;
    // Bit 11 of the flags says that the name is UTF-8; without it the name is read as code page
    // 437.
    EXPECT_EQ((entries[i].flags & 0x0800) != 0, expected[i].utf8) << i;
    if (i > 0) {
      // Strictly growing offsets show that the list keeps the order of the data in the file and
      // that no two entries share a local header.
      EXPECT_GT(entries[i].localHeaderOffset, entries[i - 1].localHeaderOffset) << i;
    }
  }
  EXPECT_EQ(entries[0].uncompressedSize, ReadFile(Archive("basic.zip.u_ex240101.log.txt")).size());
  EXPECT_LT(entries[0].compressedSize, entries[0].uncompressedSize);
  EXPECT_EQ(entries[1].compressedSize, entries[1].uncompressedSize);
}

TEST_F(Zip, ArchiveShapes) {
  // 65,535 is the longest comment a 16-bit length can give, so the end record starts 65,557 bytes
  // before the end of the file and has to be searched for that far back.
  EXPECT_EQ(List("comment.zip").size(), 1u);  // behind a comment of 65,535 bytes
  // An archive without entries is read successfully and is not an error.
  EXPECT_TRUE(List("empty.zip").empty());

  // Sizes of 4 GiB and more come from the ZIP64 extra field.
  std::vector<ZipEntry> huge = List("huge.zip");
  ASSERT_EQ(huge.size(), 1u);
  // 6 GiB is 6,442,450,944, more than a 32-bit size field can hold.
  EXPECT_EQ(huge[0].uncompressedSize, uint64_t{6} << 30);
  EXPECT_EQ(huge[0].compressedSize, uint64_t{5} << 30);
  EXPECT_EQ(huge[0].localHeaderOffset, 0u);
}

TEST_F(Zip, DamagedArchivesAreInvalid) {
  // 21 bytes is one less than the smallest possible end record.
  WriteFile(scratch_.File("short.zip"), std::string(21, '\0'));
  WriteFile(scratch_.File("text.zip"), std::string(5000, 'x') + "\r\n");
  std::string basic = ReadFile(Archive("basic.zip"));
  // Losing one byte leaves 21 of the record's 22 bytes, so it is no longer complete.
  WriteFile(scratch_.File("cut.zip"), basic.substr(0, basic.size() - 1));
  // The end record is the last 22 bytes: entry count at 10, directory size at
  // 12 and offset at 16.
  struct Case {
    std::string name;
    std::string path;
    std::string error;
  } cases[] = {
      {"missing", scratch_.File("none.zip"), "cannotRead"},
      {"fewer than 22 bytes", scratch_.File("short.zip"), "zipInvalid"},
      {"plain text", scratch_.File("text.zip"), "zipInvalid"},
      {"end record cut", scratch_.File("cut.zip"), "zipInvalid"},
      {"directory offset moved", Damaged(22 - 16, "\x01", true), "zipInvalid"},
      {"directory beyond the file", Damaged(22 - 14, "\x7f", true), "zipInvalid"},
      {"ZIP64 marker without a locator", Damaged(22 - 10, "\xff\xff", true), "zipInvalid"},
      // Entries that share their data (made by make_zips.py) would decode it once each.
      {"entries overlap", Archive("overlap.zip"), "zipInvalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(ListError(c.path), c.error) << c.name;

  // A count beyond the directory fails, keeping the entries read so far.
  std::vector<ZipEntry> entries;
  std::string error;
  // 0x0a makes the record promise ten entries. The eight kept are the files; the folder entry was
  // read too but is not listed.
  EXPECT_FALSE(ReadZipDirectory(Damaged(22 - 10, "\x0a", true), entries, error));
  EXPECT_EQ(error, "zipInvalid");
  EXPECT_EQ(entries.size(), 8u);
}

TEST_F(Zip, ReadsStoredAndDeflatedEntries) {
  struct Case {
    std::string archive;
    std::string entry;
    std::string expected;
  } cases[] = {
      {"basic.zip", "logs/u_ex240101.log", "basic.zip.u_ex240101.log.txt"},
      {"basic.zip", "stored.log", "basic.zip.stored.log.txt"},
      {"forced.zip", "forced.log", "forced.zip.forced.log.txt"},  // ZIP64 extra in the local header
  };
  // The entry is looked up by its decoded name and its content compared with a text file kept
  // beside the archive.
  for (const Case& c : cases)
    ExpectContent(Archive(c.archive), Find(c.archive, c.entry), ReadFile(Archive(c.expected)));
  // A name with replacement characters does not prevent opening the entry, since its data is found
  // through the offset.
  ExpectContent(Archive("basic.zip"), Find("basic.zip", "\ufffd\ufffd-bad.log"), "undecodable");
}

// zipfile writes ZIP64 offsets and end records for entries and a directory
// beyond 4 GiB (a sparse file here).
TEST_F(Zip, ArchivesBeyondFourGiB) {
  // The script writes both far.zip and the text its entries should hold into the scratch folder.
  ASSERT_EQ(RunCommand("python3 " + Archive("make_zips.py") + " " + scratch_.path() + " far"), 0);
  std::string far = scratch_.File("far.zip");
  std::vector<ZipEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadZipDirectory(far, entries, error)) << error;
  ASSERT_EQ(entries.size(), 2u);
  // 5 GiB is 5,368,709,120, above the 32-bit limit of 4,294,967,295, so the offset has to come
  // from the ZIP64 field.
  EXPECT_EQ(entries[0].localHeaderOffset, uint64_t{5} << 30);
  EXPECT_GT(entries[1].localHeaderOffset, entries[0].localHeaderOffset);
  // One entry is deflated and the other stored, yet both must give the same text, so both ways of
  // reading are tried beyond 4 GiB.
  EXPECT_EQ(entries[0].method, 8);
  EXPECT_EQ(entries[1].method, 0);
  for (const ZipEntry& entry : entries)
    ExpectContent(far, entry, ReadFile(scratch_.File("far.zip.far.log.txt")));
}

TEST_F(Zip, RefusesEntriesItCannotRead) {
  std::vector<ZipEntry> encrypted = List("encrypted.zip");
  ASSERT_EQ(encrypted.size(), 1u);
  // The altered entries below are copies of this readable one with a single field changed, so a
  // refusal can be traced to that field.
  ZipEntry stored = Find("basic.zip", "stored.log");
  ZipEntry beyond = stored;
  beyond.localHeaderOffset = 1 << 20;
  ZipEntry notAHeader = stored;
  // One byte further on, the header signature no longer matches.
  notAHeader.localHeaderOffset += 1;
  ZipEntry allOnes = stored;
  allOnes.uncompressedSize = ~uint64_t{0};
  struct Case {
    std::string name;
    std::string archive;
    ZipEntry entry;
    std::string error;
  } cases[] = {
      {"LZMA", Archive("basic.zip"), Find("basic.zip", "lzma.log"), "zipMethod"},
      {"encrypted", Archive("encrypted.zip"), encrypted[0], "zipEncrypted"},
      // Refused before the archive is opened.
      {"encrypted, archive gone", scratch_.File("gone.zip"), encrypted[0], "zipEncrypted"},
      {"archive gone", scratch_.File("gone.zip"), stored, "cannotRead"},
      {"local header beyond the file", Archive("basic.zip"), beyond, "zipInvalid"},
      {"no local header there", Archive("basic.zip"), notAHeader, "zipInvalid"},
      // All ones would read as "no size known" and skip the size check.
      {"uncompressed size of all ones", Archive("basic.zip"), allOnes, "zipInvalid"},
      {"data past the end of the file", Archive("huge.zip"), List("huge.zip")[0], "zipTruncated"},
  };
  for (const Case& c : cases) {
    uint64_t dataOffset = 12345;
    std::string error;
    EXPECT_FALSE(OpenZipEntry(c.archive, c.entry, dataOffset, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // Bit 0 of the flags marks an encrypted entry.
  EXPECT_TRUE(encrypted[0].flags & 1);
}

TEST(ZipTime, DosDatesAndTimes) {
  // The year since 1980 takes the top 7 bits, the month 4 and the day 5. 2024-02-29 becomes 44 <<
  // 9 | 2 << 5 | 29 = 22,621; 2107 is the last year that fits, at 127.
  auto date = [](int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
  };
  // Seconds are stored in steps of two, so 23:59:58 becomes 23 << 11 | 59 << 5 | 29 = 49,021. Hour
  // 24 and minute 60 still fit their fields, which is how the table can build impossible times.
  auto time = [](int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
  };
  // An expected value of 0 marks a date or time that must be refused.
  struct Case {
    uint16_t date;
    uint16_t time;
    uint64_t expected;
  } cases[] = {
      {date(2024, 2, 29), time(23, 59, 58), Filetime(2024, 2, 29, 23, 59, 58)},
      {date(2107, 12, 31), time(0, 0, 0), Filetime(2107, 12, 31, 0, 0, 0)},
      {date(1980, 1, 1), time(0, 0, 0), Filetime(1980, 1, 1, 0, 0, 0)},
      {date(2023, 2, 29), time(12, 0, 0), 0},
      {date(2024, 4, 31), time(12, 0, 0), 0},
      {date(2024, 0, 10), time(12, 0, 0), 0},
      {date(2024, 13, 10), time(12, 0, 0), 0},
      {date(2024, 1, 0), time(12, 0, 0), 0},
      {date(2024, 1, 1), time(24, 0, 0), 0},
      {date(2024, 1, 1), time(23, 60, 0), 0},
      {date(2024, 1, 1), static_cast<uint16_t>(time(23, 59, 0) | 30), 0},  // 60 seconds
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZipTimeToFiletime(c.date, c.time), c.expected) << c.date << " " << c.time;
}

TEST(Cp437, EveryUpperByteAsPythonDecodesIt) {
  TempDir dir;
  std::string path = dir.File("cp437.txt");
  ASSERT_EQ(RunCommand("python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(256)).decode('cp437')"
                       ".encode('utf-8'))\" > " +
                       path),
            0);
  std::string bytes;
  // The lower 128 bytes are included as well, so control characters, among them the zero byte,
  // must pass through unchanged as they do in Python.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(Cp437ToUtf8(bytes), ReadFile(path));
}

}  // namespace
}  // namespace tarv::test
