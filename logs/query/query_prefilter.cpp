#include "logs/query/query_prefilter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "logs/query/query_readers.h"

namespace tarv {
namespace {

// How often a byte (both cases of a letter together) turns up in access-log
// lines, from 0 (rare) upward: blanks, digits, separators of paths and dates,
// and the letters of words in paths and user agents are common.
constexpr std::array<uint8_t, 256> MakeByteRanks() {
  std::array<uint8_t, 256> ranks{};
  for (int c = 0; c < 256; ++c) ranks[c] = 1;
  for (int c = '0'; c <= '9'; ++c) ranks[c] = 200;
  for (unsigned char c : std::string_view(" ./-:=&+,;()_")) ranks[c] = 220;
  // Letters by their share of English and of the words in URLs and agents.
  constexpr std::string_view kLetters = "etaoinsrhldcumpfgwybvkxjqz";
  for (size_t i = 0; i < kLetters.size(); ++i) {
    const uint8_t rank = static_cast<uint8_t>(190 - 7 * i);
    ranks[static_cast<unsigned char>(kLetters[i])] = rank;
    ranks[static_cast<unsigned char>(kLetters[i] - 'a' + 'A')] = rank;
  }
  return ranks;
}
constexpr std::array<uint8_t, 256> kByteRanks = MakeByteRanks();

}  // namespace

std::string_view RequiredText(const Query& query) {
  std::string_view longest;
  for (const QueryTerm& term : query.terms) {
    if (term.kind != kQueryText || term.negated != 0 || term.values.size() != 1) continue;
    if (term.values[0].size() > longest.size()) longest = term.values[0];
  }
  return longest;
}

FoldedFinder::FoldedFinder(std::string_view needle, bool vector) : needle_(needle), vector_(vector) {
  auto rank = [&](uint64_t i) { return kByteRanks[static_cast<unsigned char>(needle[i])]; };
  for (uint64_t i = 1; i < needle.size(); ++i) {
    if (rank(i) < rank(first_)) first_ = i;
  }
  // The second byte: the rarest other one, a different byte when there is.
  second_ = first_;
  bool distinct = false;
  for (uint64_t i = 0; i < needle.size(); ++i) {
    if (i == first_) continue;
    const bool differs = needle[i] != needle[first_];
    if (second_ == first_ || (differs && !distinct) || (differs == distinct && rank(i) < rank(second_))) {
      second_ = i;
      distinct = differs;
    }
  }
}

uint64_t FoldedFinder::Find(const char* bytes, uint64_t n, uint64_t from) const {
  return vector_ ? FindFoldedPairAvx2(bytes, n, from, needle_, first_, second_) : FindScalar(bytes, n, from);
}

// Without vectors: memchr finds each case of the rarest byte.
uint64_t FoldedFinder::FindScalar(const char* bytes, uint64_t n, uint64_t from) const {
  const uint64_t length = needle_.size();
  if (length == 0) return std::min(from, n);
  if (n < length || from > n - length) return n;
  const char lowerByte = needle_[first_];
  const char upperByte =
      lowerByte >= 'a' && lowerByte <= 'z' ? static_cast<char>(lowerByte - 'a' + 'A') : lowerByte;
  // The rarest byte may stand anywhere in [at, last).
  const uint64_t last = n - length + first_ + 1;
  uint64_t at = from + first_;
  const char* lower = nullptr;
  const char* upper = nullptr;
  while (at < last) {
    if (lower == nullptr || lower < bytes + at) {
      lower = static_cast<const char*>(std::memchr(bytes + at, lowerByte, last - at));
      if (lower == nullptr) lower = bytes + last;
    }
    if (upperByte != lowerByte && (upper == nullptr || upper < bytes + at)) {
      upper = static_cast<const char*>(std::memchr(bytes + at, upperByte, last - at));
      if (upper == nullptr) upper = bytes + last;
    }
    const char* next = upperByte != lowerByte ? std::min(lower, upper) : lower;
    at = static_cast<uint64_t>(next - bytes);
    if (at >= last) break;
    if (EqualsFolded(next - first_, needle_)) return at - first_;
    ++at;
  }
  return n;
}

}  // namespace tarv
