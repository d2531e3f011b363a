#pragma once

// The one forwarder of the process and its socket layer. Everything here is
// used with the forwarder's lock held.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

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
  std::map<std::string, FieldsLookBack> fields;
  std::set<std::string> reported;  // errors already said on the console
};

std::mutex& ForwarderLock();
ForwarderState& Forwarder();

// Opens the socket when it is closed: the lookup when none is kept, a socket
// of the first address, for TCP a connection. False with the error.
bool ForwardConnect(ForwarderState& state, std::string& error);

// Sends one message and counts it in lines or failures; never retried.
bool ForwardSend(ForwarderState& state, std::string_view message);

}  // namespace tarv::net
