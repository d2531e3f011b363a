/*
 * Checks a streaming gzip and zip decoder by decoding known bytes from files and comparing output,
 * final result and error word. Input comes either from the gzip command or from a bit writer that
 * can also produce malformed blocks; both reach the decoder through a file in a test's own
 * temporary directory. A start helper prepares the Inflater, then a loop calls the decoder, takes
 * the output and moves up to 32 KiB of history to the front until the result is no longer
 * kInflateMore. Two tests call the decoder directly, because they check the position and state
 * between calls.
 */
#include "logs/compressed/inflate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "platform/fault.h"
#include "tests/logs/compressed/deflate_writer.h"
#include "tests/logs/compressed/inflate_reader.h"
#include "tests/logs/compressed/sample_log.h"
#include "tests/support/test_support.h"

namespace tarv::test {
namespace {

// The seed fixes the sequence, so a failing test sees the same bytes on its next run. Each draw of
// the generator is cut to its low 8 bits.
std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Every call overwrites the same stream.gz and starts a new Inflater, so no state passes from one
// case to the next. `room` is the free output space per call: a small one makes the decoder stop
// and resume more often.
InflateOutcome DecodeGzip(const TempDir& dir, std::string_view bytes, size_t room = 65536) {
  std::string path = dir.File("stream.gz");
  WriteFile(path, bytes);
  Inflater inflater;
  StartGzip(inflater, path);
  return InflateAll(inflater, room);
}

// Option -n keeps name and time out of the header, which leaves it at 10 bytes; RawDeflate relies
// on that. The text is passed by redirection, and both files are overwritten by the next call, so
// the result is returned as a string.
std::string Gzip(const TempDir& dir, std::string_view text, const std::string& options) {
  WriteFile(dir.File("plain"), text);
  EXPECT_EQ(RunCommand("gzip -c -n " + options + " < " + dir.File("plain") + " > " + dir.File("plain.gz")),
            0);
  return ReadFile(dir.File("plain.gz"));
}

// The raw DEFLATE stream inside a one-member gzip file without a file name.
std::string RawDeflate(const std::string& gzip) { return gzip.substr(10, gzip.size() - 18); }

// The error must equal `word` exactly. Output decoded before the failure is not looked at here; a
// test that cares about it compares it itself.
void ExpectFailure(const InflateOutcome& outcome, const std::string& word, const std::string& what) {
  EXPECT_EQ(outcome.result, kInflateFailed) << what;
  EXPECT_EQ(outcome.error, word) << what;
}

TEST(Inflate, GzipFilesOfEveryLevel) {
  TempDir dir;
  // Incompressible bytes in the middle make the compressed file larger than
  // one input buffer.
  std::string text = SampleLog(1 << 20, 1) + RandomBytes(1200000, 2) + SampleLog(300000, 3);
  // Levels change how gzip searches for matches and so which blocks and distances the decoder
  // meets.
  for (int level = 1; level <= 9; ++level) {
    std::string gz = Gzip(dir, text, "-" + std::to_string(level));
    WriteFile(dir.File("level.gz"), gz);
    // With 64 KiB of room the loop has to move the history many times; with 4 MiB it seldom or
    // never does. Both must give the same text.
    for (size_t room : {size_t{65536}, size_t{4} << 20}) {
      Inflater inflater;
      StartGzip(inflater, dir.File("level.gz"));
      InflateOutcome outcome = InflateAll(inflater, room);
      ASSERT_EQ(outcome.result, kInflateEnded) << "level " << level << ": " << outcome.error;
      ASSERT_TRUE(outcome.output == text) << "level " << level << " room " << room;
      // The count covers the whole file, the 10-byte header and 8-byte trailer included, not just
      // the DEFLATE data.
      EXPECT_EQ(inflater.bytesRead, gz.size());
      EXPECT_EQ(inflater.totalBytesOut, text.size());
      EXPECT_EQ(inflater.membersRead, 1u);
    }
  }
}

TEST(Inflate, SmallRoomsGiveTheSameBytes) {
  TempDir dir;
  // The run of x and the ab pairs invite matches that overlap their own output, at distances 1 and
  // 2, while the random tail hardly compresses. Together they make calls run out of room in
  // different kinds of data.
  std::string text =
      SampleLog(150000, 4) + std::string(5000, 'x') + "abababababababab" + RandomBytes(40000, 5);
  WriteFile(dir.File("small.gz"), Gzip(dir, text, "-6"));
  // 258 is the longest match in DEFLATE, so the first rooms hold one such match with little or
  // nothing to spare. Each return also moves the history, so later matches must still find their
  // bytes at the new place.
  for (size_t room : {258, 259, 263, 1000, 4099}) {
    Inflater inflater;
    StartGzip(inflater, dir.File("small.gz"));
    InflateOutcome outcome = InflateAll(inflater, room);
    ASSERT_EQ(outcome.result, kInflateEnded) << room << ": " << outcome.error;
    EXPECT_TRUE(outcome.output == text) << room;
  }
}

TEST(Inflate, MembersAndWhatFollowsThem) {
  TempDir dir;
  std::string first = SampleLog(70000, 6);
  std::string second = SampleLog(50000, 7);
  std::string a = Gzip(dir, first, "-1");
  std::string b = Gzip(dir, second, "-9");
  // The two magic bytes decide these cases. Without them a file is notGzip at its start, but after
  // a finished member the rest is ignored and the stream ends normally, even for a lone 0x1f. With
  // both present, a missing remainder is truncated. `output` and `members` are checked for
  // failures too: in the last case 6 of the second header's 10 bytes are there, so the first
  // member's text is still given and the count stays at 1.
  struct Case {
    std::string name;
    std::string bytes;
    int result;
    std::string output;
    std::string error;
    uint64_t members;
  } cases[] = {
      {"two members", a + b, kInflateEnded, first + second, "", 2},
      {"three members, one made here", a + GzipOf("tail\n") + b, kInflateEnded, first + "tail\n" + second, "",
       3},
      {"zeros after a member", a + std::string(1024, '\0'), kInflateEnded, first, "", 1},
      {"text after a member", a + "not gzip at all", kInflateEnded, first, "", 1},
      {"one byte after a member", a + "\x1f", kInflateEnded, first, "", 1},
      {"empty file", "", kInflateFailed, "", "notGzip", 0},
      {"plain text", "2024-01-01 00:00:00 GET /\r\n", kInflateFailed, "", "notGzip", 0},
      {"magic only", "\x1f\x8b", kInflateFailed, "", "truncated", 0},
      {"member cut in its header", a + b.substr(0, 6), kInflateFailed, first, "truncated", 1},
  };
  for (const Case& c : cases) {
    std::string path = dir.File("members.gz");
    WriteFile(path, c.bytes);
    Inflater inflater;
    StartGzip(inflater, path);
    InflateOutcome outcome = InflateAll(inflater, 65536);
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_TRUE(outcome.output == c.output) << c.name;
    EXPECT_EQ(inflater.membersRead, c.members) << c.name;
  }
}

TEST(Inflate, HeaderFieldsAreSkippedAndTheTrailerSizeChecked) {
  TempDir dir;
  const std::string text = "2024-01-01 00:00:00 10.0.0.1 GET /index.html 200\r\n";
  const std::string deflate = FixedStream(text);
  const uint32_t crc = Crc32(text);
  const uint32_t size = static_cast<uint32_t>(text.size());
  GzipHeader every;
  // The flags add up to 0xFE: every bit but FTEXT, which has no field of its own.
  every.flags = 2 | 4 | 8 | 16 | 0xE0;  // with the reserved bits, which are ignored
  // 300 is 0x012C, so both bytes of the length field matter: a reader using only the low byte
  // would skip 44 bytes and take the rest of the field for what follows it.
  every.extra = std::string(300, 'e');
  every.name = "u_ex240101.log";
  every.comment = "rotated by logrotate";
  every.headerCrc = 0xBEEF;  // wrong, never checked
  GzipHeader otherMethod;
  otherMethod.method = 7;
  // An empty `error` means the member must decode to `text`. The CRC-32 is not compared, so a
  // wrong one still ends normally, which is why hand-made members in later tests can pass 0 for
  // it. ISIZE is compared, so those that should succeed need the true output size.
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"every optional field", GzipMember(every, deflate, crc, size), ""},
      {"wrong CRC-32", GzipMember(GzipHeader{}, deflate, crc ^ 1, size), ""},
      {"wrong ISIZE", GzipMember(GzipHeader{}, deflate, crc, size + 1), "sizeMismatch"},
      {"method other than 8", GzipMember(otherMethod, deflate, crc, size), "badMethod"},
  };
  for (const Case& c : cases) {
    InflateOutcome outcome = DecodeGzip(dir, c.bytes);
    if (c.error.empty()) {
      EXPECT_EQ(outcome.result, kInflateEnded) << c.name << ": " << outcome.error;
      EXPECT_EQ(outcome.output, text) << c.name;
    } else {
      ExpectFailure(outcome, c.error, c.name);
    }
  }
}

