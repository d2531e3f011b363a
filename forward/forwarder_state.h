#pragma once

// The one forwarder of the process and its socket layer. Everything here is
// used with the forwarder's lock held.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logs/query/query.h"
#include "platform/network/socket.h"

namespace tarv::net {

// Where the last "#Fields:" line before a W3C log's forwarded ranges was
// found, so that the next range looks back only over the bytes since.
struct FieldsLookBack {
  uint64_t searchedTo = 0;
  bool found = false;
  SharedFormat format;
};

struct ForwarderState {
  bool enabled = false;
  bool hasQuery = false;
  bool tcp = false;
  std::string host;
  std::string port = "514";
  std::string format;
  std::string site;
  Query query;
  platform::Socket socket;
  bool resolved = false;  // address holds the first address of the last lookup
  platform::SocketAddress address;
  uint64_t lines = 0;
  uint64_t failures = 0;
  std::string lastError;
  // Set when the receiver could not be reached or refused a message of the
  // range being sent: that message and the rest of the range are held, to
  // go from `heldFrom` (where the held message's line begins) at a later
  // range once the receiver is back.
  bool holding = false;
  uint64_t heldFrom = 0;
  // Datagrams that went in the range being sent.
  uint64_t rangeDatagrams = 0;
  // A refusal comes back after the datagram it answers, and the system keeps
  // only one: the datagrams sent since the last look found none, and where
  // the first one's line begins, go again when one is found.
  uint64_t uncheckedDatagrams = 0;
  uint64_t uncheckedFrom = 0;
  // The range's first datagram goes alone and its refusal is waited for:
  // an outage lasts, or none went for a while (MonotonicSeconds of the last).
  bool probe = false;
  double lastDatagramAt = 0;
  // TCP messages waiting for one send, where each of them ends in it, and
  // where each one's line begins in its log.
  std::string batch;
  std::vector<size_t> batchEnds;
  std::vector<uint64_t> batchLines;
  std::map<std::string, FieldsLookBack> fields;
  // When the outage in progress began (Unix seconds); 0 while messages go.
  int64_t downSince = 0;
  // The datagrams of the burst being paced and when it began.
  uint32_t burstDatagrams = 0;
  double burstStarted = 0;
};

std::mutex& ForwarderLock();
ForwarderState& Forwarder();

// Opens the socket when it is closed: the lookup when none is kept, a socket
// of the first address, for TCP a connection. False with the error.
bool ForwardConnect(ForwarderState& state, std::string& error);

// Sends one message of the line that begins at `lineStart` of its log and
// counts it in lines, or in failures when it could not go; nothing while
// the range is held. Over TCP the message joins the batch, which goes out
// once it holds kForwardBatchBytes: one send and one peer check for many
// messages. Over UDP the datagrams are paced to kUdpDatagramsPerSecond, in
// bursts of kUdpBurst.
void ForwardSend(ForwarderState& state, std::string_view message, uint64_t lineStart);

// Sends the batch and counts its messages in lines; the first one the
// receiver did not take is a failure and holds the range from its line.
void ForwardFlush(ForwarderState& state);

// Before the datagrams of a range: whether its first one is a probe.
void ForwardDatagramsBegin(ForwarderState& state);

// After the datagrams of a range: a refusal the system heard of since is a
// failure and an outage, and holds the range from the first datagram not
// yet looked after; without one, datagrams that went end an outage.
void ForwardDatagramsDone(ForwarderState& state);

inline constexpr size_t kForwardBatchBytes = 0x10000;
// A receiver reads datagrams at its own pace and the system drops those its
// buffer cannot hold, unseen by the sender: they go no faster than this.
inline constexpr uint32_t kUdpDatagramsPerSecond = 10000;
inline constexpr uint32_t kUdpBurst = 16;
// How long a probe waits for its refusal, and after how long without a
// datagram the next range begins with one.
inline constexpr int kUdpProbeMillis = 250;
inline constexpr double kUdpProbeIdleSeconds = 1;

}  // namespace tarv::net
