#include <atomic>

#include "analysis/analysis.h"
#include "logs/scan.h"

namespace tarv {
namespace {

std::atomic<RecordObserver> observer{nullptr};

}  // namespace

void SetRecordObserver(RecordObserver watch) { observer.store(watch); }

void FlushRecords(ParseState& state, Analysis& analysis) {
  const RecordObserver watch = observer.load(std::memory_order_relaxed);
  for (uint64_t i = 0; i < state.count; ++i) {
    if (watch != nullptr) watch(state.records[i]);
    AddRecord(analysis, state.records[i]);
  }
  state.count = 0;
}

}  // namespace tarv
