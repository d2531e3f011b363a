/*
 * Computes SHA-256 piece by piece over an OpenSSL digest context: Add as often as needed, then
 * Finish once. good_ carries a failure from an earlier step through to Finish, so a caller may
 * check the result there alone.
 */
#include "platform/crypto/sha256.h"

#include <openssl/evp.h>

namespace tarv::platform {

Sha256Hasher::Sha256Hasher() : context_(EVP_MD_CTX_new()), good_(false) {
  good_ = context_ != nullptr &&
          EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) == 1;
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

bool Sha256Hasher::Add(const void* data, size_t length) {
  if (good_ && length != 0) good_ = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, length) == 1;
  return good_;
}

bool Sha256Hasher::Finish(Sha256Digest& digest) {
  if (!good_) return false;
  unsigned int length = 0;
  good_ = EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest.data(), &length) == 1 &&
          length == digest.size();
  const bool finished = good_;
  // Finish uses the hasher up: later calls of Add and Finish return false.
  good_ = false;
  return finished;
}

}  // namespace tarv::platform
