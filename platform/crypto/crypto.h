#pragma once

// Authenticated encryption of small secrets, and the Base64 text they are
// kept in.

#include <string>
#include <string_view>

namespace tarv::platform {

constexpr size_t kAesKeyBytes = 32;

// AES-256-GCM with a fresh random 12-byte nonce; `out` is nonce, ciphertext
// and the 16-byte tag. `associated` is authenticated but not stored. False
// when the key is not 32 bytes or no random nonce is available.
bool SealAes256Gcm(std::string_view key, std::string_view plain, std::string_view associated,
                   std::string& out);

// Reverses SealAes256Gcm; false when the key, the associated text or any byte
// of `sealed` differs from what was sealed.
bool OpenAes256Gcm(std::string_view key, std::string_view sealed, std::string_view associated,
                   std::string& out);

// Starts the crypto library on the calling thread. A library started by its
// first use on a worker thread keeps that thread's error state after the
// thread ends; a program that starts worker threads calls this first.
void PrepareCrypto();

// Standard Base64 with padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Only the text Base64Encode makes: no blanks, no line breaks, padding where
// it belongs.
bool Base64Decode(std::string_view text, std::string& out);

}  // namespace tarv::platform
