#include "forward/forward_errors.h"
#include "forward/forward_target.h"
#include "forward/forwarder_state.h"

namespace tarv::net {
namespace {

void Fail(ForwarderState& state, const std::string& error) {
  ++state.failures;
  state.lastError = error;
  ReportForwardError(state, error);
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
  if (!message.empty() && (platform::PeerHasClosed(state.socket) || !state.socket.SendAll(message))) {
    state.socket.Close();
    Fail(state, "the connection to " + state.host + " was closed");
    return false;
  }
  ++state.lines;
  return true;
}

}  // namespace tarv::net
