#include "logs/lines/line_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu.h"

namespace tarv {
namespace {

bool LevelAvailable(uint32_t level) {
  const platform::CpuFlags& flags = platform::CpuFeatures();
  if (level == 2) return flags.avx512bw != 0;
  if (level == 1) return flags.avx2 != 0;
  return true;
}

// Every test runs once per kernel; kernels this processor lacks are skipped.
class IndexKernelTest : public testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    if (!LevelAvailable(GetParam())) GTEST_SKIP() << SimdLevelName(GetParam()) << " not available";
  }

  // Masks of whole blocks of text (its length a multiple of 64).
  void Index(const std::string& text) {
    ASSERT_EQ(text.size() % 64, 0u);
    uint64_t blocks = text.size() / 64;
    separators.assign(blocks + 1, kUntouched);
    newlines.assign(blocks + 1, kUntouched);
    IndexKernelForLevel(GetParam())(text.data(), blocks, separators.data(), newlines.data());
    EXPECT_EQ(separators[blocks], kUntouched) << "wrote past the last block";
    EXPECT_EQ(newlines[blocks], kUntouched) << "wrote past the last block";
  }

  static constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5AULL;
  std::vector<uint64_t> separators;
  std::vector<uint64_t> newlines;
};

TEST_P(IndexKernelTest, MarksBlanksAndLineEnds) {
  Index(std::string(64, ' '));
  EXPECT_EQ(separators[0], ~0ULL);
  EXPECT_EQ(newlines[0], 0u);

  std::string ends(64, 'x');
  ends[0] = '\n';
  ends[63] = '\n';
  Index(ends);
  EXPECT_EQ(newlines[0], 1ULL | (1ULL << 63));
  EXPECT_EQ(separators[0], 1ULL | (1ULL << 63));
}

TEST_P(IndexKernelTest, OtherBytesSetNoBit) {
  std::string text(128, '\0');
  const char others[] = {'\t', '\r', '\0', '\v', '\f', 'a', '\x0b', '\x8a', '\xa0', '\xff', '!'};
  for (size_t i = 0; i < text.size(); ++i) text[i] = others[i % sizeof(others)];
  Index(text);
  EXPECT_EQ(separators[0] | separators[1] | newlines[0] | newlines[1], 0u);
}

TEST_P(IndexKernelTest, BitsFollowBytePositionsInEveryBlock) {
  std::string text(3 * 64, 'a');
  text[5] = ' ';
  text[64 + 31] = '\n';
  text[64 + 32] = ' ';
  text[128 + 63] = ' ';
  Index(text);
  EXPECT_EQ(separators[0], 1ULL << 5);
  EXPECT_EQ(newlines[0], 0u);
  EXPECT_EQ(newlines[1], 1ULL << 31);
  EXPECT_EQ(separators[1], (1ULL << 31) | (1ULL << 32));
  EXPECT_EQ(separators[2], 1ULL << 63);
}

TEST_P(IndexKernelTest, NoBlocksWritesNothing) {
  uint64_t separator = kUntouched;
  uint64_t newline = kUntouched;
  const char text[64] = {'\n'};
  IndexKernelForLevel(GetParam())(text, 0, &separator, &newline);
  EXPECT_EQ(separator, kUntouched);
  EXPECT_EQ(newline, kUntouched);
}

// Random text over all 256 byte values, blanks and line ends made common, from
// an unaligned start: every kernel must agree with the scalar one.
TEST_P(IndexKernelTest, AgreesWithScalarOnRandomBytes) {
  std::mt19937_64 random(42);
  for (int round = 0; round < 20; ++round) {
    size_t blocks = 1 + random() % 300;
    std::vector<char> buffer(blocks * 64 + 1);
    for (char& c : buffer) {
      uint64_t r = random() % 8;
      c = r == 0 ? '\n' : r == 1 ? ' ' : static_cast<char>(random() & 0xFF);
    }
    const char* text = buffer.data() + 1;
    std::vector<uint64_t> expectedSeparators(blocks), expectedNewlines(blocks);
    IndexBlocksScalar(text, blocks, expectedSeparators.data(), expectedNewlines.data());
    std::vector<uint64_t> gotSeparators(blocks), gotNewlines(blocks);
    IndexKernelForLevel(GetParam())(text, blocks, gotSeparators.data(), gotNewlines.data());
    ASSERT_EQ(gotSeparators, expectedSeparators) << "round " << round;
    ASSERT_EQ(gotNewlines, expectedNewlines) << "round " << round;
    for (size_t b = 0; b < blocks; ++b) {
      for (unsigned i = 0; i < 64; ++i) {
        char c = text[64 * b + i];
        ASSERT_EQ((expectedNewlines[b] >> i) & 1, c == '\n' ? 1u : 0u);
        ASSERT_EQ((expectedSeparators[b] >> i) & 1, c == '\n' || c == ' ' ? 1u : 0u);
      }
    }
  }
}

// Counts against std::count for lengths around the 32- and 64-byte steps of
// the vector counters and past the 255 steps a byte lane may count, from every
// start within a block, the text placed at the very end of its buffer so that
// a read past it would be caught by the sanitizer build.
TEST_P(IndexKernelTest, CountsLineEndsOfAnyLengthAndStart) {
  const LineEndCounter count = LineEndCounterForLevel(GetParam());
  std::mt19937_64 random(7);
  const size_t lengths[] = {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257,
                            64 * 254 + 1, 64 * 255, 64 * 256 + 5, 32 * 255 + 3, 100000};
  for (size_t length : lengths) {
    for (size_t start = 0; start < 64; start += length < 300 ? 1 : 13) {
      for (int fill = 0; fill < 3; ++fill) {
        std::vector<char> buffer(start + length);
        for (char& c : buffer) {
          // All line ends, none, or random bytes with line ends made common.
          c = fill == 0 ? '\n' : fill == 1 ? '\x8a' : random() % 4 == 0 ? '\n' : static_cast<char>(random());
        }
        const char* text = buffer.data() + start;
        ASSERT_EQ(count(text, length), static_cast<uint64_t>(std::count(text, text + length, '\n')))
            << "length " << length << ", start " << start << ", fill " << fill;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, IndexKernelTest, testing::Values(0u, 1u, 2u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return std::string(SimdLevelName(info.param));
                         });

TEST(IndexKernelForLevel, ChoosesByLevel) {
  EXPECT_EQ(IndexKernelForLevel(2), &IndexBlocksAvx512);
  EXPECT_EQ(IndexKernelForLevel(1), &IndexBlocksAvx2);
  EXPECT_EQ(IndexKernelForLevel(0), &IndexBlocksScalar);
  EXPECT_EQ(IndexKernelForLevel(3), &IndexBlocksScalar);
  EXPECT_STREQ(SimdLevelName(2), "avx512");
  EXPECT_STREQ(SimdLevelName(1), "avx2");
  EXPECT_STREQ(SimdLevelName(0), "scalar");
  EXPECT_STREQ(SimdLevelName(7), "scalar");
}

}  // namespace
}  // namespace tarv