TEST(Inflate, CutFilesAreTruncatedAndGiveOnlyTrueBytes) {
  TempDir dir;
  std::string text = SampleLog(200000, 8) + RandomBytes(3000, 9);
  for (const char* level : {"-1", "-6", "-9"}) {
    std::string gz = Gzip(dir, text, level);
    // The cuts fall in different parts of the file: 5 is inside the 10-byte header, 12 is two
    // bytes into the DEFLATE data, and size - 9 drops the last byte of that data. At size - 8 the
    // data is whole and only the trailer is missing, at size - 5 three trailer bytes remain, and
    // at size - 1 seven do. Complete text without a complete trailer is still truncated.
    for (size_t cut : {size_t{5}, size_t{12}, size_t{40}, gz.size() / 3, gz.size() / 2, gz.size() - 9,
                       gz.size() - 8, gz.size() - 5, gz.size() - 1}) {
      std::string what = std::string(level) + " cut at " + std::to_string(cut);
      InflateOutcome outcome = DecodeGzip(dir, gz.substr(0, cut), 4099);
      ExpectFailure(outcome, "truncated", what);
      // The output must be a prefix of the text, and an empty one passes. Output longer than the
      // text would compare unequal.
      EXPECT_TRUE(text.compare(0, outcome.output.size(), outcome.output) == 0) << what;
    }
  }
}

