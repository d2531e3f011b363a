#include "forward/forward_errors.h"
#include "forward/forward_target.h"
#include "forward/forwarder_state.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

void Fail(ForwarderState& state, const std::string& error) {
  ++state.failures;
  state.lastError = error;
  ReportForwardError(state, error);
}

// Every byte of the message. A receiver that stops reading makes a send
// run out of time: the rest of the range then fails at once, as after a
// failed connect, instead of waiting the deadline for each of its lines.
bool SendAll(ForwarderState& state, std::string_view message) {
  // A receiver that reads a trickle would let each send take a little; the
  // whole message has one deadline.
  const double end = platform::MonotonicSeconds() + kForwardDeadlineMillis / 1000.0;
  while (!message.empty()) {
    size_t sent = 0;
    const platform::IoStatus status = state.socket.Send(message.data(), message.size(), sent);
    message.remove_prefix(sent);
    if (message.empty()) return true;
    if (status == platform::IoStatus::WantWrite || platform::MonotonicSeconds() > end) {
      state.connectFailed = true;
      return false;
    }
    if (status != platform::IoStatus::Done || sent == 0) return false;
  }
  return true;
}

}  // namespace

bool ForwardConnect(ForwarderState& state, std::string& error) {
  if (state.socket.IsOpen()) return true;
  if (!state.resolved) {
    if (platform::ResolveFirstAddress(state.host, state.port, state.tcp, kForwardDeadlineMillis,
                                      state.address) != 0) {
      error = "cannot find " + state.host + ":" + state.port;
      return false;
    }
    state.resolved = true;
  }
  if (platform::OpenSocketFor(state.address, state.socket) != 0) {
    error = "no socket";
    return false;
  }
  if (!state.tcp) return true;
  if (platform::ConnectSocketTo(state.socket, state.address, kForwardDeadlineMillis) != 0 ||
      !state.socket.SetTimeouts(kForwardDeadlineMillis, kForwardDeadlineMillis)) {
    state.socket.Close();
    error = "cannot connect to " + state.host + ":" + state.port;
    return false;
  }
  return true;
}

bool ForwardSend(ForwarderState& state, std::string_view message) {
  if (state.connectFailed) {
    ++state.failures;
    return false;
  }
  std::string error;
  if (!ForwardConnect(state, error)) {
    state.connectFailed = true;
    Fail(state, error);
    return false;
  }
  if (!state.tcp) {
    if (platform::SendDatagram(state.socket, state.address, message) != 0) {
      Fail(state, "cannot send to " + state.host);
      return false;
    }
    ++state.lines;
    return true;
  }
  // A receiver that went away is seen before the send, which the system
  // would otherwise accept into its buffer and lose.
  if (!message.empty() && (platform::PeerHasClosed(state.socket) || !SendAll(state, message))) {
    state.socket.Close();
    Fail(state, "the connection to " + state.host + " was closed");
    return false;
  }
  ++state.lines;
  return true;
}

}  // namespace tarv::net
