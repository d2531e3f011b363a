/*
 * Turns a message description into one HTTP request, and an unwanted result into a short error
 * word.
 */
#include "agent/protocol.h"

#include <string_view>

namespace tarv::net {

HttpResult SendWireMessage(const WireMessage& message, const std::string& base, const std::string& query,
                           const std::string& secret, const std::string& body, const CertificatePin& pin,
                           bool (*stopped)()) {
  std::string url = base + message.path;
  if (!query.empty()) url += "?" + query;
  // Told by path, so a copy of kPairing still gets the pairing header.
  const bool pairing = std::string_view(message.path) == kPairing.path;
  const HeaderList headers{{pairing ? kPairHeader : kTokenHeader, secret}};
  // The content type decides, not the body: an empty body is still sent when a type is set.
  const bool hasBody = *message.contentType != '\0';
  return SendHttpRequest(message.method, url, hasBody ? &body : nullptr, message.contentType, headers,
                         message.timeoutMs, pin, message.maxAnswerBytes, HttpWait{message.silence, stopped});
}

std::string WireFailureWord(const HttpResult& result) {
  return result.status == 0 ? result.error : "http" + std::to_string(result.status);
}

}  // namespace tarv::net
