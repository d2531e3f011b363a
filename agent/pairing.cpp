/*
 * Splits the push address into base and fingerprint, and trades a one-time pairing code for a key
 * of the agent's own. The exchange is one request: the agent sends its name and certificate
 * thumbprint, and the answer brings the key, the server's certificate and perhaps another name for
 * the agent. The key is returned only after RememberServer has stored it with the certificate and
 * the name.
 */
#include <cstdio>
#include <string>

#include "agent/agent.h"
#include "agent/protocol.h"
#include "agent/push.h"
#include "config/keys.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "net/server_certificate.h"

namespace tarv::net {

// Without a '#' the whole text is the base. Trailing slashes go because message paths begin with
// one: "host/#ab" gives the base "host" and the normalized form of "ab".
PushTarget ParsePushTarget(const std::string& pushUrl) {
  const size_t hash = pushUrl.find('#');
  PushTarget target{pushUrl.substr(0, hash), ""};
  if (hash != std::string::npos) target.fingerprint = NormalizeFingerprint(pushUrl.substr(hash + 1));
  while (!target.base.empty() && target.base.back() == '/') target.base.pop_back();
  return target;
}

std::string PairWithServer(const AgentOptions& options, std::string& error, std::string& machine) {
  const std::string ownName = options.machine.empty() ? MachineName() : options.machine;
  std::string ownThumbprint;
  std::string certificateError;
  // Having no certificate of its own does not stop the pairing: the agent then sends an empty
  // thumbprint.
  if (!InitServerCertificate(ownThumbprint, certificateError)) ownThumbprint.clear();
  JsonWriter writer{};
  writer.BeginObject(true)
      .KeyString("machine", ownName)
      .KeyString("thumbprint", ownThumbprint)
      .EndObject();
  const PushTarget target = ParsePushTarget(options.pushUrl);
  // Pinned like every other message: to the fingerprint given or stored.
  CertificatePin pin;
  pin.thumbprint = !target.fingerprint.empty() ? target.fingerprint : GetServerThumbprint();
  const HttpResult result = SendWireMessage(kPairing, target.base, "", options.pairCode, writer.TakeText(), pin);
  if (result.status == 401 || result.status == 403) {
    error = std::string("the server refused the pairing code: ") +
            (result.status == 403 ? "it was made for another agent"
                                  : "it was used already, has run out or was never made there") +
            "; make a new one on the server with tarv --pair-key and start this agent with --pair and that code";
    return "";
  }
  if (result.status != kPairing.wantedStatus) {
    // Status 0 means that no answer came, so the client's own error word is passed on.
    error = result.status != 0 ? "the server refused the pairing key (http" + std::to_string(result.status) + ")"
                               : result.error;
    return "";
  }
  JsonValue body;
  std::string parseError;
  if (!ParseJson(result.body, body, parseError, false) || !body.IsObject() || body.Find("key") == nullptr) {
    error = "the server answered something else than a key";
    return "";
  }
  const std::string key = JsonValue::StringOr(body.Find("key"));
  std::string thumbprint = JsonValue::StringOr(body.Find("thumbprint"));
  // The server names its certificate; only the one this very connection
  // presented may be kept.
  if (!result.thumbprint.empty()) {
    // Checked before anything is stored, so a mismatch leaves no key behind. A server that names
    // no certificate passes, and the presented one is kept.
    if (!thumbprint.empty() && NormalizeFingerprint(thumbprint) != result.thumbprint) {
      error = "the server named another certificate than the one it presented";
      return "";
    }
    thumbprint = result.thumbprint;
  } else {
    // With no certificate presented, a thumbprint named in the body has nothing to be checked
    // against and is dropped.
    thumbprint.clear();
  }
  if (key.empty()) {
    error = "the server answered something else than a key";
    return "";
  }
  // The server names the machine its key delivers for (a code's note): the
  // agent goes by that name from now on, or every delivery is refused.
  const std::string given = JsonValue::StringOr(body.Find("machine"));
  machine = given.empty() ? ownName : given;
  // When storing fails the pairing counts as failed, with RememberServer's reason in `error`.
  if (!RememberServer(key, thumbprint, error, machine)) return "";
  std::fprintf(stderr, "Tarv: paired with %s; this agent now has its own key%s\n", target.base.c_str(),
               thumbprint.empty() ? "" : (", and knows its certificate (" + thumbprint + ")").c_str());
  if (machine != ownName) {
    std::fprintf(stderr, "Tarv: the server knows this agent as %s, not %s: it goes by that name from now on\n",
                 VisibleText(machine).c_str(), VisibleText(ownName).c_str());
  }
  return key;
}

}  // namespace tarv::net
