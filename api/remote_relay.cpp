#include "api/remote_relay.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cluster/cluster.h"
#include "cluster/pull_agent.h"
#include "config/key_store.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "net/http_client.h"
#include "platform/console.h"

namespace tarv::net {
namespace {

constexpr std::array<std::string_view, 11> kRemotePaths = {
    "/api/hello", "/api/settings", "/api/settings/all", "/api/settings/try", "/api/setup",     "/api/services",
    "/api/reports", "/api/certificate", "/api/ssh",     "/api/ninja",        "/api/pair/keys",
};
constexpr int32_t kRelayTimeoutMs = 20000;

struct KnownAgent {
  AgentSpec spec;
  std::string machine;
  bool pulled = false;  // one this server pulls now, not only a stored key
};

// Pulled agents first, then the key store's, in their order.
std::vector<KnownAgent> KnownAgents() {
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
  if (!FindRemoteAgent(name, spec, machine)) return JsonErrorResponse(404, "remote.noAgent", name);
  const std::string base = AgentBaseUrl(spec.address);
  if (base.empty()) {
    platform::WipeBytes(spec.key);
    return JsonErrorResponse(400, "bad.agentAddress", spec.address);
  }
  const std::string url = base + path;
  const HeaderList headers{{"X-Tarv-Token", spec.key}};
  CertificatePin pin;
  pin.thumbprint = spec.fingerprint;
  const char* verb = read ? "GET" : request.method == "PUT" ? "PUT" : "POST";
  const HttpResult result = SendHttpRequest(verb, url, read ? nullptr : &request.body, read ? "" : "application/json",
                                            headers, kRelayTimeoutMs, pin);
  platform::WipeBytes(spec.key);
  if (result.status == 0) {
    const std::string detail = spec.address + " " + result.error;
    if (result.error == "thumbprintMismatch") return JsonErrorResponse(409, "remote.thumbprint", detail);
    return JsonErrorResponse(502, "remote.noAnswer", detail);
  }
  // The first certificate an agent shows with an answer that took its key
  // pins every later relay to it.
  if (spec.fingerprint.empty() && !result.thumbprint.empty() && result.status != 401) {
    AgentSpec known;
    std::string knownMachine;
    if (FindRemoteAgent(name, known, knownMachine)) RememberAgentCertificate(known, knownMachine, result.thumbprint);
    platform::WipeBytes(known.key);
  }
  HttpResponse response;
  response.status = result.status;
  response.contentType = "application/json; charset=utf-8";
  response.body = result.body;
  return response;
}

}  // namespace tarv::net
