#pragma once

// The console hears when forwarding stops working and when it works again
// (the role installs the printer); the counters and lastError keep every
// failure.

#include <string>

#include "forward/forwarder_state.h"

namespace tarv::net {

using ForwardErrorPrinter = void (*)(const std::string& error);

// Installs the printer of the forwarder's failures; nullptr says nothing.
void SetForwardErrorPrinter(ForwardErrorPrinter printer);

// A failure: prints the error when it begins an outage.
void ReportForwardError(ForwarderState& state, const std::string& error);

// A message went, or the target was reached: prints kForwardWorkingAgain
// when that ends an outage.
void ReportForwardWorking(ForwarderState& state);

// Says a sentence once, whatever the outage: lines given up.
void ReportForwardNote(const std::string& text);

inline constexpr char kForwardWorkingAgain[] = "working again";

}  // namespace tarv::net
