#include "core/hash.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace tarv {
namespace {

TEST(HashBytes, ReferenceValues) {
  struct Case {
    std::string text;
    uint64_t hash;
  };
  const Case cases[] = {
      {"", 0x65b81360514781d7ULL},
      {"a", 0x3cf12fe62c6249b6ULL},
      {"abc", 0x18231af0a7efa9f4ULL},
      {"hello", 0xf9c88b8f24313cfeULL},
      {"/index.html", 0xdf78efad1103843eULL},
      {"0123456789abcdef", 0x2d07051d4a2b4207ULL},
      {"0123456789abcdefg", 0x6666af9b32df9eb2ULL},
      {"The quick brown fox jumps over the lazy dog", 0xbf3cd8c02bd9fafcULL},
  };
  for (const Case& c : cases) EXPECT_EQ(HashBytes(c.text), c.hash) << c.text;
}

TEST(HashBytes, LengthEntersTheHash) {
  EXPECT_NE(HashBytes(std::string_view("", 0)), HashBytes(std::string_view("\0", 1)));
  EXPECT_NE(HashBytes(std::string_view("\0", 1)), HashBytes(std::string_view("\0\0", 2)));
}

TEST(HashBytes, IndependentOfAlignment) {
  std::string text = "The quick brown fox jumps over the lazy dog";
  for (size_t shift = 0; shift < 8; ++shift) {
    std::vector<char> buffer(shift + text.size());
    std::copy(text.begin(), text.end(), buffer.begin() + static_cast<std::ptrdiff_t>(shift));
    EXPECT_EQ(HashBytes(std::string_view(buffer.data() + shift, text.size())), 0xbf3cd8c02bd9fafcULL);
  }
}

TEST(Fmix64, IsMurmurFinaliser) {
  EXPECT_EQ(Fmix64(0), 0u);
  EXPECT_EQ(Fmix64(1), 0xb456bcfc34c2cb2cULL);
}

}  // namespace
// A block that starts with the mixing constant zeroes the running seed, so
// keys that differ only before it share the unkeyed hash; under a key they
// do not, and neither do short keys chosen the same way.
TEST(HashBytesKeyed, KeysMadeToCollideUnkeyedDifferUnderAKey) {
  const uint64_t w1 = 0xe7037ed1a0b428dbULL;
  std::string block(8, '\0');
  std::memcpy(block.data(), &w1, 8);
  const std::string tail = block + "12345678" + "the same end of the key";
  const std::string a = "first agent 0001" + tail;
  const std::string b = "other agent 0002" + tail;
  ASSERT_EQ(HashBytes(a), HashBytes(b));
  for (const uint64_t key : {uint64_t{1}, uint64_t{0x9e3779b97f4a7c15}, ProcessHashKey()}) {
    EXPECT_NE(HashBytesKeyed(a, key), HashBytesKeyed(b, key)) << key;
  }
  EXPECT_EQ(HashBytesKeyed(a, 0), HashBytes(a));
}

}  // namespace tarv
