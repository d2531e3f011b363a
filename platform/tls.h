#pragma once

// TLS 1.2 and 1.3 over a connected socket: the server side with one
// certificate and key, and the client side with either the normal chain and
// name checks or a check of the peer certificate's thumbprint made inside the
// handshake, before anything of the request can be sent.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/socket.h"

struct ssl_st;
struct ssl_ctx_st;

namespace tarv::platform {

// The credentials a server presents: one certificate and its private key.
class TlsServerCredentials {
 public:
  TlsServerCredentials() = default;
  TlsServerCredentials(const TlsServerCredentials&) = delete;
  TlsServerCredentials& operator=(const TlsServerCredentials&) = delete;
  ~TlsServerCredentials();

  // False with the reason when the PEM texts do not make a usable pair.
  bool Load(const std::string& certificatePem, const std::string& keyPem, std::string& error);
  bool IsLoaded() const { return context_ != nullptr; }

 private:
  friend class TlsSession;
  ssl_ctx_st* context_ = nullptr;
};

// How a client treats the server's certificate.
struct TlsClientOptions {
  // The name sent for virtual hosting and checked against the certificate
  // when `verifyChain` is set.
  std::string serverName;
  // Chain to a trusted root, name, dates and usage; `thumbprint` is not used.
  bool verifyChain = true;
  // Without `verifyChain`: the certificate's thumbprint must be exactly this
  // text; empty accepts any certificate.
  std::string thumbprint;
};

enum class TlsConnectResult { Connected, Timeout, Closed, ThumbprintMismatch, Failed };

// One TLS connection over a socket the caller owns and keeps open.
class TlsSession {
 public:
  TlsSession() = default;
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;
  ~TlsSession();

  // Server side over a non-blocking socket; Handshake then drives it.
  bool StartServer(const TlsServerCredentials& credentials, const Socket& socket);
  IoStatus Handshake();
  // The library's error code (its packed library and reason) of the last
  // step that was Failed, as a signed number; 0 after any other outcome.
  int32_t FailureCode() const { return static_cast<int32_t>(static_cast<uint32_t>(failure_)); }

  // Client side over a blocking socket with time-outs. `presented` receives
  // the thumbprint of the certificate the server showed, also on a mismatch.
  TlsConnectResult Connect(const Socket& socket, const TlsClientOptions& options, std::string& presented);

  // The same outcomes as Socket::Receive and Socket::Send; a renegotiation or
  // a damaged record is Failed, the peer's close notification Closed.
  IoStatus Read(char* out, size_t capacity, size_t& received);
  IoStatus Write(const char* data, size_t length, size_t& written);
  // Sends the close notification once; the peer's answer is not waited for.
  void Close();

 private:
  ssl_st* ssl_ = nullptr;
  ssl_ctx_st* clientContext_ = nullptr;
  unsigned long failure_ = 0;
};

}  // namespace tarv::platform
