/*
 * Limits concurrent analyses with a shared atomic counter, while a per-thread count lets nested
 * turns ride on the outer one.
 */
#include "report/service/analysis_turns.h"

#include <atomic>

namespace tarv {
namespace {

std::atomic<int> turnsTaken{0};
thread_local int turnsHeld = 0;

}  // namespace

std::string AnalysesBusySentence() {
  return "the server analyses " + std::to_string(kAnalysisTurns) + " requests at once; try again in a few seconds";
}

AnalysisTurn::AnalysisTurn() {
  if (turnsHeld > 0) {
    taken_ = true;
  } else {
    int taken = turnsTaken.load();
    while (taken < kAnalysisTurns && !turnsTaken.compare_exchange_weak(taken, taken + 1)) {
    }
    // A successful exchange leaves the old count in `taken`, so a value below the limit means a
    // turn was won.
    taken_ = counted_ = taken < kAnalysisTurns;
  }
  if (taken_) ++turnsHeld;
}

AnalysisTurn::~AnalysisTurn() {
  if (taken_) --turnsHeld;
  if (counted_) turnsTaken.fetch_sub(1);
}

}  // namespace tarv