TEST(Inflate, ZipEntriesStopAtTheirLimitAndCheckTheirSize) {
  TempDir dir;
  const std::string text = SampleLog(90000, 10);
  // RawDeflate drops the 10-byte header and the 8-byte trailer, 18 bytes in all, because a zip
  // entry holds the bare stream.
  const std::string deflate = RawDeflate(Gzip(dir, text, "-6"));
  // Each entry sits between other bytes, as in an archive.
  const std::string before(77, 'P');
  // These bytes are there to be read by mistake: a decoder that ignored the entry's limit would
  // find more input here instead of an end of file.
  const std::string after(5000, 'N');
  WriteFile(dir.File("deflated"), before + deflate + after);
  WriteFile(dir.File("stored"), before + text + after);
  // The file ends 50000 bytes into the entry, while the case declares the full size, so here the
  // file gives out before the limit does.
  WriteFile(dir.File("stored-cut"), before + text.substr(0, 50000));
  // `compressed` becomes the input limit and `uncompressed` the expected size; kInflateNoLimit
  // stands for a size that isn't known and so isn't checked. In "deflated data cut" the missing
  // 100 bytes do exist in the file, so truncated can only come from the limit. A stored entry
  // whose two sizes differ is a sizeMismatch.
  struct Case {
    std::string name;
    std::string file;
    bool stored;
    uint64_t compressed;
    uint64_t uncompressed;
    std::string error;
  } cases[] = {
      {"deflated", "deflated", false, deflate.size(), text.size(), ""},
      {"deflated, size unknown", "deflated", false, deflate.size(), kInflateNoLimit, ""},
      {"deflated, one byte short", "deflated", false, deflate.size(), text.size() + 1, "sizeMismatch"},
      {"deflated, one byte over", "deflated", false, deflate.size(), text.size() - 1, "sizeMismatch"},
      {"deflated, a tenth declared", "deflated", false, deflate.size(), text.size() / 10, "sizeMismatch"},
      {"deflated data cut", "deflated", false, deflate.size() - 100, text.size(), "truncated"},
      {"stored", "stored", true, text.size(), text.size(), ""},
      {"stored, file cut", "stored-cut", true, text.size(), text.size(), "truncated"},
      {"stored, sizes differ", "stored", true, text.size() - 10, text.size(), "sizeMismatch"},
      {"stored, a tenth declared", "stored", true, text.size(), text.size() / 10, "sizeMismatch"},
  };
  for (const Case& c : cases) {
    for (size_t room : {size_t{258}, size_t{1} << 20}) {
      Inflater inflater;
      StartZipEntry(inflater, dir.File(c.file), before.size(), c.compressed, c.uncompressed, c.stored);
      InflateOutcome outcome = InflateAll(inflater, room);
      std::string what = c.name + " room " + std::to_string(room);
      if (c.error.empty()) {
        EXPECT_EQ(outcome.result, kInflateEnded) << what << ": " << outcome.error;
        EXPECT_TRUE(outcome.output == text) << what;
      } else {
        ExpectFailure(outcome, c.error, what);
      }
      // Reading may not run into the bytes after the entry, whether decoding succeeds or fails.
      EXPECT_LE(inflater.bytesRead, c.compressed) << what;
      // Output stops at the declared size: nothing past it is decoded or given.
      EXPECT_LE(inflater.totalBytesOut, c.uncompressed) << what;
      // The counter above is the decoder's own; this one measures what the caller really received.
      EXPECT_LE(outcome.output.size(), c.uncompressed) << what;
    }
  }
}

