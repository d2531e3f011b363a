/*
 * Sets the starting values of a scan's formats, options and parse states, taking the SIMD level
 * from the processor's features.
 */
#include "logs/scan.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu.h"

namespace tarv {

LineFormat::LineFormat() {
  // Zero would name a real entry, kFieldDate or the first column.
  std::fill(std::begin(columnField), std::end(columnField), static_cast<int8_t>(-1));
  std::fill(std::begin(fieldColumn), std::end(fieldColumn), -1);
}

ScanOptions::ScanOptions() : simdLevel(platform::BestSimdLevel(platform::CpuFeatures())) {}

ParseState::ParseState(IndexKernel indexKernel) : kernel(indexKernel) {
  InitRecordBatch(*this);
  std::memset(separatorMasks, 0, sizeof(separatorMasks));
  std::memset(newlineMasks, 0, sizeof(newlineMasks));
}

void InitRecordBatch(ParseState& state) {
  // Zeroed bytes would not do: several empty values are -1.
  for (LogRecord& record : state.records) record = LogRecord{};
}

}  // namespace tarv
