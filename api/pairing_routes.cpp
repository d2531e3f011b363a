#include "api/pairing_routes.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/config_allowed.h"
#include "api/start_server.h"
#include "cluster/cluster.h"
#include "config/agent_address.h"
#include "config/key_store.h"
#include "config/keys.h"
#include "config/pairing_codes.h"
#include "config/registry.h"
#include "config/server_url.h"
#include "core/files.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/names.h"
#include "core/text.h"
#include "net/http_server.h"
#include "net/tls_state.h"
#include "platform/machine_name.h"

namespace tarv::net {
namespace {

constexpr int kDefaultMinutes = 60;
constexpr int kMostMinutes = 1440;

// Minutes from the maker's body: a number truncated, any other kind 0 (so the
// range check refuses it), absent the default.
int RequestedMinutes(const JsonValue& body) {
  const JsonValue* value = body.Find("minutes");
  if (value == nullptr) return kDefaultMinutes;
  if (value->kind != JsonKind::Number) return 0;
  double minutes = std::trunc(JsonNumberValue(*value, 0));
  if (!(minutes >= -2147483648.0 && minutes <= 2147483647.0)) return 0;
  return static_cast<int>(minutes);
}

// Whether a machine goes by `name` already, compared as the folder its data
// would go to: an agent of the key store or of the cluster, or a machine
// folder of the store, however its summaries arrived.
bool NameTaken(const std::string& name) { return ClusterKnowsMachine(name) || StoreHoldsMachine(name); }

// The name of this server or of an agent's entry for its server: no agent
// may deliver under it.
bool ServersName(const std::string& name) {
  return SameFolderName(name, kServerEntry) || SameFolderName(name, platform::MachineName());
}

// The entry a trade makes. The code's note names the agent and is its
// machine, which the agent takes over, so that a code made for one agent can
// neither take over another's entry nor deliver under another's name; an
// agent known by another name is refused. Without a note the body names it,
// but only with names no machine goes by yet.
bool PairedAgent(const std::string& note, const std::string& address, const std::string& machine,
                 AgentKey& agent) {
  if (!note.empty()) {
    for (const std::string& named : {address, machine}) {
      if (!named.empty() && !SameFolderName(named, note) && NameTaken(named)) return false;
    }
    agent.address = note;
    // The agent's own spelling of the note, as its summaries carry it.
    agent.machine = EqualsIgnoringAsciiCase(machine, note) ? machine : note;
    return !ServersName(note);
  }
  agent.address = !address.empty() ? address : machine;
  agent.machine = !machine.empty() ? machine : agent.address;
  return !agent.address.empty() && !ServersName(agent.machine) && !NameTaken(agent.address) &&
         !NameTaken(agent.machine);
}

// A name the agent would deliver under that the name rule refuses, or whose
// folder would meet a file of the server; empty when it may be taken.
std::string RefusedName(const std::string& name) {
  if (ReservedStoreName(name)) return "the server keeps its own files under the name " + VisibleText(name);
  const std::string fault = NameFault(name);
  return fault.empty() ? fault : fault + ": " + VisibleText(name);
}

HttpResponse UnknownCode(const std::string& machine) {
  std::fprintf(stderr, "Tarv: a pairing key that is unknown or expired was offered%s\n",
               machine.empty() ? "" : (" by " + machine).c_str());
  return JsonErrorResponse(401, "badPairingKey", "ask the server for a new one: tarv --pair-key");
}

}  // namespace

std::string PairKeysRoute() {
  JsonWriter writer{};
  writer.BeginObject(false).KeyBool("writable", CanWriteKeyStore() && ConfigAllowed());
  writer.Key("open").BeginArray(false);
  for (const PairingCode& entry : ListPairingCodes()) {
    writer.BeginObject(true).KeyString("note", entry.note).KeyString("expires", FormatUtcIso(entry.expires)).EndObject();
  }
  writer.EndArray().EndObject();
  return writer.TakeText();
}

HttpResponse PairKeyMakeRoute(const HttpRequest& request) {
  int minutes = kDefaultMinutes;
  std::string note;
  JsonValue body;
  std::string parseError;
  if (!request.body.empty() && ParseJson(request.body, body, parseError, false) && body.IsObject()) {
    minutes = RequestedMinutes(body);
    note = JsonValue::StringOr(body.Find("note"));
  }
  if (minutes < 1 || minutes > kMostMinutes) {
    return JsonErrorResponse(400, "bad.range", "a pairing key lives 1 to 1440 minutes");
  }
  if (!note.empty() && !IsAgentAddress(note)) {
    return JsonErrorResponse(400, "bad.agentAddress",
                             "the note names the agent: host[:port] or https://host[:port]");
  }
  if (const std::string refused = note.empty() ? "" : RefusedName(note); !refused.empty()) {
    return JsonErrorResponse(400, "pairing.badName", refused);
  }
  std::string error;
  std::string code = CreatePairingCode(minutes, note, error);
  if (code.empty()) return JsonErrorResponse(500, "noRights", error);
  // The settings screen listens on a port of its own: the server is the one
  // that runs on this machine, else where the settings start it.
  const ServerAddress server =
      ServingRole() ? ServerAddress{ServerUrlOf(TlsActive(), ListeningPort()), true} : ServerAddressForAgents();
  const bool fromSettings = !server.running;
  std::string command = "tarv --agent --pair " + code + " --push " + server.url;
  JsonWriter writer{};
  writer.BeginObject(false)
      .KeyString("key", code)
      .Key("minutes")
      .Int64(minutes)
      .KeyString("note", note)
      .KeyString("command", command)
      .KeyBool("fromSettings", fromSettings)
      .EndObject();
  return JsonResponse(writer.TakeText());
}

HttpResponse PairRoute(const HttpRequest& request) {
  if (request.method != "POST") {
    return JsonErrorResponse(405, "methodNotAllowed", "POST the pairing key to /api/pair");
  }
  std::string code = request.Header("x-tarv-pair");
  if (code.empty()) code = request.Query("code");
  std::string machine;
  std::string thumbprint;
  std::string address;
  JsonValue body;
  std::string parseError;
  if (!request.body.empty() && ParseJson(request.body, body, parseError, false) && body.IsObject()) {
    machine = JsonValue::StringOr(body.Find("machine"));
    thumbprint = JsonValue::StringOr(body.Find("thumbprint"));
    address = JsonValue::StringOr(body.Find("address"));
  }
  // Checked before the code is used up: a refused trade leaves it open.
  std::string note;
  if (!FindPairingCode(code, note)) return UnknownCode(VisibleText(machine));
  for (const std::string* name : {&note, &machine, &address}) {
    if (const std::string refused = name->empty() ? "" : RefusedName(*name); !refused.empty()) {
      return JsonErrorResponse(400, "pairing.badName", refused);
    }
  }
  AgentKey agent;
  if (!PairedAgent(note, address, machine, agent)) {
    std::fprintf(stderr, "Tarv: a pairing key made for %s was offered for %s\n",
                 note.empty() ? "a new agent" : note.c_str(), VisibleText(!address.empty() ? address : machine).c_str());
    return JsonErrorResponse(403, "pairing.otherAgent", "this pairing key was made for another agent");
  }
  // The entry's address is where requests with its key may go.
  if (!IsAgentAddress(agent.address)) {
    return JsonErrorResponse(400, "bad.agentAddress",
                             "the agent's address is host[:port] or https://host[:port]");
  }
  if (!RedeemPairingCode(code, note)) return UnknownCode(VisibleText(machine));
  agent.key = GenerateKey();
  if (agent.key.empty()) return JsonErrorResponse(500, "internalError", "no key could be made");
  agent.thumbprint = thumbprint;
  std::string error;
  if (!UpsertAgentKey(agent, error)) return JsonErrorResponse(500, "cannotWrite", error);
  std::fprintf(stderr, "Tarv: paired with %s%s\n", agent.address.c_str(),
               thumbprint.empty() ? "" : (" (" + thumbprint + ")").c_str());
  JsonWriter writer{};
  // The name the key delivers under, which the agent takes as its own.
  writer.BeginObject(false).KeyString("key", agent.key).KeyString("machine", agent.machine);
  std::string own = ServerThumbprint();
  if (!own.empty()) writer.KeyString("thumbprint", own);
  writer.EndObject();
  return JsonResponse(writer.TakeText());
}

}  // namespace tarv::net