TEST(Inflate, StoredBlocks) {
  TempDir dir;
  std::string big = SampleLog(70000, 11);
  BitWriter many;
  StoredBlock(many, false, "");
  // 65535 is the most a 16-bit LEN can hold, so the text needs two blocks. The empty blocks around
  // the first one must add nothing and must not end the stream.
  StoredBlock(many, false, big.substr(0, 65535));
  StoredBlock(many, false, "");
  StoredBlock(many, true, big.substr(65535));
  BitWriter badLength;
  // Three bits at once: the lowest sets the final flag and the two zeros above it choose a stored
  // block.
  badLength.Bits(1, 3);
  badLength.AlignToByte();
  // LEN is 5, whose complement is FA FF, but FA FE is written. The explicit count of 4 is needed
  // because the zero byte would otherwise end the string early.
  badLength.Bytes(std::string("\x05\x00\xfa\xfe", 4));
  badLength.Bytes("hello");
  BitWriter mixed;  // a stored block that starts in the middle of a byte
  // The first block takes 3 header bits, two literals of 8 and an end of block of 7: 26 bits. The
  // stored block's header therefore starts at bit 2 of the fourth byte, and its length follows at
  // the next byte boundary.
  mixed.Bits(0, 1);
  mixed.Bits(1, 2);
  FixedLiterals(mixed, "ab");
  FixedSymbol(mixed, 256);
  StoredBlock(mixed, true, "cd");
  // At 258 bytes of room one stored block spans many calls, so the decoder must remember how much
  // of it is left.
  for (size_t room : {size_t{258}, size_t{65536}}) {
    InflateOutcome outcome =
        DecodeGzip(dir, GzipMember({}, many.bytes(), 0, static_cast<uint32_t>(big.size())), room);
    EXPECT_EQ(outcome.result, kInflateEnded) << outcome.error;
    EXPECT_TRUE(outcome.output == big);
  }
  ExpectFailure(DecodeGzip(dir, GzipMember({}, badLength.bytes(), 0, 5)), "badBlock",
                "NLEN not the complement");
  InflateOutcome outcome = DecodeGzip(dir, GzipMember({}, mixed.bytes(), 0, 4));
  EXPECT_EQ(outcome.result, kInflateEnded) << outcome.error;
  EXPECT_EQ(outcome.output, "abcd");
}

