/*
 * Holds the process's single forwarder with its lock, and the calls that configure it and read its
 * counters. ConfigureForward switches forwarding off, checks the options and switches it on again
 * only when all of them are valid. The functions that touch the state take the lock themselves,
 * and the mutex is not recursive, so code already holding it must not call them.
 */
#include "forward/forwarder_state.h"

#include "forward/forward.h"
#include "forward/forward_errors.h"
#include "forward/forward_target.h"
#include "platform/clock.h"

namespace tarv::net {

std::mutex& ForwarderLock() {
  static std::mutex lock;
  return lock;
}

ForwarderState& Forwarder() {
  static ForwarderState state;
  return state;
}

bool ConfigureForward(const ForwardOptions& options, std::string& error) {
  std::lock_guard<std::mutex> hold(ForwarderLock());
  ForwarderState& state = Forwarder();
  state.socket.Close();
  state.resolved = false;
  // Off until every option has passed, so each return of false below leaves forwarding disabled.
  // The lines and failures counters carry on across a new configuration.
  state.enabled = false;
  state.hasQuery = false;
  state.query = Query();
  state.fields.clear();
  state.downSince = 0;
  if (options.target.empty()) return true;
  const ForwardTarget target = SplitForwardTarget(options.target);
  if (target.host.empty()) {
    error = "--forward takes udp://host:port or tcp://host:port";
    return false;
  }
  state.tcp = target.tcp;
  state.host = target.host;
  state.port = target.port;
  if (!options.what.empty()) {
    std::string queryError;
    if (!ParseQuery(options.what, state.query, queryError)) {
      // Drops whatever the failed parse left in the query.
      state.query = Query();
      error = "--forward-what: " + queryError;
      return false;
    }
    state.hasQuery = true;
  }
  // The match is exact, so "CEF" is refused; an empty format passes and is stored empty.
  if (!options.format.empty() && options.format != "raw" && options.format != "cef") {
    state.hasQuery = false;
    state.query = Query();
    error = "--forward-format takes raw or cef";
    return false;
  }
  state.format = options.format;
  state.site = options.site;
  state.enabled = true;
  // A hold left from the previous target would make ForwardSend drop out at once.
  state.holding = false;
  // A target out of reach now is an outage, not a wrong argument: every
  // round tries it again.
  std::string unreached;
  if (!ForwardConnect(state, unreached)) {
    state.lastError = unreached;
    ReportForwardError(state, unreached);
  }
  return true;
}

bool ForwardEnabled() {
  std::lock_guard<std::mutex> hold(ForwarderLock());
  return Forwarder().enabled;
}

void ForwardSkipped(const std::string& path, uint64_t lines, int keepDays) {
  std::lock_guard<std::mutex> hold(ForwarderLock());
  ForwarderState& state = Forwarder();
  // A keepDays of 0 selects the unpacking message, which leaves out the line count. Otherwise 1
  // line and 30 days give "1 line of ... (30 days)". Only lastError changes, not the failures
  // counter.
  if (keepDays == 0) {
    state.lastError = "the held lines of " + path + " not sent: it cannot be unpacked";
  } else {
    state.lastError = std::to_string(lines) + (lines == 1 ? " line of " : " lines of ") + path +
                      " not sent: held longer than the store keeps a log (" + std::to_string(keepDays) + " days)";
  }
  ReportForwardNote(state.lastError);
}

ForwardCounters ForwardCountersNow() {
  // One lock for all the values, so they belong to the same moment.
  std::lock_guard<std::mutex> hold(ForwarderLock());
  const ForwarderState& state = Forwarder();
  return ForwardCounters{state.enabled, state.lines, state.failures, state.lastError, state.downSince};
}

std::string SyslogHeader() { return SyslogHeaderAt(platform::NowUnix(), ForwardMachineName()); }

}  // namespace tarv::net
