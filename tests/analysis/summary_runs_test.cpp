/*
 * Holds the varint and packed-run coding to round trips and refusals. Values are appended to a
 * string and read back through a ByteReader, whose position then shows that no byte beyond them
 * was taken. For malformed bytes the reader's failed state is the verdict.
 */
#include "analysis/summary_runs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarv::summary_runs {
namespace {

// Each value read back whole and nothing more, both away from the end (read
// eight bytes at a time) and as the last bytes (read byte by byte).
TEST(SummaryRuns, VarintsReadBackAtEveryLength) {
  // Seven bits go in each byte, so values sit where the length steps: 127 takes one byte and 128
  // two, 2^56 - 1 fills eight and 2^56 needs a ninth.
  const uint64_t values[] = {0,
                             1,
                             127,
                             128,
                             16383,
                             16384,
                             (uint64_t{1} << 28) - 1,
                             uint64_t{1} << 35,
                             (uint64_t{1} << 56) - 1,
                             uint64_t{1} << 56,
                             uint64_t{1} << 63,
                             ~uint64_t{0}};
  for (uint64_t value : values) {
    for (bool atEnd : {false, true}) {
      SCOPED_TRACE(std::to_string(value) + (atEnd ? " at the end" : " with bytes after"));
      std::string bytes;
      AppendVarint(bytes, value);
      const size_t length = bytes.size();
      // 0x7F ends a varint but has seven set bits, so a read running into it would change the
      // value or the offset.
      if (!atEnd) bytes += std::string(10, '\x7F');
      ByteReader reader(bytes);
      EXPECT_EQ(ReadVarint(reader), value);
      EXPECT_FALSE(reader.failed());
      EXPECT_EQ(reader.Offset(), length);
    }
  }
}

TEST(SummaryRuns, MalformedVarintsFailTheReader) {
  // Nine bytes carry 63 bits, so a tenth may add only bit 63; the 0x02 here would be bit 64.
  const std::pair<const char*, std::string> cases[] = {
      {"eleven bytes", std::string(10, '\x80') + '\x01'},
      {"a tenth byte beyond 64 bits", std::string(9, '\xFF') + '\x02' + std::string(10, '\0')},
      {"cut short", std::string(3, '\x80')},
      {"nothing", ""},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ByteReader reader(bytes);
    EXPECT_EQ(ReadVarint(reader), 0u);
    EXPECT_TRUE(reader.failed());
  }
}

// A series with runs before and after its origin, a run longer than a head
// holds, one that crosses a page and one after an empty page, read back from
// its packed runs.
TEST(SummaryRuns, PackedRunsReadBackAroundTheirOrigin) {
  constexpr size_t kLength = 40;
  constexpr size_t kPage = 8;
  std::array<int32_t, kLength> values{};
  values[2] = -3;
  // Five values, more than a head's two length bits can count, stepping from page 0 into page 1 at
  // index 8.
  for (size_t i = 6; i < 11; ++i) values[i] = static_cast<int32_t>(i) * 1000;
  values[30] = 7;
  values[39] = 1 << 30;
  auto pageOf = [&values](size_t p) -> const int32_t* {
    return p == 2 ? nullptr : values.data() + p * kPage;  // page 2 holds nothing
  };
  for (size_t origin : {size_t{0}, size_t{9}, size_t{39}}) {
    SCOPED_TRACE(origin);
    std::string bytes;
    AppendPackedRuns<int32_t>(bytes, kLength, kPage, pageOf, origin);
    bytes += "after";
    ByteReader reader(bytes);
    std::array<int32_t, kLength> read{};
    // The origin must be the one written with, as the first gap counts from it; elements outside
    // the runs keep their initial zero.
    ReadPackedRuns<int32_t>(reader, kLength, [&read](size_t i, int32_t v) { read[i] = v; }, origin);
    ASSERT_FALSE(reader.failed());
    EXPECT_EQ(read, values);
    EXPECT_EQ(reader.Bytes(5), "after");
  }
}

TEST(SummaryRuns, PackedRunsThatCannotBeFailTheReader) {
  // The low two bits hold the length, 0 meaning it follows as its own varint; bit 2 marks the last
  // run and the zigzag gap sits above. Adding 1 keeps 0 for the empty head: head(3, true, 1) is 24
  // + 4 + 1 + 1 = 30.
  auto head = [](int64_t gap, bool last, uint64_t length) {
    return ((static_cast<uint64_t>(gap) << 3) | (last ? 4 : 0) | length) + 1;
  };
  auto varints = [](std::vector<uint64_t> values) {
    std::string out;
    for (uint64_t v : values) AppendVarint(out, v);
    return out;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"a first run before index 0", varints({head(3, true, 1), 1})},  // zigzag 3: -2 from origin 1
      {"an empty head after a run", varints({head(0, false, 1), 1, 0})},
      {"a length beyond the bytes", varints({head(0, true, 0), 1000, 1})},
      {"a value no element holds", varints({head(0, true, 1), uint64_t{1} << 40})},
      {"a run without its values", varints({head(0, true, 2), 1})},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ByteReader reader(bytes);
    // With origin 1, the first case's gap of -2 lands on index -1.
    ReadPackedRuns<uint32_t>(reader, 100, [](size_t, uint32_t) {}, 1);
    EXPECT_TRUE(reader.failed());
  }
}

}  // namespace
}  // namespace tarv::summary_runs
