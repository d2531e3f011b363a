#pragma once

// TLS 1.2 and 1.3 over a connected socket: the server side with one
// certificate and key, and the client side with either the normal chain and
// name checks or a check of the peer certificate's thumbprint made inside the
// handshake, before anything of the request can be sent.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/network/socket.h"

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
  // Without `verifyChain`: the certificate's thumbprint (40 upper-case hex
  // digits) or its SHA-256 fingerprint (64) must be exactly this text; empty
  // accepts any certificate.
  std::string thumbprint;
};

struct PeerCheck;

// One TLS connection over a non-blocking socket the caller owns and keeps
// open. After a step that failed (or a peer that cut the connection) the
// session does no more I/O: every later step is Failed and Close sends
// nothing.
class TlsSession {
 public:
  TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;
  ~TlsSession();

  // Server or client side; Handshake then drives it step by step.
  bool StartServer(const TlsServerCredentials& credentials, const Socket& socket);
  bool StartClient(const Socket& socket, const TlsClientOptions& options);
  // Done, WantRead or WantWrite (call again when the socket is ready),
  // Closed when the peer hung up, or Failed.
  IoStatus Handshake();
  // The library's error code (its packed library and reason) of the last
  // step that was Failed, as a signed number; 0 after any other outcome.
  int32_t FailureCode() const { return static_cast<int32_t>(static_cast<uint32_t>(failure_)); }
  // The errno value when the last failed step failed in the socket beneath
  // (a reset, for example); 0 otherwise.
  int SystemError() const { return systemError_; }

  // Client side: the thumbprint of the certificate the server showed (also
  // after a mismatch), SHA-256 when the pin was written in that form, else
  // SHA-1; and whether the handshake ended on a wrong thumbprint.
  const std::string& Presented() const;
  bool ThumbprintMismatch() const;
  // Client side with the chain checks: why the certificate was refused,
  // "certificateWrongName", "certificateExpired" or "certificateUntrusted";
  // "" when it was not.
  const char* CertificateRefusal() const;

  // The same outcomes as Socket::Receive and Socket::Send; a renegotiation, a
  // damaged record or a reset is Failed, the peer's close notification Closed.
  IoStatus Read(char* out, size_t capacity, size_t& received);
  IoStatus Write(const char* data, size_t length, size_t& written);
  // Sends the close notification once; the peer's answer is not waited for.
  void Close();

 private:
  IoStatus Step(int result);

  ssl_st* ssl_ = nullptr;
  ssl_ctx_st* clientContext_ = nullptr;
  std::unique_ptr<PeerCheck> check_;
  unsigned long failure_ = 0;
  int systemError_ = 0;
  bool broken_ = false;
};

}  // namespace tarv::platform
