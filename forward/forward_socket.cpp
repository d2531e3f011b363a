#include <algorithm>
#include <chrono>
#include <thread>

#include "core/host_port.h"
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

void Sent(ForwarderState& state, uint64_t messages) {
  state.lines += messages;
  if (messages != 0) ReportForwardWorking(state);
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

// Waits until the burst of datagrams that just filled has had its share of
// a second; the next datagram begins a new burst.
void Pace(ForwarderState& state) {
  const double now = platform::MonotonicSeconds();
  if (state.burstDatagrams == 0 || now - state.burstStarted > 1) {
    state.burstDatagrams = 0;
    state.burstStarted = now;
  }
  if (++state.burstDatagrams <= kUdpBurst) return;
  const double due = state.burstStarted + double{kUdpBurst} / kUdpDatagramsPerSecond;
  if (due > now) std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
  state.burstDatagrams = 1;
  state.burstStarted = std::max(due, now);
}

}  // namespace

bool ForwardConnect(ForwarderState& state, std::string& error) {
  if (state.socket.IsOpen()) return true;
  if (!state.resolved) {
    if (platform::ResolveFirstAddress(state.host, state.port, state.tcp, kForwardDeadlineMillis,
                                      state.address) != 0) {
      error = "cannot find " + JoinHostPort(state.host, state.port);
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
    error = "cannot connect to " + JoinHostPort(state.host, state.port);
    return false;
  }
  return true;
}

void ForwardSend(ForwarderState& state, std::string_view message) {
  if (state.tcp) {
    if (message.empty()) {
      Sent(state, 1);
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
  Pace(state);
  if (platform::SendDatagram(state.socket, state.address, message) != 0) {
    Fail(state, "cannot send to " + state.host);
    return;
  }
  Sent(state, 1);
}

void ForwardFlush(ForwarderState& state) {
  const std::vector<size_t>& ends = state.batchEnds;
  size_t done = 0;        // messages of the batch counted so far
  bool reopened = false;  // the connection was opened again for message `done`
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
    // would otherwise accept into its buffer and lose: the connection is
    // opened again and the message goes on it. One that closes each new
    // connection at once fails the message instead of holding the round.
    if (platform::PeerHasClosed(state.socket)) {
      if (!reopened) {
        state.socket.Close();
        reopened = true;
        continue;
      }
      FailClosed(state);
      ++done;
      reopened = false;
      continue;
    }
    const size_t from = done == 0 ? 0 : ends[done - 1];
    size_t sent = 0;
    const bool whole = SendAll(state, std::string_view(state.batch).substr(from), sent);
    const size_t before = done;
    while (done < ends.size() && ends[done] <= from + sent) ++done;
    Sent(state, done - before);
    if (done != before) reopened = false;
    if (whole) break;
    // The message cut short is lost; the rest go on a new connection.
    FailClosed(state);
    ++done;
    reopened = false;
  }
  state.batch.clear();
  state.batchEnds.clear();
}

void ForwardRetry() {
  std::lock_guard<std::mutex> hold(ForwarderLock());
  ForwarderState& state = Forwarder();
  if (!state.enabled || state.socket.IsOpen()) return;
  std::string error;
  if (ForwardConnect(state, error)) {
    ReportForwardWorking(state);
  } else {
    state.lastError = error;
    ReportForwardError(state, error);
  }
}

}  // namespace tarv::net
