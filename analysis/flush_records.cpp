#include "analysis/analysis.h"
#include "logs/scan.h"

namespace tarv {

void FlushRecords(ParseState& state, Analysis& analysis) {
  for (uint64_t i = 0; i < state.count; ++i) AddRecord(analysis, state.records[i]);
  state.count = 0;
}

}  // namespace tarv
