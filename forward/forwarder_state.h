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
  // Set when a connect failed or a send ran out of time during the range
  // being sent: its other messages fail at once instead of each waiting for
  // the receiver again.
  bool connectFailed = false;
  // TCP messages waiting for one send, and where each of them ends in it.
  std::string batch;
  std::vector<size_t> batchEnds;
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

// Sends one message and counts it in lines or failures. Over TCP the
// message joins the batch, which goes out once it holds kForwardBatchBytes:
// one send and one peer check for many messages. Over UDP the datagrams are
// paced to kUdpDatagramsPerSecond, in bursts of kUdpBurst.
void ForwardSend(ForwarderState& state, std::string_view message);

// Sends the batch and counts each of its messages in lines or failures.
void ForwardFlush(ForwarderState& state);

inline constexpr size_t kForwardBatchBytes = 0x10000;
// A receiver reads datagrams at its own pace and the system drops those its
// buffer cannot hold, unseen by the sender: they go no faster than this.
inline constexpr uint32_t kUdpDatagramsPerSecond = 10000;
inline constexpr uint32_t kUdpBurst = 16;

}  // namespace tarv::net
