/*
 * Passes forwarding news to an installed printer, using downSince in the caller's state as the
 * mark of an outage, so that only its first failure and its end are printed.
 */
#include "forward/forward_errors.h"

#include <algorithm>
#include <atomic>

#include "platform/clock.h"

namespace tarv::net {
namespace {

std::atomic<ForwardErrorPrinter> printer{nullptr};

void Print(const std::string& text) {
  // Loaded once, so the pointer tested is the one called even if another thread replaces it.
  if (ForwardErrorPrinter print = printer.load()) print(text);
}

}  // namespace

void SetForwardErrorPrinter(ForwardErrorPrinter function) { printer.store(function); }

void ReportForwardNote(const std::string& text) { Print(text); }

void ReportForwardError(ForwarderState& state, const std::string& error) {
  if (state.downSince != 0) return;
  // Zero means no outage, so a clock at or below zero is stored as 1.
  state.downSince = std::max<int64_t>(1, platform::NowUnix());
  Print(error);
}

void ReportForwardWorking(ForwarderState& state) {
  if (state.downSince == 0) return;
  state.downSince = 0;
  Print(kForwardWorkingAgain);
}

}  // namespace tarv::net
