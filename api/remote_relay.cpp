/*
 * Forwards one settings request to an agent and hands the answer back. RemoteRoute checks the path
 * against a fixed list, finds the agent by address or machine name, takes a place at the relay
 * gate, and sends the request with the agent's key and pinned thumbprint. A read that names no
 * agent gets the list of known agents instead. The gate is one object shared by all requests, so
 * its limits hold across handler threads.
 */
#include "api/remote_relay.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "api/relay_gate.h"
#include "cluster/cluster.h"
#include "cluster/pull_agent.h"
#include "config/key_store.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace tarv::net {
namespace {

constexpr std::array<std::string_view, 11> kRemotePaths = {
    "/api/hello", "/api/settings", "/api/settings/all", "/api/settings/try", "/api/setup",     "/api/services",
    "/api/reports", "/api/certificate", "/api/ssh",     "/api/ninja",        "/api/pair/keys",
};
constexpr int32_t kRelayTimeoutMs = 20000;

// Below the 32 handler threads, so that relays to hung agents leave the
// other routes theirs; one agent takes at most what its settings screen
// sends at once.
RelayGate& Relays() {
  // One agent at its 10 places still leaves 6 of the 16 for others; after a timeout the agent is
  // quiet for 30 seconds.
  static RelayGate gate(10, 16, 30.0);
  return gate;
}

struct KnownAgent {
  AgentSpec spec;
  std::string machine;
  bool pulled = false;  // one this server pulls now, not only a stored key
};

// Pulled agents first, then the key store's, in their order.
std::vector<KnownAgent> KnownAgents() {
  // An agent both pulled and stored appears twice here. FindRemoteAgent takes the first match, so
  // the pulled entry wins, and RemoteAgentsJson skips the repeat. When the key store cannot be
  // loaded, the pulled agents alone remain.
  std::vector<KnownAgent> known;
  for (const AgentWithKey& agent : AgentsWithKeys()) {
    known.push_back({{agent.address, agent.key, agent.fingerprint}, agent.machine, true});
  }
  KeyStore store;
  if (LoadKeyStore(store)) {
    for (const AgentKey& agent : store.agents) known.push_back({{agent.address, agent.key, agent.thumbprint}, agent.machine});
    for (AgentKey& agent : store.agents) platform::WipeBytes(agent.key);
  }
  return known;
}

// The whole path must match, so an added query or trailing slash is refused.
bool IsRemotePath(const std::string& path) {
  for (std::string_view allowed : kRemotePaths) {
    if (path == allowed) return true;
  }
  return false;
}

}  // namespace

bool FindRemoteAgent(const std::string& name, AgentSpec& spec, std::string& machine) {
  if (name.empty()) return false;
  for (const KnownAgent& agent : KnownAgents()) {
    if (EqualsIgnoringAsciiCase(agent.spec.address, name) || EqualsIgnoringAsciiCase(agent.machine, name)) {
      spec = agent.spec;
      machine = agent.machine;
      return true;
    }
  }
  return false;
}

std::string RemoteAgentsJson() {
  JsonWriter writer{};
  writer.BeginObject(false).Key("agents").BeginArray(false);
  std::vector<std::string> listed;
  for (const KnownAgent& agent : KnownAgents()) {
    bool seen = false;
    for (const std::string& address : listed) seen = seen || EqualsIgnoringAsciiCase(address, agent.spec.address);
    if (seen) continue;
    listed.push_back(agent.spec.address);
    writer.BeginObject(true).KeyString("address", agent.spec.address).KeyString("machine", agent.machine);
    if (agent.pulled) writer.KeyBool("pulled", true);
    writer.EndObject();
  }
  writer.EndArray().EndObject();
  return writer.TakeText();
}