TEST(Inflate, MatchesAndTheirLimits) {
  TempDir dir;
  BitWriter run;  // distance 1, length 258
  run.Bits(1, 1);
  run.Bits(1, 2);
  FixedLiterals(run, "x");
  // The one x and this match make 259 bytes, so the next match, at distance 259, starts at the
  // very first byte. Its 3 bytes bring the total to 262.
  FixedMatch(run, 258, 1);
  FixedMatch(run, 3, 259);  // exactly as far back as the output goes
  FixedSymbol(run, 256);
  BitWriter tooFar;  // a first match of a member
  tooFar.Bits(1, 1);
  tooFar.Bits(1, 2);
  FixedMatch(tooFar, 3, 1);
  FixedSymbol(tooFar, 256);
  BitWriter beyond;  // one byte further than the member's output
  beyond.Bits(1, 1);
  beyond.Bits(1, 2);
  FixedLiterals(beyond, "abc");
  // Only three bytes are out, so distance 4 points one before the member's first byte.
  FixedMatch(beyond, 3, 4);
  FixedSymbol(beyond, 256);
  BitWriter distance30;
  distance30.Bits(1, 1);
  distance30.Bits(1, 2);
  FixedLiterals(distance30, "abcd");
  // Symbol 257 is length 3 without extra bits, so the distance code comes next. Five bits can
  // spell 30 and 31, but DEFLATE gives them no distance.
  FixedSymbol(distance30, 257);
  distance30.Code(30, 5);
  FixedSymbol(distance30, 256);
  BitWriter symbol286;
  symbol286.Bits(1, 1);
  symbol286.Bits(1, 2);
  FixedLiterals(symbol286, "abcd");
  // The fixed code has a bit pattern for 286, yet no length belongs to it, so the lookup succeeds
  // and the symbol itself must be refused.
  FixedSymbol(symbol286, 286);
  BitWriter type3;
  type3.Bits(1, 1);
  type3.Bits(3, 2);

  InflateOutcome outcome = DecodeGzip(dir, GzipMember({}, run.bytes(), 0, 262));
  EXPECT_EQ(outcome.result, kInflateEnded) << outcome.error;
  EXPECT_EQ(outcome.output, std::string(262, 'x'));
  ExpectFailure(DecodeGzip(dir, GzipMember({}, tooFar.bytes(), 0, 3)), "badDistance", "first match");
  ExpectFailure(DecodeGzip(dir, GzipMember({}, beyond.bytes(), 0, 6)), "badDistance", "before the member");
  // The earlier member's bytes are still in the buffer, but a member stands alone.
  ExpectFailure(DecodeGzip(dir, GzipOf("abc") + GzipMember({}, tooFar.bytes(), 0, 3)), "badDistance",
                "into the previous member");
  ExpectFailure(DecodeGzip(dir, GzipMember({}, distance30.bytes(), 0, 7)), "badBlock", "distance code 30");
  ExpectFailure(DecodeGzip(dir, GzipMember({}, symbol286.bytes(), 0, 4)), "badBlock", "length symbol 286");
  ExpectFailure(DecodeGzip(dir, GzipMember({}, type3.bytes(), 0, 0)), "badBlock", "block type 3");
}

