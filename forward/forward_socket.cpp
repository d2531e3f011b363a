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

// Every byte of the batch; `sent` counts those that went. A receiver that
// stops reading makes a send run out of time: the rest of the range then
// fails at once, as after a failed connect, instead of waiting the deadline
// for each of its lines.
bool SendAll(ForwarderState& state, std::string_view bytes, size_t& sent) {
  // A receiver that reads a trickle would let each send take a little; the
  // whole batch has one deadline.
  const double end = platform::MonotonicSeconds() + kForwardDeadlineMillis / 1000.0;
  sent = 0;
  while (sent < bytes.size()) {
    size_t went = 0;
    const platform::IoStatus status = state.socket.Send(bytes.data() + sent, bytes.size() - sent, went);
    sent += went;
    if (sent == bytes.size()) return true;
    if (status == platform::IoStatus::WantWrite || platform::MonotonicSeconds() > end) {
      state.connectFailed = true;
      return false;
    }
    if (status != platform::IoStatus::Done || went == 0) return false;
  }
  return true;
}

void FailClosed(ForwarderState& state) {
  state.socket.Close();
  Fail(state, "the connection to " + state.host + " was closed");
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

void ForwardSend(ForwarderState& state, std::string_view message) {
  if (state.tcp) {
    if (message.empty()) {
      ++state.lines;
      return;
    }
    state.batch.append(message);
    state.batchEnds.push_back(state.batch.size());
    if (state.batch.size() >= kForwardBatchBytes) ForwardFlush(state);
    return;
  }
  if (state.connectFailed) {
    ++state.failures;
    return;
  }
  std::string error;
  if (!ForwardConnect(state, error)) {
    state.connectFailed = true;
    Fail(state, error);
    return;
  }
  if (platform::SendDatagram(state.socket, state.address, message) != 0) {
    Fail(state, "cannot send to " + state.host);
    return;
  }
  ++state.lines;
}

void ForwardFlush(ForwarderState& state) {
  const std::vector<size_t>& ends = state.batchEnds;
  size_t done = 0;  // messages of the batch counted so far
  while (done < ends.size()) {
    const uint64_t left = ends.size() - done;
    if (state.connectFailed) {
      state.failures += left;
      break;
    }
    std::string error;
    if (!ForwardConnect(state, error)) {
      state.connectFailed = true;
      Fail(state, error);
      state.failures += left - 1;
      break;
    }
    // A receiver that went away is seen before the send, which the system
    // would otherwise accept into its buffer and lose: the first message
    // fails and the next one connects again.
    if (platform::PeerHasClosed(state.socket)) {
      FailClosed(state);
      ++done;
      continue;
    }
    const size_t from = done == 0 ? 0 : ends[done - 1];
    size_t sent = 0;
    const bool whole = SendAll(state, std::string_view(state.batch).substr(from), sent);
    for (; done < ends.size() && ends[done] <= from + sent; ++done) ++state.lines;
    if (whole) break;
    // The message cut short is lost; the rest go on a new connection.
    FailClosed(state);
    ++done;
  }
  state.batch.clear();
  state.batchEnds.clear();
}

}  // namespace tarv::net
