/*
 * Sends one HTTP/1.1 request over a fresh connection and collects the answer. SendHttpRequest
 * splits the URL, connects, makes the socket non-blocking, runs the TLS handshake for https, and
 * only then sends the request bytes and feeds what comes back to a ResponseParser. Channel carries
 * the steps after connecting and holds the deadline they share. Failures come back as a word in
 * `error` with the status left at 0, not as exceptions of this code's own.
 */
#include "net/http_client.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/text.h"
#include "core/version.h"
#include "net/response_parser.h"
#include "net/url.h"
#include "platform/clock.h"
#include "platform/network/socket.h"
#include "platform/network/tls.h"

namespace tarv::net {
namespace {

// Bytes asked for per read, held on the stack; a longer answer just takes more rounds of the loop
// in Receive.
constexpr size_t kReceiveSize = 16384;

// A colon in the host can only mean an IPv6 address here, which needs brackets to keep it apart
// from the port. The scheme's default port is left out: host ::1 with port 8443 gives
// "[::1]:8443", and with https on 443 just "[::1]".
std::string HostHeader(const UrlParts& url) {
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  if (url.port != (url.secure ? 443 : 80)) host += ":" + std::to_string(url.port);
  return host;
}

std::string RequestBytes(std::string_view verb, const UrlParts& url, const std::string* body,
                         const std::string& contentType, const HeaderList& headers) {
  std::string out;
  out.append(verb).append(" ").append(url.path).append(url.extra).append(" HTTP/1.1\r\n");
  out += "Host: " + HostHeader(url) + "\r\n";
  // A caller that names its own user agent replaces the default one.
  bool ownAgent = std::any_of(headers.begin(), headers.end(),
                              [](const auto& header) { return EqualsIgnoringAsciiCase(header.first, "user-agent"); });
  if (!ownAgent) out += "User-Agent: " + UserAgent() + "\r\n";
  // Each call uses its own connection, and the peer's close can then mark the end of an answer,
  // which Receive passes on through Finish.
  out += "Connection: close\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  // A null body differs from an empty one: an empty string still sends Content-Type and
  // "Content-Length: 0".
  if (body != nullptr) {
    out += "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body->size()) + "\r\n";
  }
  out += "\r\n";
  if (body != nullptr) out += *body;
  return out;
}

// One connection's reads and writes, plain or TLS, on a non-blocking socket:
// every wait is a poll for the time left before the call's one deadline, so a
// peer that trickles its handshake or its answer cannot stretch the call.
class Channel {
 public:
  // `silence` above 0: the deadline moves on by that many seconds with
  // every byte that goes or comes.
  Channel(platform::Socket& socket, platform::TlsSession* tls, double deadline, double silence,
          bool (*stopped)())
      : socket_(socket), tls_(tls), deadline_(deadline), silence_(silence), stopped_(stopped) {}

  // "" or the error word.
  std::string Handshake() {
    for (;;) {
      platform::IoStatus status = tls_->Handshake();
      if (status == platform::IoStatus::Done) return "";
      // The specific reasons are tested before the general ones, so that a refused certificate
      // gets its own word instead of ending as "tlsFailure" or as a further wait.
      if (tls_->ThumbprintMismatch()) return "thumbprintMismatch";
      if (*tls_->CertificateRefusal() != '\0') return tls_->CertificateRefusal();
      if (status == platform::IoStatus::WantRead || status == platform::IoStatus::WantWrite) {
        if (!Wait(status)) return "timeout";
        continue;
      }
      if (tls_->SystemError() != 0) return HttpErrorWord(tls_->SystemError());
      return "tlsFailure";
    }
  }