TEST(Inflate, LittleRoomInsideABlockReturnsAtOnce) {
  TempDir dir;
  std::string text = "a line of a log\r\n";
  WriteFile(dir.File("little.gz"), GzipOf(text));
  Inflater inflater;
  StartGzip(inflater, dir.File("little.gz"));
  uint8_t buffer[1024];
  // Output starts at 100 rather than 0, so the test also shows that the decoder works from the
  // given position.
  uint64_t pos = 100;
  // The limit leaves one byte less than kInflateMinRoom. The decoder asks for more room without
  // writing, and the repeated call must do the same, so that nothing is lost before the call with
  // enough room.
  EXPECT_EQ(Inflate(inflater, buffer, pos, 100 + kInflateMinRoom - 1), kInflateMore);
  EXPECT_EQ(pos, 100u);
  EXPECT_EQ(Inflate(inflater, buffer, pos, 100 + kInflateMinRoom - 1), kInflateMore);
  EXPECT_EQ(pos, 100u);
  EXPECT_EQ(Inflate(inflater, buffer, pos, 1000), kInflateEnded);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 100, pos - 100), text);
  // A call after the end gives the end again instead of looking for another member.
  EXPECT_EQ(Inflate(inflater, buffer, pos, 1000), kInflateEnded);
}

TEST(Inflate, TheFirstErrorSticks) {
  TempDir dir;
  // The first three bits of 0xff are a final flag and block type 3, which fails at once. The good
  // member in front shows that an error in a later member is reported as well.
  WriteFile(dir.File("bad.gz"), GzipOf("abc") + GzipMember({}, "\xff\xff", 0, 0));
  Inflater inflater;
  StartGzip(inflater, dir.File("bad.gz"));
  uint8_t buffer[4096];
  uint64_t pos = 0;
  EXPECT_EQ(Inflate(inflater, buffer, pos, 4000), kInflateFailed);
  EXPECT_EQ(inflater.error, "badBlock");
  // The state after a failure is kInflateDone, so the state alone does not tell failure from
  // success; the result and the error word do.
  EXPECT_EQ(inflater.state, kInflateDone);
  // The position is kept to show that a call after the failure adds no output.
  uint64_t after = pos;
  EXPECT_EQ(Inflate(inflater, buffer, pos, 4000), kInflateFailed);
  EXPECT_EQ(pos, after);
  EXPECT_EQ(inflater.error, "badBlock");
}

TEST(Inflate, AFailedReadIsNeverTheEnd) {
  TempDir dir;
  // Two members; the second lies beyond the first read of the input.
  std::string first = RandomBytes(1500000, 12);
  WriteFile(dir.File("two.gz"), Gzip(dir, first, "-1") + GzipOf("second\n"));
  // The fault is set before the file is opened. The first member is mostly incompressible, so the
  // input cannot fit one read. A failing read must give cannotRead: truncated or a normal end
  // would hide that the rest of the file was never seen.
  platform::InjectFault(platform::FaultPoint::Read, 1, EIO);
  Inflater inflater;
  StartGzip(inflater, dir.File("two.gz"));
  ExpectFailure(InflateAll(inflater, 1 << 20), "cannotRead", "second read fails");
}

// Dynamic blocks made by hand: the header's checks and codes no compressor
// writes.
struct LengthItem {
  // A symbol of the code-length code: 0 to 15 is a length itself, 16 repeats the previous length 3
  // to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to 138.
  int symbol;
  // The value of the extra bits, not the run length: {18, 97 - 11} means 97 zeros. It is written
  // only for symbols 16 to 18.
  int extra = 0;
};

// Gives each length its own item and uses no runs, so the lengths must be between 0 and 15.
std::vector<LengthItem> Plain(const std::vector<int>& lengths) {
  std::vector<LengthItem> items;
  for (int length : lengths) items.push_back({length});
  return items;
}

// The code-length code used unless a case brings its own: complete, 4 and 5 bits.
std::vector<int> DefaultCodeLengthCode() {
  // Complete means that the codes fill the code space exactly: 13 codes of 4 bits take 13/16 and 6
  // codes of 5 bits take the other 3/16.
  std::vector<int> lengths(19, 4);
  for (int symbol = 13; symbol < 19; ++symbol) lengths[symbol] = 5;
  return lengths;
}