HttpResponse RemoteRoute(const HttpRequest& request) {
  const bool read = request.method == "GET" || request.method == "HEAD";
  const std::string name = request.Query("agent");
  if (name.empty()) {
    return read ? JsonResponse(RemoteAgentsJson()) : JsonErrorResponse(400, "badBody", "name the machine with ?agent=");
  }
  const std::string path = request.Query("path");
  if (!IsRemotePath(path)) return JsonErrorResponse(400, "remote.badPath", path);
  AgentSpec spec;
  std::string machine;
  if (!FindRemoteAgent(name, spec, machine)) {
    // A configured agent is known by its machine name once it has answered.
    if (IsConfiguredPull(name)) return JsonErrorResponse(404, "remote.notAnswered", name);
    return JsonErrorResponse(404, "remote.noAgent", name);
  }
  const std::string base = AgentBaseUrl(spec.address);
  if (base.empty()) {
    platform::WipeBytes(spec.key);
    return JsonErrorResponse(400, "bad.agentAddress", spec.address);
  }
  const std::string url = base + path;
  const HeaderList headers{{"X-Tarv-Token", spec.key}};
  CertificatePin pin;
  pin.thumbprint = spec.fingerprint;
  // HEAD goes out as GET, and a method that is neither a read nor PUT goes out as POST.
  const char* verb = read ? "GET" : request.method == "PUT" ? "PUT" : "POST";
  double quietFor = 0;
  // Enter comes after the checks above, so a request they refuse takes no place. Busy and Quiet
  // took none either, which is why they return before Place exists.
  const RelayGate::Entry entry = Relays().Enter(spec.address, platform::MonotonicSeconds(), quietFor);
  if (entry != RelayGate::Entry::Go) {
    platform::WipeBytes(spec.key);
    HttpResponse refused =
        entry == RelayGate::Entry::Busy
            ? JsonErrorResponse(503, "remote.busy", "too many requests wait for agents now")
            : JsonErrorResponse(502, "remote.noAnswer", spec.address + " timeout");
    // The quiet time is cut to whole seconds and one is added, so that a retry does not come too
    // early: 12.4 seconds left gives 13.
    refused.AddHeader("Retry-After", std::to_string(entry == RelayGate::Entry::Busy ? 2 : 1 + static_cast<int>(quietFor)));
    return refused;
  }
  // The place is given back however the relay ends, a failed allocation too.
  struct Place {
    // A reference to spec.address, which outlives `place` because spec is declared before it.
    const std::string& agent;
    bool timedOut = false;
    ~Place() { Relays().Leave(agent, timedOut, platform::MonotonicSeconds()); }
  } place{spec.address};
  const HttpResult result = SendHttpRequest(verb, url, read ? nullptr : &request.body, read ? "" : "application/json",
                                            headers, kRelayTimeoutMs, pin);
  // Only a timeout starts the quiet time; another failure, such as a thumbprint mismatch, comes
  // back without holding up the next relay.
  place.timedOut = result.status == 0 && result.error == "timeout";
  platform::WipeBytes(spec.key);
  // Status 0 means no HTTP answer to pass on; an error status the agent itself sent goes through
  // below unchanged.
  if (result.status == 0) {
    const std::string detail = spec.address + " " + result.error;
    if (result.error == "thumbprintMismatch") return JsonErrorResponse(409, "remote.thumbprint", detail);
    return JsonErrorResponse(502, "remote.noAnswer", detail);
  }
  // The first certificate an agent shows with an answer that took its key
  // pins every later relay to it.
  if (spec.fingerprint.empty() && !result.thumbprint.empty() && result.status != 401) {
    // The agent is looked up again because spec.key is wiped by now and the entry may have changed
    // while the relay waited. If it is gone, nothing is remembered.
    AgentSpec known;
    std::string knownMachine;
    if (FindRemoteAgent(name, known, knownMachine)) RememberAgentCertificate(known, knownMachine, result.thumbprint);
    platform::WipeBytes(known.key);
  }
  HttpResponse response;
  // Status and body are the agent's; the content type is set here, and its other headers are not
  // passed on.
  response.status = result.status;
  response.contentType = "application/json; charset=utf-8";
  response.body = result.body;
  return response;
}

}  // namespace tarv::net
