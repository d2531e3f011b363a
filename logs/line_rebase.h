#pragma once

// Line numbers of an analysis made of one stretch of a log count from the
// start of that stretch; the lines of the stretches before it move them to
// their place in the whole.

#include <cstdint>

#include "analysis/analysis.h"

namespace tarv {

inline void RebaseLines(Analysis& analysis, uint64_t lineBase) {
  for (LineSamples& samples : analysis.samples) {
    for (uint8_t i = 0; i < samples.firstCount && i < kSampleLines; ++i)
      samples.first[i].lineNumber += lineBase;
    for (uint8_t i = 0; i < samples.lastCount && i < kSampleLines; ++i)
      samples.last[i].lineNumber += lineBase;
  }
  for (StoredLine& hit : analysis.searchHits) hit.lineNumber += lineBase;
}

}  // namespace tarv
