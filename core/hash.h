#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarv {

// The program's 64-bit hash of a byte string. Its values are stored in summary
// files and compared across builds, so every step is fixed.
uint64_t HashBytes(std::string_view bytes);

// The same steps keyed with a secret: what no one who does not know the key
// can make collide. Hash tables place keys by it once stored hashes were
// made to collide (HashBytes is public, and for some lengths one value of it
// takes any number of keys).
uint64_t HashBytesKeyed(std::string_view bytes, uint64_t key);

// A secret drawn once per process from the system's random source.
uint64_t ProcessHashKey();

// MurmurHash3's 64-bit finaliser: the hash of integer and composite keys.
constexpr uint64_t Fmix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Hashers for standard containers keyed by log text or by hashes of it,
// keyed with the process' secret: no request line can make their keys share
// a bucket.
struct KeyedTextHash {
  size_t operator()(std::string_view text) const noexcept { return HashBytesKeyed(text, ProcessHashKey()); }
};
struct KeyedHashOfHash {
  size_t operator()(uint64_t hash) const noexcept { return Fmix64(hash ^ ProcessHashKey()); }
};

}  // namespace tarv