// The fields are written as they stand in the stream: the literal/length count less 257 and the
// distance count less 1, so 1 and 1 mean 258 and 2 lengths. Nothing checks that `items` adds up to
// that many, which lets a case write too few or too many. The block is always marked final.
void DynamicHeader(BitWriter& w, int litLenField, int distField, const std::vector<LengthItem>& items,
                   const std::vector<int>& codeLengthCode = DefaultCodeLengthCode()) {
  // DEFLATE sends the lengths of the code-length code in this order, not by symbol.
  static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.Bits(1, 1);
  w.Bits(2, 2);
  w.Bits(litLenField, 5);
  w.Bits(distField, 5);
  // The field holds the count less 4; all 19 lengths are always sent, so zeros at the end need no
  // trimming.
  w.Bits(19 - 4, 4);
  for (int symbol : kOrder) w.Bits(codeLengthCode[symbol], 3);
  std::vector<uint32_t> codes = CanonicalCodes(codeLengthCode);
  for (const LengthItem& item : items) {
    w.Code(codes[item.symbol], codeLengthCode[item.symbol]);
    if (item.symbol == 16) w.Bits(item.extra, 2);
    if (item.symbol == 17) w.Bits(item.extra, 3);
    if (item.symbol == 18) w.Bits(item.extra, 7);
  }
}

// Writes symbols with the code of `lengths`.
void Symbols(BitWriter& w, const std::vector<int>& lengths, const std::vector<int>& symbols) {
  // The codes are rebuilt from `lengths`, which must therefore be the lengths the header declared.
  // No extra bits are written, so this suits only symbols without them, such as 257 and distances
  // 0 and 1.
  std::vector<uint32_t> codes = CanonicalCodes(lengths);
  for (int symbol : symbols) w.Code(codes[symbol], lengths[symbol]);
}

