/*
 * Takes an accepted connection through its TLS handshake without blocking. The first byte decides
 * whether a session is made, and the session kept in the connection carries the handshake across
 * later calls.
 */
#include "net/tls_accept.h"

namespace tarv::net {
namespace {

constexpr unsigned char kTlsHandshakeRecord = 22;
constexpr const char* kClientClosed = "the client closed the connection during the handshake";

}  // namespace

platform::IoStatus TlsAccept(TlsConnection& connection, platform::Socket& socket,
                             const platform::TlsServerCredentials* credentials, std::string& error) {
  using platform::IoStatus;
  if (credentials == nullptr || !credentials->IsLoaded()) {
    error = "TLS is not started";
    return IoStatus::Failed;
  }
  if (!connection.session) {
    unsigned char first = 0;
    // Peeking leaves the byte in the socket, because the handshake must still read the whole
    // record.
    IoStatus status = socket.Peek(first);
    if (status == IoStatus::WantRead) return status;
    if (status != IoStatus::Done) {
      error = kClientClosed;
      return IoStatus::Failed;
    }
    if (first != kTlsHandshakeRecord) {
      connection.plainHttpSeen = true;
      error = "the client did not speak TLS; this port expects https";
      return IoStatus::Failed;
    }
    auto session = std::make_unique<platform::TlsSession>();
    if (!session->StartServer(*credentials, socket)) {
      error = "TLS handshake failed (" + std::to_string(session->FailureCode()) + ")";
      return IoStatus::Failed;
    }
    // Stored only once StartServer succeeds, so a non-null session lets later calls skip the byte
    // check.
    connection.session = std::move(session);
  }
  IoStatus status = connection.session->Handshake();
  if (status == IoStatus::Closed) {
    error = kClientClosed;
    return IoStatus::Failed;
  }
  // Done, WantRead and WantWrite pass through with error untouched; only a failure writes it.
  if (status == IoStatus::Failed) {
    error = "TLS handshake failed (" + std::to_string(connection.session->FailureCode()) + ")";
  }
  return status;
}

}  // namespace tarv::net
