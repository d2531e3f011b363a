#pragma once

// The server's side of a TLS handshake on a non-blocking socket, one step per
// call: the server loop calls it whenever the socket is ready until it no
// longer asks to wait.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/network/socket.h"
#include "platform/network/tls.h"

namespace tarv::net {

// One accepted connection's TLS side.
struct TlsConnection {
  std::unique_ptr<platform::TlsSession> session;  // made once the first byte is a handshake record
  bool plainHttpSeen = false;                     // the first byte was not a handshake record
};

// Done once the handshake is complete; WantRead or WantWrite: call again when
// the socket is ready; Failed with the reason in `error`: "TLS is not started"
// (no credentials), "the client closed the connection during the handshake",
// "the client did not speak TLS; this port expects https" (and plainHttpSeen),
// or "TLS handshake failed (<the library's error code, signed decimal>)".
platform::IoStatus TlsAccept(TlsConnection& connection, platform::Socket& socket,
                             const platform::TlsServerCredentials* credentials, std::string& error);

}  // namespace tarv::net
