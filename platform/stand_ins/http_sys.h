#pragma once

// The stand-in of HTTP.sys's configuration and counters, files under the
// program data folder that an administrator or a test writes:
//
// httpsys/sslcert, one HTTPS certificate binding a line, blanks between fields:
//     ip <address>:<port> <SHA-1 hash in hex> [<store name>]
//     sni <host>:<port> <SHA-1 hash in hex> [<store name>]
// An IPv6 address is written in brackets. Empty lines and lines that begin
// with '#' are passed over; a line that does not read so is skipped.
//
// httpsys/request-queues, one request queue a line:
//     <queue name> <current queue size> <rejected requests so far>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::platform {

struct SslBindingEntry {
  bool hostName = false;  // an sni line; else an address binding
  std::string address;    // as inet_ntop writes it, for an address binding
  std::string host;       // for a host-name binding
  uint32_t port = 0;
  std::vector<uint8_t> hash;
  std::string storeName;  // "MY" when the line names none
};

// The bindings of the stand-in file in its order; false when it cannot be read.
bool ReadSslBindings(std::vector<SslBindingEntry>& out);
// One line of the bindings file; false for a line to pass over.
bool ParseSslBindingLine(std::string_view line, SslBindingEntry& out);

// An address in the form inet_ntop writes it ("::" for "0::0"); empty when the
// text is no IPv4 or IPv6 address.
std::string SocketAddressText(std::string_view address);

struct RequestQueueCounters {
  std::string name;
  double currentQueueSize = 0;
  double rejectedRequests = 0;
};

// The queues of the stand-in counters file; false when there is none.
bool ReadRequestQueueCounters(std::vector<RequestQueueCounters>& out);

}  // namespace tarv::platform
