#pragma once

// A search reads far more lines than it matches. When every matching line
// must hold some text, the lines without it need not be parsed at all: a fast
// scan for that text picks the few lines worth parsing.

#include <cstdint>
#include <string_view>

#include "logs/query/query.h"
#include "platform/cpu.h"

namespace tarv {

// The lower-cased text that every line matching the query holds, ignoring
// ASCII case: the longest value of a free-text term that is not negated.
// Empty when the query has no such term (then every line must be parsed).
std::string_view RequiredText(const Query& query);

// Finds a lower-cased text in bytes, ignoring ASCII case as the query does.
// Candidates are the places where the text's two rarest bytes (in log lines)
// stand at their distance; the whole text is compared only there.
class FoldedFinder {
 public:
  // vector: use the AVX2 kernel; only when the processor has AVX2.
  FoldedFinder(std::string_view needle, bool vector);

  // The first position at or after from where the text starts in
  // bytes[0, n); n when there is none.
  uint64_t Find(const char* bytes, uint64_t n, uint64_t from) const;

 private:
  uint64_t FindScalar(const char* bytes, uint64_t n, uint64_t from) const;

  std::string_view needle_;
  bool vector_;
  uint64_t first_ = 0;   // index of the rarest byte of the needle
  uint64_t second_ = 0;  // index of the next rarest
};

// Requires AVX2: the candidates of both bytes at once, 32 places a step.
TARV_TARGET_AVX2 uint64_t FindFoldedPairAvx2(const char* bytes, uint64_t n, uint64_t from,
                                             std::string_view needle, uint64_t first, uint64_t second);

}  // namespace tarv
