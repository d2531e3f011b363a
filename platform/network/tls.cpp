/*
 * Runs TLS over a connected socket with OpenSSL, translating each library result into an IoStatus.
 * A server session takes its context from loaded credentials, while a client session makes its own
 * and installs CheckPeer, which leaves its verdict in the session's PeerCheck. One Start method
 * must succeed on a fresh session before Handshake is repeated until Done; Read and Write follow,
 * then Close. Unfinished or failed results pass through Step, whose broken_ flag stops later I/O.
 * Error text and codes come from the library's error queue, which is emptied once read so that an
 * old entry cannot colour a later result.
 */
#include "platform/network/tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/fault.h"

namespace tarv::platform {

// What the client's certificate check needs during the handshake.
struct PeerCheck {
  // A copy, so the caller's options need not outlive StartClient.
  TlsClientOptions options;
  // Filled before the verdict, so it can still be read after a refusal.
  std::string presented;
  // Set only on the pinned path; a refused chain is recorded in verifyError instead.
  bool mismatch = false;
  int verifyError = 0;  // X509_V_OK unless the chain check refused
};

namespace {

// Two digits per byte, high half first: 0xA7 gives digits[10] and digits[7], "A7". Pins are
// compared with this text exactly, so the upper case matters.
std::string HexUpper(const unsigned char* bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Empty when there is no certificate or hashing fails, which can never equal a non-empty pin.
std::string CertificateDigest(X509* certificate, const EVP_MD* kind) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (certificate == nullptr || X509_digest(certificate, kind, digest, &length) != 1) return {};
  return HexUpper(digest, length);
}

std::string CertificateThumbprint(X509* certificate) { return CertificateDigest(certificate, EVP_sha1()); }

// Takes the newest queue entry, then clears the whole queue, because SSL_get_error also consults
// it and would misjudge the next call.
std::string LastError() {
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// The slot is reserved once per process, so StartClient and CheckPeer use the same one.
int PeerCheckIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Replaces the library's whole chain check, so that a pinned connection is
// decided by the thumbprint alone and a failure ends the handshake before the
// client sends its first application byte.
int CheckPeer(X509_STORE_CTX* store, void*) {
  // The callback is handed only the store context, so the way back to the session's record is
  // store to SSL, then SSL to PeerCheck.
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* check = static_cast<PeerCheck*>(SSL_get_ex_data(ssl, PeerCheckIndex()));
  // Without a record there is nothing to judge by, so the handshake is refused.
  if (check == nullptr) return 0;
  // A pin may also be the certificate's SHA-256 fingerprint, the form other
  // tools print; what the peer presented is told in the form that was written.
  const std::string& pin = check->options.thumbprint;
  X509* certificate = X509_STORE_CTX_get0_cert(store);
  // The pin's length picks the hash: SHA-256 has 32 bytes and so 64 digits, while SHA-1 has 20
  // bytes and 40 digits. A pin of another length is compared with the SHA-1 text and fails.
  check->presented = pin.size() == 64 && !check->options.verifyChain ? CertificateDigest(certificate, EVP_sha256())
                                                                      : CertificateThumbprint(certificate);
  if (check->options.verifyChain) {
    // Because this callback replaces the built-in check, the chain is verified only if it is asked
    // for here.
    if (X509_verify_cert(store) == 1) return 1;
    check->verifyError = X509_STORE_CTX_get_error(store);
    return 0;
  }
  if (!pin.empty() && check->presented != pin) {
    check->mismatch = true;
    return 0;
  }
  return 1;
}

// `failure` receives the library's error code and `systemError` the errno
// value when the step failed.
IoStatus Outcome(SSL* ssl, int result, unsigned long& failure, int& systemError) {
  const int kind = SSL_get_error(ssl, result);
  failure = 0;
  systemError = 0;
  switch (kind) {
    case SSL_ERROR_NONE: return IoStatus::Done;
    case SSL_ERROR_WANT_READ: return IoStatus::WantRead;
    case SSL_ERROR_WANT_WRITE: return IoStatus::WantWrite;
    case SSL_ERROR_ZERO_RETURN: return IoStatus::Closed;
    case SSL_ERROR_SYSCALL:
      // The socket beneath failed (a reset, a broken pipe): the connection is
      // cut, which is not the peer's orderly end.
      systemError = errno;
      ERR_clear_error();
      if (systemError == EAGAIN || systemError == EWOULDBLOCK) return IoStatus::WantRead;
      failure = static_cast<unsigned long>(kind);
      return IoStatus::Failed;
    default: {
      failure = ERR_peek_last_error();
      ERR_clear_error();
      // Guarantees a non-zero code for a failure even when the queue holds nothing.
      if (failure == 0) failure = static_cast<unsigned long>(kind);
      return IoStatus::Failed;
    }
  }
}

SSL_CTX* NewContext(const SSL_METHOD* method) {
  SSL_CTX* context = SSL_CTX_new(method);
  if (context == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  // Partial writes let a large write finish record by record. The moving buffer mode lets a retry
  // pass the same bytes from another address, which the library otherwise rejects.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return context;
}

}  // namespace

TlsServerCredentials::~TlsServerCredentials() { SSL_CTX_free(context_); }

// Builds and checks a complete new context first, so a failed load leaves the earlier credentials
// in use.
bool TlsServerCredentials::Load(const std::string& certificatePem, const std::string& keyPem,
                                std::string& error) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(NewContext(TLS_server_method()), SSL_CTX_free);
  if (!context) {
    error = "no TLS context: " + LastError();
    return false;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> certificateText(
      BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> keyText(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())),
                                                    BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      PEM_read_bio_X509(certificateText.get(), nullptr, nullptr, nullptr), X509_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  // The context takes its own references to the certificate and key, so the local owners may
  // release theirs. The last call confirms that the two belong together.
  if (!certificate || !key || SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1 || SSL_CTX_check_private_key(context.get()) != 1) {
    error = "the certificate or its key is not usable: " + LastError();
    return false;
  }
  // Sessions already started hold their own reference to the old context and keep working.
  SSL_CTX_free(context_);
  context_ = context.release();
  return true;
}

TlsSession::TlsSession() = default;

TlsSession::~TlsSession() {
  SSL_free(ssl_);
  SSL_CTX_free(clientContext_);
}

// Records the codes of an unfinished or failed call and latches broken_ on failure; the flag is
// never reset.
IoStatus TlsSession::Step(int result) {
  IoStatus status = Outcome(ssl_, result, failure_, systemError_);
  if (status == IoStatus::Failed) broken_ = true;
  return status;
}

bool TlsSession::StartServer(const TlsServerCredentials& credentials, const Socket& socket) {
  IgnoreBrokenPipes();
  if (!credentials.IsLoaded()) return false;
  ssl_ = SSL_new(credentials.context_);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, socket.fd()) != 1) return false;
  SSL_set_accept_state(ssl_);
  return true;
}

bool TlsSession::StartClient(const Socket& socket, const TlsClientOptions& options) {
  IgnoreBrokenPipes();
  check_ = std::make_unique<PeerCheck>();
  check_->options = options;
  clientContext_ = NewContext(TLS_client_method());
  if (clientContext_ == nullptr) return false;
  // The trust store is needed only for chain checks; a pin is compared without it.
  if (options.verifyChain) SSL_CTX_set_default_verify_paths(clientContext_);
  // In client mode the library ignores a failed check unless SSL_VERIFY_PEER is set, so
  // CheckPeer's refusal depends on this.
  SSL_CTX_set_verify(clientContext_, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(clientContext_, CheckPeer, nullptr);
  ssl_ = SSL_new(clientContext_);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, socket.fd()) != 1) return false;
  // Server name indication carries host names, not address literals. The colon test catches IPv6,
  // such as "::1".
  if (!options.serverName.empty() && !IsIpv4Address(options.serverName) &&
      options.serverName.find(':') == std::string::npos) {
    SSL_set_tlsext_host_name(ssl_, options.serverName.c_str());
  }
  if (options.verifyChain && SSL_set1_host(ssl_, options.serverName.c_str()) != 1) return false;
  // Must precede the handshake, or CheckPeer finds no record. The SSL keeps a bare pointer; the
  // destructor frees it before check_ goes.
  SSL_set_ex_data(ssl_, PeerCheckIndex(), check_.get());
  SSL_set_connect_state(ssl_);
  return true;
}