TEST(Inflate, DynamicBlockHeaders) {
  TempDir dir;
  // 258 literal/length codes and 2 distance codes, both complete: a, b, end
  // of block and length 3 with two bits each; distances 1 and 2 with one bit.
  std::vector<int> litLen(258, 0);
  litLen['a'] = litLen['b'] = litLen[256] = litLen[257] = 2;
  std::vector<int> dist = {1, 1};
  // Literal/length and distance lengths form one sequence in the header, in this order.
  std::vector<int> all = litLen;
  all.insert(all.end(), dist.begin(), dist.end());
  BitWriter complete;
  DynamicHeader(complete, 1, 1, Plain(all));
  // Writes a and b, then length 3; distance symbol 1 on the next line means distance 2, so "ab"
  // grows to "ababa".
  Symbols(complete, litLen, {'a', 'b', 257});
  Symbols(complete, dist, {1});
  Symbols(complete, litLen, {256});

  // Incomplete codes are accepted: one literal of one bit, end of block of two.
  std::vector<int> sparse(257, 0);
  // The codes come out as 0 for a and 10 for end of block; 11 belongs to no symbol, and a later
  // case uses it. The single one-bit distance code leaves a gap as well.
  sparse['a'] = 1;
  sparse[256] = 2;
  std::vector<int> sparseAll = sparse;
  sparseAll.push_back(1);
  BitWriter incomplete;
  DynamicHeader(incomplete, 0, 0, Plain(sparseAll));
  Symbols(incomplete, sparse, {'a', 'a', 256});

  // Lengths written with runs: 97 zeros, four literals of three bits (one
  // length and a repeat of it), zeros up to end of block and length 3.
  std::vector<int> runLitLen(258, 0);
  for (int symbol : {int{'a'}, int{'b'}, int{'c'}, int{'d'}, 256, 257}) runLitLen[symbol] = 3;
  // 97 zeros lead up to a, the length 3 and its three repeats cover a to d, and 138 + 17 zeros
  // reach 256. Two more lengths of 3 make 258 in all, and the two ones at the end are the distance
  // codes.
  std::vector<LengthItem> runs = {{18, 97 - 11}, {3}, {16, 0}, {18, 138 - 11}, {18, 17 - 11}, {3},
                                  {3},           {1}, {1}};
  BitWriter withRuns;
  DynamicHeader(withRuns, 1, 1, runs);
  // After b and d, length 3 at distance 1 repeats the d three times: "bdddd".
  Symbols(withRuns, runLitLen, {'b', 'd', 257});
  Symbols(withRuns, dist, {0});
  Symbols(withRuns, runLitLen, {256});

  struct Case {
    std::string name;
    std::string deflate;
    std::string output;  // empty: badBlock expected
  } cases[] = {
      {"complete codes", complete.bytes(), "ababa"},
      {"incomplete codes", incomplete.bytes(), "aa"},
      {"runs of lengths", withRuns.bytes(), "bdddd"},
  };
  for (const Case& c : cases) {
    InflateOutcome outcome =
        DecodeGzip(dir, GzipMember({}, c.deflate, 0, static_cast<uint32_t>(c.output.size())));
    EXPECT_EQ(outcome.result, kInflateEnded) << c.name << ": " << outcome.error;
    EXPECT_EQ(outcome.output, c.output) << c.name;
  }

  // Takes the writer by value, so the padding goes into a copy. Without it a short stream could
  // fail as truncated before the decoder reaches the fault the case is about.
  auto padded = [](BitWriter w) {
    w.Bits(0, 64);  // enough bytes that nothing fails for lack of input
    return w.bytes();
  };
  // Three codes of one bit, where only two exist.
  std::vector<int> overSubscribed(257, 0);
  overSubscribed['a'] = overSubscribed['b'] = overSubscribed[256] = 1;
  overSubscribed.push_back(1);
  // The two one-bit codes are complete, but symbol 256 has length 0, so the block could never end.
  std::vector<int> noEnd(257, 0);
  noEnd['a'] = noEnd['b'] = 1;
  noEnd.push_back(1);
  // Only symbol 2 has a code, the single bit 0, which leaves the bit 1 without a meaning.
  std::vector<int> oneCodeLength(19, 0);
  oneCodeLength[2] = 1;
  BitWriter w;
  std::vector<std::pair<std::string, std::string>> bad;
  w = {};
  // 257 + 30 is 287, one more than the 286 literal/length symbols DEFLATE allows.
  DynamicHeader(w, 30, 0, {});
  bad.emplace_back("HLIT of 287", padded(w));
  w = {};
  // 1 + 30 is 31 distance codes, one more than the 30 that have a distance.
  DynamicHeader(w, 0, 30, {});
  bad.emplace_back("HDIST of 31", padded(w));
  w = {};
  DynamicHeader(w, 0, 0, {}, std::vector<int>(19, 1));
  bad.emplace_back("over-subscribed code-length code", padded(w));
  w = {};
  DynamicHeader(w, 0, 0, {{16, 0}});
  bad.emplace_back("repeat without a previous length", padded(w));
  w = {};
  // Each item is 11 + 127 = 138 zeros, while the header announces 257 + 1 = 258 lengths, so the
  // second run already goes past the end.
  DynamicHeader(w, 0, 0, {{18, 127}, {18, 127}, {18, 127}});
  bad.emplace_back("zeros past the last length", padded(w));
  w = {};
  DynamicHeader(w, 0, 0, Plain(noEnd));
  bad.emplace_back("no end-of-block code", padded(w));
  w = {};
  DynamicHeader(w, 0, 0, Plain(overSubscribed));
  bad.emplace_back("over-subscribed literal/length code", padded(w));
  w = {};
  DynamicHeader(w, 0, 0, {}, oneCodeLength);
  w.Code(1, 1);  // the code that is missing
  bad.emplace_back("undecodable code-length code", padded(w));
  w = {};
  DynamicHeader(w, 0, 0, Plain(sparseAll));
  w.Code(3, 2);  // the literal/length code that is missing
  bad.emplace_back("undecodable literal/length code", padded(w));
  for (const auto& [name, deflate] : bad) {
    ExpectFailure(DecodeGzip(dir, GzipMember({}, deflate, 0, 0)), "badBlock", name);
  }
}

}  // namespace
}  // namespace tarv::test
