/*
 * Holds one set of TLS credentials for the whole process: StartTls publishes them, and the other
 * functions read them under the same lock.
 */
#include "net/tls_state.h"

#include "net/server_certificate.h"

namespace tarv::net {

TlsState& GlobalTlsState() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static TlsState state;
  return state;
}

bool TlsReady() {
  TlsState& state = GlobalTlsState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.credentials != nullptr;
}

bool StartTls(std::string& error) {
  std::string thumbprint;
  if (!InitServerCertificate(thumbprint, error)) return false;
  TlsState& state = GlobalTlsState();
  std::lock_guard<std::mutex> hold(state.lock);
  // Callers that arrive later, or lose a race, keep the published credentials.
  if (state.credentials) return true;
  auto credentials = std::make_shared<platform::TlsServerCredentials>();
  std::string reason;
  if (!credentials->Load(state.certificatePem, state.keyPem, reason)) {
    error = "OpenSSL refused the certificate (" + reason + ")";
    return false;
  }
  // Published only after Load succeeds, so a failed load leaves the pointer null and TlsReady
  // false.
  state.credentials = std::move(credentials);
  return true;
}

std::string ServerThumbprint() {
  TlsState& state = GlobalTlsState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.credentials ? state.thumbprint : std::string();
}

std::shared_ptr<const platform::TlsServerCredentials> ServerCredentials() {
  TlsState& state = GlobalTlsState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.credentials;
}

}  // namespace tarv::net
