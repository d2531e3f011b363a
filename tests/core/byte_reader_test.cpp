/*
 * Checks that the Append functions and ByteReader agree on a little-endian layout and that the
 * reader fails in a controlled way. A read or count that does not fit sets a lasting failed state,
 * so a caller can read several values and ask failed() once at the end.
 */
#include "core/byte_reader.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarv {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

TEST(ByteReader, ReadsLittleEndianAndWritesTheSame) {
  std::string bytes;
  AppendU8(bytes, 0xAB);
  AppendU16(bytes, 0x1234);
  AppendU32(bytes, 0xDEADBEEF);
  AppendU64(bytes, 0x0102030405060708ULL);
  AppendI64(bytes, -2);
  AppendBytes(bytes, "key"s);
  EXPECT_EQ(bytes.substr(0, 7), "\xAB\x34\x12\xEF\xBE\xAD\xDE"s);
  EXPECT_EQ(bytes.substr(7, 8), "\x08\x07\x06\x05\x04\x03\x02\x01"s);
  // One byte, then 2, 4, 8 and 8 for the numbers and 3 for the text make 26: AppendBytes adds no
  // length or terminator.
  ASSERT_EQ(bytes.size(), 1u + 2 + 4 + 8 + 8 + 3);

  ByteReader reader(bytes);
  EXPECT_EQ(reader.U8(), 0xAB);
  EXPECT_EQ(reader.U16(), 0x1234);
  EXPECT_EQ(reader.U32(), 0xDEADBEEFu);
  EXPECT_EQ(reader.U64(), 0x0102030405060708ULL);
  EXPECT_EQ(reader.I64(), -2);
  EXPECT_EQ(reader.Bytes(3), "key");
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(ByteReader, ReadPastTheEndFailsForGood) {
  ByteReader reader("\x01\x02\x03"sv);
  EXPECT_EQ(reader.U32(), 0u);
  EXPECT_TRUE(reader.failed());
  // A read that does not fit consumes nothing, not even the three bytes it could have had.
  EXPECT_EQ(reader.Offset(), 0u);
  // The three bytes are still there, but a failed reader yields nothing more.
  EXPECT_EQ(reader.U8(), 0u);
  EXPECT_EQ(reader.U16(), 0u);
  EXPECT_EQ(reader.Bytes(1), "");
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(ByteReader, BytesBeyondTheEndGiveAnEmptyView) {
  ByteReader reader("abcd"sv);
  EXPECT_EQ(reader.Bytes(2), "ab");
  // Added to the offset this length would wrap: 2 + (2^64 - 1) gives 1, which looks as if it were
  // within the data.
  EXPECT_EQ(reader.Bytes(std::numeric_limits<uint64_t>::max()), "");
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(reader.Offset(), 2u);
}

TEST(ByteReader, CheckCountBoundsCountsByTheBytesLeft) {
  struct Case {
    uint64_t count;
    uint64_t bytesEach;
    bool fits;
  };
  const Case cases[] = {
      {0, 12, true},
      {2, 12, true},  // exactly 24 bytes left
      {3, 12, false},
      {std::numeric_limits<uint64_t>::max(), 1, false},
      {std::numeric_limits<uint64_t>::max() / 2 + 1, 2, false},  // count * size would wrap
      {1000, 0, true},
  };
  for (const Case& c : cases) {
    const std::string bytes(24, 'x');
    // A new reader per case, because one refusal would make the later counts fail too.
    ByteReader reader(bytes);
    EXPECT_EQ(reader.CheckCount(c.count, c.bytesEach), c.fits) << c.count << " x " << c.bytesEach;
    EXPECT_EQ(reader.failed(), !c.fits);
  }
}

}  // namespace
}  // namespace tarv
