#pragma once

// The one forwarder of the process and its socket layer. Everything here is
// used with the forwarder's lock held.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "logs/query.h"
#include "platform/socket.h"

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
  std::set<std::string> reported;  // errors already said on the console
};

std::mutex& ForwarderLock();
ForwarderState& Forwarder();

// Opens the socket when it is closed: the lookup when none is kept, a socket
// of the first address, for TCP a connection. False with the error.
bool ForwardConnect(ForwarderState& state, std::string& error);

// Sends one message and counts it in lines or failures; never retried.
// Over TCP the message joins the batch, which goes out once it holds
// kForwardBatchBytes: one send and one peer check for many messages.
void ForwardSend(ForwarderState& state, std::string_view message);

// Sends the batch and counts each of its messages in lines or failures.
void ForwardFlush(ForwarderState& state);

inline constexpr size_t kForwardBatchBytes = 0x10000;

}  // namespace tarv::net
