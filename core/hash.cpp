#include "core/hash.h"

#include <cstring>
#include <ctime>

#include "platform/crypto/random.h"

namespace tarv {
namespace {

constexpr uint64_t kW0 = 0xa0761d6478bd642fULL;
constexpr uint64_t kW1 = 0xe7037ed1a0b428dbULL;
constexpr uint64_t kW2 = 0x8ebc6af09c88c6e3ULL;

inline uint64_t Mix(uint64_t a, uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Loads are little-endian; the program runs on little-endian x86-64 only.
inline uint64_t Read64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint64_t Read32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// HashBytes is the steps with the key 0. A key also enters both factors of
// every multiplication: a factor that the bytes alone decide can be made 0,
// which erases all that came before whatever the key.
inline uint64_t HashWithKey(std::string_view bytes, uint64_t key) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint64_t n = bytes.size();
  const uint64_t s1 = key != 0 ? Fmix64(key) : 0;
  const uint64_t s2 = key != 0 ? Fmix64(key ^ kW0) : 0;
  uint64_t seed = Mix(kW2 ^ key, n ^ kW1) ^ kW0;
  uint64_t a = 0;
  uint64_t b = 0;
  if (n > 16) {
    uint64_t left = n;
    const unsigned char* block = p;
    while (left > 16) {
      seed = Mix(seed ^ Read64(block + 8) ^ s2, Read64(block) ^ kW1 ^ s1);
      block += 16;
      left -= 16;
    }
    a = Read64(p + n - 16);
    b = Read64(p + n - 8);
  } else if (n >= 4) {
    uint64_t d = (n >> 1) & ~uint64_t{3};
    a = (Read32(p) << 32) | Read32(p + d);
    b = (Read32(p + n - 4) << 32) | Read32(p + n - 4 - d);
  } else if (n > 0) {
    a = (uint64_t{p[0]} << 16) | (uint64_t{p[n >> 1]} << 8) | p[n - 1];
  }
  uint64_t t = Mix(b ^ seed ^ s2, a ^ kW1 ^ s1) ^ kW0;
  return Mix(n ^ seed ^ kW2 ^ key, t);
}

}  // namespace

uint64_t HashBytes(std::string_view bytes) { return HashWithKey(bytes, 0); }

uint64_t HashBytesKeyed(std::string_view bytes, uint64_t key) { return HashWithKey(bytes, key); }

uint64_t ProcessHashKey() {
  static const uint64_t key = [] {
    uint64_t drawn = 0;
    // Without a random source, the address of this function and the time
    // still differ from run to run.
    if (!platform::RandomBytes(&drawn, sizeof drawn)) {
      drawn = reinterpret_cast<uintptr_t>(&ProcessHashKey) ^ static_cast<uint64_t>(std::time(nullptr));
    }
    return Fmix64(drawn) | 1;
  }();
  return key;
}

}  // namespace tarv
