// IsSecretKey: query parameter names whose values are credentials.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "logs/requests/recognition.h"

namespace tarv {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kSecretNames[] = {
    "password"sv,      "passwd"sv,        "pwd"sv,          "pass"sv,      "secret"sv,
    "client_secret"sv, "token"sv,         "access_token"sv, "id_token"sv,  "refresh_token"sv,
    "auth"sv,          "authorization"sv, "apikey"sv,       "api_key"sv,   "api-key"sv,
    "sessionid"sv,     "session_id"sv,    "jsessionid"sv,   "phpsessid"sv, "asp.net_sessionid"sv,
    "sig"sv,           "signature"sv,     "x-amz-signature"sv, "x-goog-signature"sv,
    // Sign-in hand-overs and session values that travel in a query string.
    "samlresponse"sv,  "jwt"sv,           "session"sv,      "sid"sv,       "oauth_token"sv,
    "oauth_signature"sv, "code_verifier"sv};

constexpr auto kLength = [](std::string_view s) { return s.size(); };
constexpr size_t kShortest = std::ranges::min(kSecretNames, {}, kLength).size();
constexpr size_t kLongest = std::ranges::max(kSecretNames, {}, kLength).size();

// A name as 24 bytes read as three little-endian words: its bytes, zeros,
// and its length in the last byte, which no name reaches. The length tells
// "pass" from "pass\0", whose other bytes are the same.
struct PackedName {
  uint64_t low = 0;
  uint64_t middle = 0;
  uint64_t high = 0;
  bool operator==(const PackedName&) const = default;
};
static_assert(kLongest < 24);

constexpr PackedName Pack(std::string_view name) {
  uint64_t words[3] = {0, 0, uint64_t{name.size()} << 56};
  for (size_t i = 0; i < name.size(); ++i) {
    words[i / 8] |= uint64_t{static_cast<uint8_t>(name[i])} << (8 * i % 64);
  }
  return {words[0], words[1], words[2]};
}

// The packed names in order of length, and where the names of each length
// begin: a name is compared only with the names as long as it.
struct NamesByLength {
  std::array<PackedName, std::size(kSecretNames)> packed{};
  std::array<uint8_t, kLongest + 2> begin{};
};

constexpr NamesByLength kByLength = [] {
  NamesByLength table;
  size_t at = 0;
  for (size_t length = 0; length <= kLongest; ++length) {
    table.begin[length] = static_cast<uint8_t>(at);
    for (std::string_view name : kSecretNames) {
      if (name.size() == length) table.packed[at++] = Pack(name);
    }
  }
  table.begin[kLongest + 1] = static_cast<uint8_t>(at);
  return table;
}();

constexpr uint64_t kEveryByte = 0x0101010101010101ULL;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint64_t Load(const char* p, size_t bytes) {
  uint64_t word = 0;
  std::memcpy(&word, p, bytes);
  return word;
}

// The first n bytes, n from 1 to 8, as a word with zeros above them, from
// loads inside those bytes: overlapping loads put the same bytes in place.
uint64_t Bytes(const char* p, size_t n) {
  if (n >= 4) {
    return Load(p, 4) | Load(p + n - 4, 4) << (8 * (n - 4));
  }
  uint64_t word = 0;
  for (size_t i = 0; i < n; ++i) word |= uint64_t{static_cast<uint8_t>(p[i])} << (8 * i);
  return word;
}

// A-Z of each byte lower-cased: a byte whose low seven bits are at least 'A'
// and at most 'Z', and whose top bit is clear, gets 0x20 added.
uint64_t LowerWord(uint64_t x) {
  const uint64_t low7 = x & 0x7F * kEveryByte;
  const uint64_t atLeastA = low7 + (0x80 - 'A') * kEveryByte;
  const uint64_t aboveZ = low7 + (0x7F - 'Z') * kEveryByte;
  const uint64_t upper = atLeastA & ~aboveZ & ~x & 0x80 * kEveryByte;
  return x | upper >> 2;
}

}  // namespace

// Most names ("id", "q", "page") are turned away by their length or by two
// word comparisons with each name of that length. The name is folded in
// registers: bytes stored one by one and read back as words would make the
// load wait until the stores, and every store before them, reach the cache.
bool IsSecretKey(std::string_view name) {
  const size_t n = name.size();
  if (n < kShortest || n > kLongest) return false;
  const char* p = name.data();
  PackedName folded;
  folded.low = LowerWord(Bytes(p, n < 8 ? n : 8));
  folded.high = uint64_t{n} << 56;
  if (n > 8) folded.middle = LowerWord(Bytes(p + 8, n < 16 ? n - 8 : 8));
  if (n > 16) folded.high |= LowerWord(Bytes(p + 16, n - 16));
  bool found = false;
  for (size_t i = kByLength.begin[n]; i < kByLength.begin[n + 1]; ++i) found |= kByLength.packed[i] == folded;
  return found;
}

// A name of more than three bytes for each byte of the longest secret name
// cannot decode to one.
bool IsEncodedSecretKey(std::string_view name) {
  if (IsSecretKey(name)) return true;
  if (name.find('%') == std::string_view::npos || name.size() > 3 * kLongest) return false;
  char decoded[3 * kLongest];
  size_t n = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const int high = i + 2 < name.size() && name[i] == '%' ? HexValue(name[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(name[i + 2]) : -1;
    if (low >= 0) {
      decoded[n++] = static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded[n++] = name[i];
    }
  }
  return IsSecretKey(std::string_view(decoded, n));
}

}  // namespace tarv