IoStatus TlsSession::Handshake() {
  if (broken_) return IoStatus::Failed;
  // Blocks the calling thread on each server-side call, including repeats after WantRead or
  // WantWrite.
  if (int delay = TlsHandshakeDelay(); delay > 0 && SSL_is_server(ssl_) == 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
  IoStatus status = Step(SSL_do_handshake(ssl_));
  // A peer that hangs up or resets in the middle of the handshake has closed;
  // after it, the same end without a close notification stays a failure (a
  // cut). Either way nothing more is sent on this session.
  const bool cut =
      failure_ == SSL_ERROR_SYSCALL || (ERR_GET_LIB(failure_) == ERR_LIB_SSL &&
                                        ERR_GET_REASON(failure_) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
  if (status == IoStatus::Failed && cut) {
    // Step has already set broken_, so later steps still fail, though the code reads 0.
    failure_ = 0;
    return IoStatus::Closed;
  }
  // A close notification before the handshake is done leaves nothing usable, so the session is
  // latched here as well.
  if (status == IoStatus::Closed) broken_ = true;
  return status;
}

// The static empty string gives the server side a valid reference to return.
const std::string& TlsSession::Presented() const {
  static const std::string none;
  return check_ ? check_->presented : none;
}

bool TlsSession::ThumbprintMismatch() const { return check_ && check_->mismatch; }

// Reads what CheckPeer stored. Pinned sessions leave verifyError at X509_V_OK and so get "".
const char* TlsSession::CertificateRefusal() const {
  if (!check_ || check_->verifyError == X509_V_OK) return "";
  switch (check_->verifyError) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return "certificateWrongName";
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return "certificateExpired";
    default: return "certificateUntrusted";
  }
}

IoStatus TlsSession::Read(char* out, size_t capacity, size_t& received) {
  received = 0;
  if (broken_) return IoStatus::Failed;
  size_t n = 0;
  int result = SSL_read_ex(ssl_, out, capacity, &n);
  if (result == 1) {
    received = n;
    return IoStatus::Done;
  }
  return Step(result);
}

// May take only part of the data: of 40000 bytes, a first call can report 16384, one full record,
// and the caller sends the rest. After WantRead or WantWrite the same bytes must be offered again.
IoStatus TlsSession::Write(const char* data, size_t length, size_t& written) {
  written = 0;
  if (broken_) return IoStatus::Failed;
  size_t n = 0;
  int result = SSL_write_ex(ssl_, data, length, &n);
  if (result == 1) {
    written = n;
    return IoStatus::Done;
  }
  return Step(result);
}

void TlsSession::Close() {
  // The library treats a shutdown during the handshake as an error, so the notification is sent
  // only on a finished, unbroken session.
  if (ssl_ != nullptr && !broken_ && SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
  broken_ = true;
  ERR_clear_error();
}

}  // namespace tarv::platform
