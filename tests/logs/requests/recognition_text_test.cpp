#include "logs/requests/recognition_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarv::recognition {
namespace {

// The masks read sixteen bytes at a time must say, bit for bit, what a reading
// of the bytes one by one says: for every length around the word and mask
// sizes, with the bytes that sit next to the digits and '/' (and their
// copies with the high bit set, as in UTF-8) at every place.
TEST(KindMask, AgreesWithEachByte) {
  const std::string alphabet =
      std::string("0912/./:") + "\xB0\xB9\xAF\xAE\x80\xFF" + "a" + std::string(1, '\0');
  uint64_t seed = 12345;
  for (size_t length = 0; length <= 70; ++length) {
    for (int round = 0; round < 40; ++round) {
      std::string text;
      for (size_t i = 0; i < length; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        text += alphabet[(seed >> 33) % alphabet.size()];
      }
      uint64_t digits = 0, slashes = 0;
      for (size_t i = 0; i < length && i < kMaskBytes; ++i) {
        if (text[i] >= '0' && text[i] <= '9') digits |= uint64_t{1} << i;
        if (text[i] == '/') slashes |= uint64_t{1} << i;
      }
      EXPECT_EQ(DigitMask(text), digits) << length << " " << round;
      EXPECT_EQ(KindMask(text, [](__m128i v) { return Equal16(v, '/'); }), slashes) << length << " " << round;
    }
  }
}

// Only the text's own bytes are read: a view into a longer buffer ignores
// what follows it.
TEST(KindMask, ReadsOnlyTheText) {
  const std::string buffer = "12/4567890123/";
  for (size_t length = 0; length <= buffer.size(); ++length) {
    std::string_view text(buffer.data(), length);
    uint64_t digits = 0;
    for (size_t i = 0; i < length; ++i) {
      if (text[i] != '/') digits |= uint64_t{1} << i;
    }
    EXPECT_EQ(DigitMask(text), digits) << length;
  }
}

}  // namespace
}  // namespace tarv::recognition
