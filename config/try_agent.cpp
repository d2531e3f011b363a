#include <string>

#include "config/key_store.h"
#include "config/keys.h"
#include "config/live_tests.h"
#include "net/http_client.h"

namespace tarv {
namespace {

constexpr int32_t kTimeoutMs = 8000;

// The thumbprint kept in the key store for an agent's address; "" when none.
std::string KeptThumbprint(const std::string& address) {
  KeyStore store;
  LoadKeyStore(store);
  for (const AgentKey& agent : store.agents) {
    if (agent.address == address && address != kServerEntry) return agent.thumbprint;
  }
  return {};
}

}  // namespace

TryResult TryAgent(const std::string& address, const std::string& key) {
  TryResult result{address, false, "", ""};
  bool explicitScheme = address.starts_with("http://") || address.starts_with("https://");
  std::string base = explicitScheme ? address : "https://" + address;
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
  result.detail = fellBack ? "http" : hello.thumbprint;
  if (key.empty()) {
    result.ok = true;
    result.code = "try.reached";
    return result;
  }
  // The key goes only where the user wrote http://, or over TLS to the very
  // certificate this machine keeps for the agent or has just met.
  if (fellBack) {
    result.ok = true;
    result.code = "try.reached";
    result.detail = "reached over http";
    return result;
  }
  net::CertificatePin pin;
  if (base.starts_with("https://")) {
    std::string kept = KeptThumbprint(address);
    pin.thumbprint = kept.empty() ? hello.thumbprint : kept;
  }
  net::HttpResult status = net::HttpGet(base + "/api/agent/status", {{"X-Tarv-Token", key}}, kTimeoutMs, pin);
  if (status.status == 401 || status.status == 403) {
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
