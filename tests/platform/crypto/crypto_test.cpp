/*
 * Round trips and refusals pin down AES-256-GCM sealing and a strict Base64 codec. A sealed string
 * is tied to its key and to the name passed beside it, so opening needs the same two again.
 * Decoding takes only text that encoding could have produced.
 */
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv::platform {
namespace {

const std::string kKey(kAesKeyBytes, 'k');

TEST(Aes256Gcm, SealedTextOpensOnlyUnchanged) {
  std::string sealed;
  ASSERT_TRUE(SealAes256Gcm(kKey, "s3cret pass", "password", sealed));
  // A 12-byte nonce, the 11 bytes of text, which GCM doesn't pad, and a 16-byte tag make 39.
  EXPECT_EQ(sealed.size(), 12 + 11 + 16u);
  EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
  std::string plain;
  ASSERT_TRUE(OpenAes256Gcm(kKey, sealed, "password", plain));
  EXPECT_EQ(plain, "s3cret pass");

  // Every changed byte, another key or another member name is refused.
  for (size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    changed[i] = static_cast<char>(changed[i] ^ 1);
    EXPECT_FALSE(OpenAes256Gcm(kKey, changed, "password", plain)) << i;
  }
  EXPECT_FALSE(OpenAes256Gcm(std::string(kAesKeyBytes, 'x'), sealed, "password", plain));
  EXPECT_FALSE(OpenAes256Gcm(kKey, sealed, "token", plain));
  // 27 bytes are one fewer than nonce and tag need together (12 + 16 = 28), so this can't be a
  // sealed text, even an empty one.
  EXPECT_FALSE(OpenAes256Gcm(kKey, sealed.substr(0, 27), "password", plain));
  EXPECT_FALSE(SealAes256Gcm("short", "x", "", sealed));

  // A fresh nonce each time: the same secret never seals to the same bytes.
  std::string again;
  ASSERT_TRUE(SealAes256Gcm(kKey, "s3cret pass", "password", again));
  EXPECT_NE(again, sealed);
}

TEST(Aes256Gcm, EmptyPlainTextRoundTrips) {
  std::string sealed;
  // Old content shows that a successful open replaces the output even by nothing.
  std::string plain = "stale";
  ASSERT_TRUE(SealAes256Gcm(kKey, "", "", sealed));
  ASSERT_TRUE(OpenAes256Gcm(kKey, sealed, "", plain));
  EXPECT_EQ(plain, "");
}

TEST(Base64, EncodesAndDecodesOnlyCanonicalText) {
  const struct {
    const char* bytes;
    const char* text;
  } pairs[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="}};
  for (const auto& p : pairs) {
    EXPECT_EQ(Base64Encode(p.bytes), p.text);
    std::string out;
    ASSERT_TRUE(Base64Decode(p.text, out)) << p.text;
    EXPECT_EQ(out, p.bytes);
  }
  // Zh== has a set bit among the four that a single byte leaves over, where Zg== has zeros; a lax
  // decoder would read both as "f".
  for (const char* bad : {"Zg=", "Zg", "Zh==", "Z===", "Zm9v\n", " Zm9v", "Zm-v", "Zg==Zg==", "===="}) {
    std::string out = "kept";
    EXPECT_FALSE(Base64Decode(bad, out)) << bad;
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
}  // namespace tarv::platform
