#pragma once

// The program's HTTP/1.1 server: one IPv4 listener (and [::1] beside a
// loopback or all-address one), one request per
// connection, one installed handler. Bounded in every dimension: connections,
// handler threads, head and body sizes, and the time a peer may take for each
// stage, so a slow or hostile client never holds up the others.

#include <cstdint>
#include <string>

#include "net/http_message.h"

namespace tarv::net {

struct HttpLimits {
  // Connections open at once, at most three quarters of the descriptors the
  // process may open. When one address holds `maxConnectionsPerAddress` that
  // have not been answered, a new connection of it takes the place of its
  // oldest one that has spent a second or more in its handshake, head or
  // unkeyed body;
  // with none such it is answered 503 with Retry-After. When all are taken,
  // a new connection takes the place of one that only waits for its peer to
  // close, else of the oldest unfinished one of an address that holds more
  // than one place more than the newcomer's, else of the oldest unfinished
  // one past its second; with none such it is answered 503 (plain HTTP) or
  // closed (TLS) at once. A busy connection never gives way.
  int maxConnections = 1024;
  int maxConnectionsPerAddress = 64;
  // Threads that run the handler; reading and writing never take one.
  int handlerThreads = 32;
  // Threads that run TLS handshakes, so that their cost never holds up the
  // thread that reads and writes every connection.
  int handshakeThreads = 4;
  // Longest wait for the next bytes of the head or the body.
  int receiveIdleMillis = 15000;
  // Longest wait for the peer to take more of the answer.
  int sendIdleMillis = 120000;
  // The TLS handshake and the head must be in within this, plus one second
  // per `minimumBytesPerSecond` received so far: a peer that trickles bytes
  // is closed once it falls below that rate. A body without an accepted key
  // must be in within `bodyDeadlineMillis`, which its bytes do not extend; a
  // keyed body is bounded by `receiveIdleMillis` of silence alone.
  int headDeadlineMillis = 20000;
  int bodyDeadlineMillis = 20000;
  int minimumBytesPerSecond = 16384;
  // All heads and bodies still being received into memory take at most this
  // much together; a request that would go past it is answered 503 and
  // closed. Bodies that go to files (body_files.h) are not held in memory.
  uint64_t maxParkedBytes = 268435456;
};

// Starts the server on 0.0.0.0 (with `allowRemote`) or 127.0.0.1, or on
// `bindAddress` when it is given; port 0 takes a free port. On 0.0.0.0 and
// 127.0.0.1 it holds [::1] of the port too, where the machine has it, and
// does not start while another program holds that. False with an English
// sentence.
bool ListenHttp(int port, bool allowRemote, RequestHandler handler, std::string& error,
                const std::string& bindAddress = "");
// Stops accepting and frees the port; requests already read are still
// answered.
void StopHttp();
// Installs (or, with an empty function, removes) the large-body key check.
void SetTokenChecker(LargeBodyCheck check);
// Installs (or, with 0, removes) a bound of the bodies of requests to `path`
// below the limit a key gives: a body declared larger is read and dropped,
// and the handler is given the request with an empty body and bodyTooLarge
// set, so that the layer that owns the path answers it as its own.
void SetPathBodyBound(const std::string& path, uint64_t bytes);

// The port bound, 0 when stopped.
int32_t ListeningPort();
bool ServerRunning();
// Whether new connections speak TLS; set by the role that starts the server.
void SetTlsActive(bool active);
bool TlsActive();

// Limits for servers started afterwards; tests shorten the waits.
void SetHttpLimits(const HttpLimits& limits);
HttpLimits CurrentHttpLimits();

}  // namespace tarv::net
