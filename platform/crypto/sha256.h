#pragma once

// SHA-256 over data that arrives in pieces.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarv::platform {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  // False once any step failed, the creation included.
  bool Add(const void* data, size_t length);
  // Ends the hash; false when any step failed. The hasher is spent afterwards.
  bool Finish(Sha256Digest& digest);

 private:
  void* context_;
  bool good_;
};

}  // namespace tarv::platform
