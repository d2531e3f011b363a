/*
 * Seals small secrets with AES-256-GCM and turns bytes into strict Base64 and back. SealAes256Gcm
 * puts nonce, ciphertext and tag in one string, which OpenAes256Gcm cuts apart by the same fixed
 * sizes. Both, like Base64Decode, build the result in a local string and move it to out only after
 * the last check, so a false return leaves out as it was.
 */
#include "platform/crypto/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "platform/crypto/random.h"

namespace tarv::platform {
namespace {

constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext NewContext() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

}  // namespace

void PrepareCrypto() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr); }

bool SealAes256Gcm(std::string_view key, std::string_view plain, std::string_view associated,
                   std::string& out) {
  if (key.size() != kAesKeyBytes || plain.size() > (1u << 30) || associated.size() > (1u << 30)) return false;
  // Five plain bytes give 12 + 5 + 16 = 33: nonce at 0, ciphertext at 12, tag at 17. GCM adds no
  // padding.
  std::string sealed(kNonceBytes + plain.size() + kTagBytes, '\0');
  // A nonce used twice under one key breaks GCM, so nothing is sealed without a fresh one.
  if (!RandomBytes(sealed.data(), kNonceBytes)) return false;
  CipherContext context = NewContext();
  int length = 0;
  // The associated text goes in first, with a null output, and the tag exists only after the final
  // step.
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(sealed)) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, Bytes(associated),
                        static_cast<int>(associated.size())) != 1 ||
      EVP_EncryptUpdate(context.get(), Bytes(sealed) + kNonceBytes, &length, Bytes(plain),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), Bytes(sealed) + kNonceBytes + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                          Bytes(sealed) + kNonceBytes + plain.size()) != 1) {
    return false;
  }
  out = std::move(sealed);
  return true;
}

bool OpenAes256Gcm(std::string_view key, std::string_view sealed, std::string_view associated,
                   std::string& out) {
  // The shortest input let through is 28 bytes, an empty text sealed; the check also keeps the
  // subtraction below from wrapping around.
  if (key.size() != kAesKeyBytes || sealed.size() < kNonceBytes + kTagBytes || sealed.size() > (1u << 30) ||
      associated.size() > (1u << 30)) {
    return false;
  }
  std::string_view cipher = sealed.substr(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
  std::string tag(sealed.substr(sealed.size() - kTagBytes));
  std::string plain(cipher.size(), '\0');
  CipherContext context = NewContext();
  int length = 0;
  int last = 0;
  // The decrypted bytes are unproven until EVP_DecryptFinal_ex has compared the tag, which
  // therefore has to be set before it.
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(sealed)) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length, Bytes(associated),
                        static_cast<int>(associated.size())) != 1 ||
      EVP_DecryptUpdate(context.get(), Bytes(plain), &length, Bytes(cipher), static_cast<int>(cipher.size())) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, Bytes(tag)) != 1 ||
      EVP_DecryptFinal_ex(context.get(), Bytes(plain) + length, &last) != 1) {
    return false;
  }
  out = std::move(plain);
  return true;
}

std::string Base64Encode(std::string_view bytes) {
  // EVP_EncodeBlock also writes a closing zero byte, hence the + 1: 5 bytes need 9 and leave 8
  // characters.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(Bytes(text), Bytes(bytes), static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

bool Base64Decode(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // EVP_DecodeBlock itself skips blanks around the text, so they are refused here.
  for (size_t i = 0; i < text.size() - padding; ++i) {
    char c = text[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!letter) return false;
  }
  std::string bytes(text.size() / 4 * 3, '\0');
  if (!text.empty() && EVP_DecodeBlock(Bytes(bytes), Bytes(text), static_cast<int>(text.size())) < 0) return false;
  // EVP_DecodeBlock counts padding as zero bytes: TQ== gives three, of which one stays. TR== gives
  // that same byte but encodes back as TQ==, so it is refused.
  bytes.resize(bytes.size() - padding);
  // Padding must stand for bits that are zero, so that each text has one meaning.
  if (Base64Encode(bytes) != text) return false;
  out = std::move(bytes);
  return true;
}

}  // namespace tarv::platform
