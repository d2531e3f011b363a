#include "forward/forward_errors.h"

#include <atomic>

namespace tarv::net {
namespace {

std::atomic<ForwardErrorPrinter> printer{nullptr};

}  // namespace

void SetForwardErrorPrinter(ForwardErrorPrinter function) { printer.store(function); }

void ReportForwardError(ForwarderState& state, const std::string& error) {
  if (state.reported.count(error) != 0 || state.reported.size() >= kMaxReportedForwardErrors) return;
  state.reported.insert(error);
  if (ForwardErrorPrinter print = printer.load()) print(error);
}

}  // namespace tarv::net