  // "" or the error word.
  std::string SendAll(std::string_view data) {
    while (!data.empty()) {
      size_t sent = 0;
      int error = 0;
      platform::IoStatus status = tls_ != nullptr ? tls_->Write(data.data(), data.size(), sent)
                                                  : socket_.Send(data.data(), data.size(), sent, &error);
      // TLS may need to read before it can go on writing, so both directions are possible here;
      // Wait polls for the one that was asked for.
      if (status == platform::IoStatus::WantWrite || status == platform::IoStatus::WantRead) {
        if (!Wait(status)) return "timeout";
        continue;
      }
      if (status != platform::IoStatus::Done) return Failure(error);
      if (sent != 0) Heard();
      // A write may take only part of the data; the loop goes on with the rest. With 100 bytes to
      // send and 60 taken, the next round offers the last 40.
      data.remove_prefix(sent);
    }
    return "";
  }

  // Reads into the parser until the answer is complete; "" or the error word.
  std::string Receive(ResponseParser& parser) {
    char chunk[kReceiveSize];
    for (;;) {
      size_t received = 0;
      int error = 0;
      platform::IoStatus status = tls_ != nullptr ? tls_->Read(chunk, sizeof chunk, received)
                                                  : socket_.Receive(chunk, sizeof chunk, received, &error);
      ResponseParser::State state;
      if (status == platform::IoStatus::Done) {
        if (received != 0) Heard();
        state = parser.Feed(std::string_view(chunk, received));
      } else if (status == platform::IoStatus::Closed) {
        // Whether a close is a proper end is the parser's decision: an answer cut short must not
        // pass as complete.
        state = parser.Finish();
      } else if (status == platform::IoStatus::WantRead || status == platform::IoStatus::WantWrite) {
        if (!Wait(status)) return "timeout";
        continue;
      } else {
        return Failure(error);
      }
      if (state == ResponseParser::State::Complete) return "";
      // An answer the parser rejects for any reason but its size shares its word with a broken
      // connection.
      if (state == ResponseParser::State::Failed)
        return parser.bodyTooLarge() ? "bodyTooLarge" : "connectionError";
    }
  }

 private:
  // Called by SendAll and Receive but not by Handshake, so the handshake stays under the first
  // deadline even when `silence` is set.
  void Heard() {
    if (silence_ > 0) deadline_ = platform::MonotonicSeconds() + silence_;
  }

  // Waits for the socket as the last step asked; false once the deadline has
  // passed.
  bool Wait(platform::IoStatus want) {
    for (;;) {
      // Recomputed each round, as a poll may end early or cover only a slice. The cast cuts
      // fractions, so less than one millisecond left counts as passed.
      const int left = static_cast<int>((deadline_ - platform::MonotonicSeconds()) * 1000.0);
      if (left <= 0 || (stopped_ != nullptr && stopped_())) return false;
      // Without a stop function one poll covers all the time left. With one, 2500 ms left becomes
      // polls of 1000, 1000 and 500 ms at most, with the question asked before each.
      const int slice = stopped_ != nullptr ? std::min(left, 1000) : left;
      if (want == platform::IoStatus::WantWrite ? platform::WaitWritable(socket_, slice)
                                                : platform::WaitReadable(socket_, slice)) {
        return true;
      }
    }
  }

  // The TLS calls do not fill in the caller's `error`, so for a TLS connection the session is
  // asked for its system error instead.
  std::string Failure(int socketError) const {
    if (tls_ != nullptr) socketError = tls_->SystemError();
    return socketError != 0 ? HttpErrorWord(socketError) : "connectionError";
  }

