#pragma once

// The one outgoing HTTP(S) client. Peers of one installation recognise each
// other by the SHA-1 thumbprint of their self-signed certificates: a pinned
// call checks the thumbprint during the handshake of the very connection that
// carries the request, so nothing of the request reaches a peer that was not
// proven. Redirects are never followed; the 3xx goes back to the caller.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarv::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
  int32_t status = 0;  // 0: no complete answer; `error` says why
  std::string body;
  HeaderList headers;  // lower-case names, in order, repeats kept
  std::string error;   // "" or one word
  std::string thumbprint;  // https: what the peer presented
};

struct CertificatePin {
  // The thumbprint the peer must present (40 upper-case hex digits); "" = any.
  std::string thumbprint;
  // The normal checks (chain, name, dates, usage); `thumbprint` is then not
  // used.
  bool verifyChain = false;
};

// The longest answer body a call keeps unless its caller says otherwise; most
// answers are a few kilobytes, and a caller that fetches more (a summary, a
// log) names its own limit, at most 1 GiB.
inline constexpr uint64_t kDefaultAnswerLimit = 16777216;

// How a call waits for its peer. `silence`: the time-out bounds each wait
// (no byte sent or received for that long) instead of the whole call, so that
// a large answer over a slow link takes as long as it goes on coming.
// `stopped`, when set, is asked every second of a wait and ends the call
// with "timeout" once it says yes.
struct HttpWait {
  bool silence = false;
  bool (*stopped)() = nullptr;
};

// `body` null: no body (and no Content-Type). The time-out bounds the whole
// call: name resolution, connecting, the TLS handshake, sending and receiving
// the answer together, unless `wait` says otherwise. An answer whose body is
// longer than `maxBodyBytes` fails with "bodyTooLarge".
HttpResult SendHttpRequest(std::string_view verb, const std::string& url, const std::string* body,
                           const std::string& contentType, const HeaderList& headers, int32_t timeoutMs,
                           const CertificatePin& pin, uint64_t maxBodyBytes = kDefaultAnswerLimit,
                           HttpWait wait = {});

HttpResult HttpGet(const std::string& url, const HeaderList& headers, int32_t timeoutMs,
                   const CertificatePin& pin, uint64_t maxBodyBytes = kDefaultAnswerLimit);

// Percent-encodes every byte but A-Z, a-z, 0-9 and "-._~".
std::string UrlEncode(std::string_view text);

// The word for an error of the system's network calls (an errno value, or
// the platform's code for a name that does not resolve).
std::string HttpErrorWord(int error);

// "Tarv/<version>".
std::string UserAgent();

}  // namespace tarv::net
