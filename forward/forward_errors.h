#pragma once

// Failures of the forwarder are said once each on the console (the role
// installs the printer); the counters and lastError keep every one.

#include <string>

#include "forward/forwarder_state.h"

namespace tarv::net {

using ForwardErrorPrinter = void (*)(const std::string& error);

// Installs the printer of the forwarder's failures; nullptr says nothing.
void SetForwardErrorPrinter(ForwardErrorPrinter printer);

// Prints the error when it was not printed before; past
// kMaxReportedForwardErrors distinct ones the console hears no more.
void ReportForwardError(ForwarderState& state, const std::string& error);

inline constexpr size_t kMaxReportedForwardErrors = 64;

}  // namespace tarv::net
