/*
 * Connects the forwarding and ETW code to the agent through function pointers. The small adapters
 * copy counters into the status types the agent expects, taking one snapshot per call so the
 * fields come from the same reading.
 */
#include "cli/forward_steps.h"

#include <cstdio>
#include <string>

#include "agent/entry_points.h"
#include "config/live_tests.h"
#include "core/text.h"
#include "forward/etw.h"
#include "forward/forward.h"
#include "forward/forward_errors.h"

namespace tarv {
namespace {

net::ForwardStatus ForwardStatusNow() {
  const net::ForwardCounters counters = net::ForwardCountersNow();
  return net::ForwardStatus{counters.enabled, counters.lines, counters.failures, counters.lastError};
}

net::EtwStatus EtwStatusNow() {
  const net::EtwCounters counters = net::EtwCountersNow();
  return net::EtwStatus{counters.running, counters.events, counters.since};
}

void PrintForwardError(const std::string& error) {
  std::fprintf(stderr, "Tarv: forwarding: %s\n", VisibleText(error).c_str());
}

}  // namespace

void RegisterForwardSteps() {
  // Starts from the steps already registered and changes four of them, so that registering the
  // whole set again keeps the others.
  net::AgentEntryPoints steps = net::AgentSteps();
  steps.forwardEnabled = net::ForwardEnabled;
  steps.forwardFileRange = net::ForwardFileRange;
  steps.forwardStatus = ForwardStatusNow;
  steps.etwStatus = EtwStatusNow;
  net::RegisterAgentSteps(steps);
  SetTryForward(net::TryForward);
  net::SetForwardErrorPrinter(PrintForwardError);
}

}  // namespace tarv
