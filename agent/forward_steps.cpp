/*
 * Feeds the agent's step table with the log forwarder and turns the forwarder's and the ETW
 * listener's counters into the agent's status types. Nothing here takes effect until
 * RegisterForwardSteps has run.
 */
#include "agent/forward_steps.h"

#include <cstdio>
#include <string>

#include "agent/entry_points.h"
#include "config/live_tests.h"
#include "core/text.h"
#include "forward/etw.h"
#include "forward/forward.h"
#include "forward/forward_errors.h"

namespace tarv::net {
namespace {

ForwardStatus ForwardStatusNow() {
  const ForwardCounters counters = ForwardCountersNow();
  // Filled by position: the order must follow the fields of ForwardStatus.
  return ForwardStatus{counters.enabled, counters.lines, counters.failures, counters.lastError, counters.downSince};
}

EtwStatus EtwStatusNow() {
  const EtwCounters counters = EtwCountersNow();
  return EtwStatus{counters.running, counters.events, counters.since};
}

void PrintForwardError(const std::string& error) {
  std::fprintf(stderr, "Tarv: forwarding: %s\n", VisibleText(error).c_str());
}

}  // namespace

void RegisterForwardSteps() {
  // Starts from the table as it stands, so that steps registered elsewhere survive when this one
  // replaces it.
  AgentEntryPoints steps = AgentSteps();
  steps.forwardEnabled = ForwardEnabled;
  steps.forwardRetry = ForwardRetry;
  steps.forwardFileRange = ForwardFileRange;
  steps.forwardSkipped = ForwardSkipped;
  steps.forwardStatus = ForwardStatusNow;
  steps.etwStatus = EtwStatusNow;
  RegisterAgentSteps(steps);
  SetTryForward(TryForward);
  SetForwardErrorPrinter(PrintForwardError);
}

}  // namespace tarv::net
