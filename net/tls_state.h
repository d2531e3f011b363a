#pragma once

// The process's TLS state: the cached machine certificate and the server
// credentials made from it, under one lock.

#include <memory>
#include <mutex>
#include <string>

#include "platform/network/tls.h"

namespace tarv::net {

struct TlsState {
  std::mutex lock;
  bool certificateCached = false;
  std::string certificatePem;
  std::string keyPem;
  std::string thumbprint;
  // Set once by StartTls and kept for the life of the process.
  std::shared_ptr<const platform::TlsServerCredentials> credentials;
};

TlsState& GlobalTlsState();

// The certificate is ready and the server credentials are made.
bool TlsReady();
// Makes the certificate ready and the server credentials from it; a second
// call keeps the first credentials.
bool StartTls(std::string& error);
// The cached thumbprint once TLS is started, else "".
std::string ServerThumbprint();
// The credentials every TLS connection uses; null before StartTls.
std::shared_ptr<const platform::TlsServerCredentials> ServerCredentials();

}  // namespace tarv::net