  platform::Socket& socket_;
  // Null for plain HTTP; owned by SendHttpRequest, whose session outlives the Channel.
  platform::TlsSession* tls_;
  // In seconds on the monotonic clock, so a change of the wall clock neither shortens nor
  // stretches a call.
  double deadline_;
  double silence_;
  bool (*stopped_)();
};

}  // namespace

std::string UserAgent() { return std::string(kProductName) + "/" + kVersion; }

std::string HttpErrorWord(int error) {
  switch (error) {
    case platform::kNameNotResolved: return "nameNotResolved";
    case ETIMEDOUT:
    case EAGAIN: return "timeout";
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case EADDRNOTAVAIL: return "cannotConnect";
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE: return "connectionError";
    // An unlisted error keeps its number in the word, so 13 becomes "winhttp13".
    default: return "winhttp" + std::to_string(error);
  }
}

HttpResult SendHttpRequest(std::string_view verb, const std::string& url, const std::string* body,
                           const std::string& contentType, const HeaderList& headers, int32_t timeoutMs,
                           const CertificatePin& pin, uint64_t maxBodyBytes, HttpWait wait) {
  HttpResult result;
  UrlParts parts;
  if (!SplitUrl(url, parts)) {
    result.error = "badUrl";
    return result;
  }
  // Zero or a negative time-out becomes 1 ms; there is no value that means waiting without end.
  const int timeout = std::max<int32_t>(timeoutMs, 1);
  // Taken before connecting, so that the connect uses up part of the same time: if it takes 2 of 5
  // seconds, 3 are left for the steps after it.
  const double deadline = platform::MonotonicSeconds() + timeout / 1000.0;
  platform::Socket socket;
  if (int error = platform::ConnectTcp(parts.host, parts.port, timeout, socket); error != 0) {
    result.error = HttpErrorWord(error);
    return result;
  }
  if (!socket.SetNonBlocking()) {
    result.error = HttpErrorWord(errno);
    return result;
  }
  // Declared after the socket and therefore destroyed before it, since the session was started on
  // that socket.
  std::unique_ptr<platform::TlsSession> tls;
  if (parts.secure) {
    tls = std::make_unique<platform::TlsSession>();
    platform::TlsClientOptions options;
    options.serverName = parts.host;
    options.verifyChain = pin.verifyChain;
    if (!pin.verifyChain) options.thumbprint = pin.thumbprint;
    if (!tls->StartClient(socket, options)) {
      result.error = "tlsFailure";
      return result;
    }
  }
  Channel channel(socket, tls.get(), deadline, wait.silence ? timeout / 1000.0 : 0, wait.stopped);
  if (tls) {
    std::string error = channel.Handshake();
    // Stored before the error is looked at, so that a caller refused with "thumbprintMismatch" can
    // still see what the peer presented.
    result.thumbprint = tls->Presented();
    if (!error.empty()) {
      result.error = error;
      return result;
    }
  }
  if (std::string error = channel.SendAll(RequestBytes(verb, parts, body, contentType, headers)); !error.empty()) {
    result.error = error;
    return result;
  }
  ResponseParser parser(maxBodyBytes);
  std::string error = channel.Receive(parser);
  // Moved out before the error check, so a failed call can return part of a body; status 0 and a
  // filled `error` tell it from a whole answer.
  result.body = std::move(parser.body());
  if (!error.empty()) {
    result.error = error;
    return result;
  }
  result.status = parser.status();
  result.headers = parser.headers();
  if (tls) tls->Close();
  return result;
}

HttpResult HttpGet(const std::string& url, const HeaderList& headers, int32_t timeoutMs,
                   const CertificatePin& pin, uint64_t maxBodyBytes) {
  // The null body leaves out the content headers, so the empty content type is never sent. The
  // default wait applies: `timeoutMs` bounds the whole call.
  return SendHttpRequest("GET", url, nullptr, "", headers, timeoutMs, pin, maxBodyBytes);
}

// Meant for a single part of a URL, not a whole one, because "/", "?" and "&" are encoded too. "a
// b/c" becomes "a%20b%2Fc". A "%" becomes "%25", so encoding twice changes the result.
std::string UrlEncode(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Bytes from 0x80 up may be negative as char, which would make the shift below a bad index. As
    // unsigned, the byte 0xE9 gives digits 14 and 9, "%E9".
    unsigned char b = static_cast<unsigned char>(c);
    bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                 b == '.' || b == '_' || b == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

}  // namespace tarv::net
