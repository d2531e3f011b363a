#include <string>

#include "config/agent_address.h"
#include "config/keys.h"
#include "config/live_tests.h"
#include "core/text.h"
#include "net/http_client.h"

namespace tarv {
namespace {

constexpr int32_t kTimeoutMs = 8000;

// A certificate's SHA-1 thumbprint or its SHA-256 fingerprint, as
// NormalizeFingerprint left it.
bool IsFingerprintForm(const std::string& print) {
  if (print.size() != 40 && print.size() != 64) return false;
  for (char c : print) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

TryResult TryAgent(const std::string& address, const std::string& key, const std::string& fingerprint) {
  TryResult result{address, false, "", ""};
  if (!fingerprint.empty() && !IsFingerprintForm(fingerprint)) {
    result.code = "try.fingerprintForm";
    return result;
  }
  // A path, query or fragment in the address would take the key elsewhere.
  if (!key.empty() && !IsAgentAddress(address)) {
    result.code = "bad.agentAddress";
    result.detail = "badUrl";
    return result;
  }
  bool explicitScheme =
      StartsWithIgnoringAsciiCase(address, "http://") || StartsWithIgnoringAsciiCase(address, "https://");
  std::string base = explicitScheme ? address : "https://" + address;
  while (explicitScheme && base.ends_with('/')) base.pop_back();
  // A first contact accepts the self-signed certificate and reports its
  // thumbprint for the user to compare.
  net::CertificatePin firstContact;
  net::HttpResult hello = net::HttpGet(base + "/api/hello", {}, kTimeoutMs, firstContact);
  bool fellBack = false;
  if (hello.status == 0 && !explicitScheme) {
    base = "http://" + address;
    hello = net::HttpGet(base + "/api/hello", {}, kTimeoutMs, firstContact);
    fellBack = true;
  }
  if (hello.status == 0) {
    result.code = hello.error == "badUrl" ? "bad.agentAddress" : "try.noAnswer";
    result.detail = hello.error;
    return result;
  }
  // A TLS agent asked over plain http says so in a plain 400 of its own.
  if (hello.status == 400 && StartsWithIgnoringAsciiCase(base, "http://") &&
      hello.body.starts_with("This port speaks HTTPS.")) {
    result.code = "try.httpsOnly";
    return result;
  }
  result.detail = fellBack ? "http" : hello.thumbprint;
  if (key.empty()) {
    result.ok = true;
    result.code = "try.reached";
    return result;
  }
  // The key goes only where the user wrote http://, or over TLS to the very
  // certificate written with the line, else kept for the agent, else just met.
  if (fellBack) {
    result.ok = true;
    result.code = "try.httpOnly";
    return result;
  }
  net::CertificatePin pin;
  if (StartsWithIgnoringAsciiCase(base, "https://")) {
    // The handshake itself compares a written print in either form, before a
    // byte of the key leaves.
    std::string kept = KeptAgentThumbprint(address);
    pin.thumbprint = !fingerprint.empty() ? fingerprint : !kept.empty() ? kept : hello.thumbprint;
  }
  net::HttpResult status = net::HttpGet(base + "/api/agent/status", {{"X-Tarv-Token", key}}, kTimeoutMs, pin);
  // The certificate is shown in the form the fingerprint was written in.
  if (!fingerprint.empty() && !status.thumbprint.empty()) result.detail = status.thumbprint;
  if (status.error == "thumbprintMismatch" && !fingerprint.empty()) {
    result.code = "try.thumbprint";
  } else if (status.status == 401 || status.status == 403) {
    result.code = "try.badKey";
  } else if (status.status == 200) {
    result.ok = true;
    result.code = "try.agentOk";
  } else {
    result.code = "try.status";
    result.detail = std::to_string(status.status);
  }
  return result;
}

}  // namespace tarv
