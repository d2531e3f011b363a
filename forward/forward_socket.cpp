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

// The message of the line at `lineStart` and all after it in the range wait
// for the receiver: the log still holds them.
void Hold(ForwarderState& state, uint64_t lineStart, const std::string& error) {
  Fail(state, error);
  state.holding = true;
  state.heldFrom = lineStart;
}

// The receiver's machine refused a datagram sent since the last look: they
// all go again, from the first one's line (a receiver may get some twice,
// none is lost).
void Refused(ForwarderState& state) {
  state.lines -= state.uncheckedDatagrams;
  state.rangeDatagrams -= std::min(state.rangeDatagrams, state.uncheckedDatagrams);
  state.uncheckedDatagrams = 0;
  Hold(state, state.uncheckedFrom, "cannot send to " + state.host);
}

void Sent(ForwarderState& state, uint64_t messages) {
  state.lines += messages;
  if (messages != 0) ReportForwardWorking(state);
}

// Every byte of the batch; `sent` counts those that went. A receiver that
// stops reading, or reads a trickle, holds the batch for one deadline.
bool SendAll(ForwarderState& state, std::string_view bytes, size_t& sent) {
  const double end = platform::MonotonicSeconds() + kForwardDeadlineMillis / 1000.0;
  sent = 0;
  while (sent < bytes.size()) {
    size_t went = 0;
    const platform::IoStatus status = state.socket.Send(bytes.data() + sent, bytes.size() - sent, went);
    sent += went;
    if (sent == bytes.size()) return true;
    if (status == platform::IoStatus::WantWrite || platform::MonotonicSeconds() > end) return false;
    if (status != platform::IoStatus::Done || went == 0) return false;
  }
  return true;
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
  // A datagram socket is connected too: the system then reports the
  // refusals of a receiver's machine whose port is closed.
  if (platform::ConnectSocketTo(state.socket, state.address, kForwardDeadlineMillis) != 0 ||
      !state.socket.SetTimeouts(kForwardDeadlineMillis, kForwardDeadlineMillis)) {
    state.socket.Close();
    error = "cannot connect to " + JoinHostPort(state.host, state.port);
    return false;
  }
  return true;
}

void ForwardSend(ForwarderState& state, std::string_view message, uint64_t lineStart) {
  if (state.holding) return;
  if (state.tcp) {
    if (message.empty()) {
      Sent(state, 1);
      return;
    }
    state.batch.append(message);
    state.batchEnds.push_back(state.batch.size());
    state.batchLines.push_back(lineStart);
    if (state.batch.size() >= kForwardBatchBytes) ForwardFlush(state);
    return;
  }
  std::string error;
  if (!ForwardConnect(state, error)) {
    Hold(state, lineStart, error);
    return;
  }
  if (state.uncheckedDatagrams >= kUdpBurst) {
    if (platform::TakeSocketError(state.socket) != 0) return Refused(state);
    state.uncheckedDatagrams = 0;
  }
  if (state.uncheckedDatagrams == 0) state.uncheckedFrom = lineStart;
  Pace(state);
  const int sent = platform::SendDatagram(state.socket, state.address, message);
  if (sent == EMSGSIZE) {
    // Too long for any datagram: no later try can send it.
    Fail(state, "cannot send to " + state.host);
    return;
  }
  if (sent != 0) return Refused(state);
  ++state.lines;
  ++state.rangeDatagrams;
  ++state.uncheckedDatagrams;
  state.lastDatagramAt = platform::MonotonicSeconds();
  if (state.probe) {
    state.probe = false;
    if (platform::WaitSocketError(state.socket, kUdpProbeMillis) != 0) return Refused(state);
    state.uncheckedDatagrams = 0;
  }
}

void ForwardDatagramsBegin(ForwarderState& state) {
  state.uncheckedDatagrams = 0;
  state.probe =
      state.downSince != 0 || platform::MonotonicSeconds() - state.lastDatagramAt > kUdpProbeIdleSeconds;
}

void ForwardDatagramsDone(ForwarderState& state) {
  if (!state.socket.IsOpen()) return;
  if (platform::TakeSocketError(state.socket) != 0) {
    if (state.holding) return;
    if (state.uncheckedDatagrams != 0) return Refused(state);
    Fail(state, "cannot send to " + state.host);
  } else if (state.rangeDatagrams != 0 && !state.holding) {
    ReportForwardWorking(state);
  }
  state.uncheckedDatagrams = 0;
}

void ForwardFlush(ForwarderState& state) {
  const std::vector<size_t>& ends = state.batchEnds;
  size_t done = 0;        // messages of the batch that went
  bool reopened = false;  // the connection was opened again for message `done`
  while (done < ends.size() && !state.holding) {
    std::string error;
    if (!ForwardConnect(state, error)) {
      Hold(state, state.batchLines[done], error);
      break;
    }
    // A receiver that went away is seen before the send, which the system
    // would otherwise accept into its buffer and lose: the connection is
    // opened again and the message goes on it. One that closes each new
    // connection at once holds the range instead of the round.
    if (platform::PeerHasClosed(state.socket)) {
      state.socket.Close();
      if (!reopened) {
        reopened = true;
        continue;
      }
      Hold(state, state.batchLines[done], "the connection to " + state.host + " was closed");
      break;
    }
    const size_t from = done == 0 ? 0 : ends[done - 1];
    size_t sent = 0;
    const bool whole = SendAll(state, std::string_view(state.batch).substr(from), sent);
    const size_t before = done;
    while (done < ends.size() && ends[done] <= from + sent) ++done;
    Sent(state, done - before);
    if (whole) break;
    // The message cut short goes again, whole, from its line.
    state.socket.Close();
    Hold(state, state.batchLines[done], "the connection to " + state.host + " was closed");
  }
  state.batch.clear();
  state.batchEnds.clear();
  state.batchLines.clear();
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
