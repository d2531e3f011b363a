/*
 * Carries out one settings, setup or service command on another machine through its HTTP API.
 * RunRemoteMode checks the command line and copies it into RemoteOptions; RunRemoteCommand finds
 * the key and the certificate pin, greets the machine without the key, and builds the Session.
 * RunCommand then picks a single command and sends it through Session::Ask, printing either the
 * answer or the refusal. The greeting has to come first, because it settles the base address and
 * brings back the certificate thumbprint shown when none is known here.
 */
#include "cli/remote_mode.h"

#include <cstdio>
#include <string>

#include "agent/protocol.h"
#include "cli/arg_error.h"
#include "cli/settings_modes.h"
#include "config/key_store.h"
#include "config/keys.h"
#include "core/host_port.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "net/http_client.h"
#include "platform/console.h"

namespace tarv {
namespace {

// Fills in only for a host written without a scheme and without a port.
constexpr char kDefaultPort[] = "7788";
constexpr int32_t kHelloTimeoutMs = 8000;
constexpr int32_t kRequestTimeoutMs = 20000;

// `error` is set when no answer came or when it was not JSON. A refusal by the other machine
// leaves it empty and is told by `status` and the "error" member of `json`.
struct RemoteAnswer {
  int status = 0;
  JsonValue json;
  std::string error;
};

// The base address that answered; empty with `error` set when none did. A
// machine is never asked over plain HTTP unless the user wrote http://.
std::string RemoteHello(const std::string& host, const net::CertificatePin& pin, std::string& presented,
                        std::string& error) {
  const bool scheme = host.starts_with("http://") || host.starts_with("https://");
  std::string base = scheme ? host : "https://" + host;
  if (HostPort parts; !scheme && SplitHostPort(host, parts)) {
    base = "https://" + JoinHostPort(parts.host, parts.port.empty() ? kDefaultPort : parts.port);
  }
  while (base.ends_with("/")) base.pop_back();
  // The header list is empty: the key must not travel before the caller has looked at the
  // certificate.
  const net::HttpResult hello = net::SendHttpRequest("GET", base + "/api/hello", nullptr, "", {}, kHelloTimeoutMs, pin);
  // Any HTTP status counts as an answer, even an error one; only 0 means that none arrived.
  if (hello.status == 0) {
    error = hello.error.empty() ? "no answer" : NetWordSentence(hello.error);
    return "";
  }
  presented = hello.thumbprint;
  return base;
}

// The key and certificate thumbprint the key store holds for the machine.
void KeyForMachine(const std::string& host, std::string& key, std::string& thumbprint) {
  KeyStore store;
  // With no store to read, both outputs keep what the caller put in, and the missing key is
  // reported later.
  if (!LoadKeyStore(store)) return;
  for (const AgentKey& agent : store.agents) {
    const size_t colon = agent.address.find(':');
    // The first match wins, ignoring case. An agent stored as "web01:7788" is found by its full
    // address, by its machine name, or by "web01" alone.
    if (EqualsIgnoringAsciiCase(agent.address, host) || EqualsIgnoringAsciiCase(agent.machine, host) ||
        (colon != std::string::npos && EqualsIgnoringAsciiCase(agent.address.substr(0, colon), host))) {
      key = agent.key;
      thumbprint = agent.thumbprint;
      break;
    }
  }
  // The loaded store holds the keys of every agent, not just the one matched, so all of them are
  // wiped once the wanted key has been copied out.
  for (AgentKey& agent : store.agents) platform::WipeBytes(agent.key);
}

RemoteAnswer RemotePost(const std::string& base, const std::string& key, const net::CertificatePin& pin,
                        const char* verb, const std::string& path, const std::string& body) {
  // A GET is sent with no body at all, so the `body` a caller passes for it is ignored.
  const bool get = std::string_view(verb) == "GET";
  const net::HttpResult result = net::SendHttpRequest(verb, base + path, get ? nullptr : &body,
                                                      get ? "" : "application/json", {{"X-Tarv-Token", key}},
                                                      kRequestTimeoutMs, pin);
  RemoteAnswer answer;
  answer.status = result.status;
  // Without a response there is nothing to parse; going on would replace the network error with a
  // complaint about JSON.
  if (result.status == 0) {
    answer.error = base + ": no answer" + (result.error.empty() ? "" : ": " + NetWordSentence(result.error));
    return answer;
  }
  std::string parseError;
  // The body is parsed whatever the status, because a refusal carries its code in JSON as well. A
  // proxy's HTML error page therefore ends up as "not JSON".
  if (!ParseJson(result.body, answer.json, parseError, false)) answer.error = "that answer is not JSON: " + parseError;
  return answer;
}

const char* RefusalSentence(const std::string& code) {
  if (code == "remote.off") {
    return "that machine does not allow changes from elsewhere; set remote-config to on there (tarv --set "
           "remote-config on), or make the change on the machine itself";
  }
  if (code == "remote.needsTls") return "that machine allows changes from elsewhere only over TLS, and it runs with --no-tls";
  if (code == "badToken") return "that key is not the key of this machine";
  if (code == "noRights") return "that Tarv has no rights to write it; it needs to run as a service or elevated";
  // An unlisted code gets no explanation, and the caller then leaves out the colon too.
  return "";
}

int RemoteRefusalText(const RemoteAnswer& answer) {
  // A transport or parse error comes first, since `json` has nothing dependable to say then.
  if (!answer.error.empty()) {
    std::fprintf(stderr, "%s\n", answer.error.c_str());
    return 1;
  }
  const std::string code = JsonValue::StringOr(answer.json.Find("error"));
  const char* sentence = RefusalSentence(code);
  // Status 401 with badToken reads "401 badToken: that key is not the key of this machine"; an
  // answer without a code reads "401 refused".
  std::fprintf(stderr, "%d %s%s%s\n", answer.status, code.empty() ? "refused" : code.c_str(), *sentence ? ": " : "",
               sentence);
  return 1;
}

// Strict on purpose of the protocol's booleans: a missing member, the number 1 and the string
// "true" all count as false.
bool IsTrue(const JsonValue* value) { return value != nullptr && value->kind == JsonKind::Bool && value->boolean; }

const std::vector<JsonValue>& Items(const JsonValue& document, std::string_view name) {
  // Returning a reference needs an empty list that outlives the call. A missing or mistyped member
  // then simply gives loops nothing to do; a real list lives only as long as `document`.
  static const std::vector<JsonValue> none;
  const JsonValue* value = document.Find(name);
  return value != nullptr && value->kind == JsonKind::Array ? value->items : none;
}

// A text of the other machine's answer as this terminal shows it: control
// bytes as escapes, bar those named in kept.
std::string Text(const JsonValue& item, std::string_view name, std::string_view kept = {}) {
  // For display only. Names and codes that are compared are read raw with StringOr, since escaping
  // could change them.
  return VisibleText(JsonValue::StringOr(item.Find(name)), kept);
}

// A setting's value standing alone keeps the line breaks of a kind of lines.
std::string ValueAlone(const JsonValue& item) {
  const std::string kind = JsonValue::StringOr(item.Find("kind"));
  // Line breaks survive only for these two kinds; in the table they are escaped, so that each
  // setting stays on its own row.
  return Text(item, "value", kind == "paths" || kind == "agents" ? "\n" : "");
}

void PrintSettingsTable(const JsonValue& document) {
  std::string scope;
  bool first = true;
  for (const JsonValue& item : Items(document, "settings")) {
    const std::string itemScope = Text(item, "scope");
    // `first` is needed because a first item with an empty scope equals the initial `scope` and
    // would get no heading. Only neighbours are compared, so a scope that comes back after another
    // one is headed again.
    if (first || itemScope != scope) {
      std::printf("%s[%s]\n", first ? "" : "\n", itemScope.c_str());
      scope = itemScope;
      first = false;
    }
    const std::string value = Text(item, "value");
    // The widths pad but do not cut: a longer value pushes the last column to the right.
    std::printf("  %-18s %-24s %s\n", Text(item, "name").c_str(), value.empty() ? "-" : value.c_str(),
                IsTrue(item.Find("own")) ? "" : "(default)");
  }
  // A missing "writable" counts as false, so the hint is printed then too.
  if (!IsTrue(document.Find("writable"))) std::printf("\nrun this as root to change them\n");
}

std::string CompactObject(std::initializer_list<std::pair<std::string, std::string>> members) {
  JsonWriter writer{};
  writer.BeginObject(true);
  // Every value is written as a JSON string, also for settings that hold numbers or switches:
  // remote-config set to on gives {"remote-config":"on"}.
  for (const auto& [name, value] : members) writer.KeyString(name, value);
  writer.EndObject();
  return writer.TakeText();
}

struct Session {
  std::string base;
  std::string key;
  net::CertificatePin pin;

  // The answer when it is a 200 with JSON; else the refusal is printed.
  bool Ask(const char* verb, const std::string& path, const std::string& body, RemoteAnswer& answer) const {
    answer = RemotePost(base, key, pin, verb, path, body);
    // Nothing is printed here. On false the caller hands `answer` to RemoteRefusalText, which
    // prints it and supplies the exit code.
    return answer.status == 200 && answer.error.empty();
  }
};

int Services(const Session& session) {
  RemoteAnswer answer;
  if (!session.Ask("GET", "/api/services", "", answer)) return RemoteRefusalText(answer);
  std::printf("%-12s %-14s %-10s %s\n", "SERVICE", "STATE", "START", "ACCOUNT");
  for (const JsonValue& item : Items(answer.json, "services")) {
    const bool installed = IsTrue(item.Find("installed"));
    // The strings made by Text are temporaries that live until the printf call ends, so their
    // c_str() pointers hold for it; they must not be stored in variables first.
    std::printf("%-12s %-14s %-10s %s\n", Text(item, "name").c_str(),
                installed ? Text(item, "state").c_str() : "not installed",
                installed ? Text(item, "startType").c_str() : "-", installed ? Text(item, "account").c_str() : "-");
  }
  return 0;
}

int RunCommand(const RemoteOptions& options, const Session& session) {
  RemoteAnswer answer;
  // The branches are tried in a fixed order and the first that applies ends the command, so
  // --settings beats --get, and both beat --set. Exit codes: 0 for success, 1 for a refused
  // request or a failed try, 2 for an unknown name, a rejected change or nothing to do.
  if (options.settings || !options.getName.empty()) {
    if (!session.Ask("GET", "/api/settings/all", "", answer)) return RemoteRefusalText(answer);
    if (options.settings) {
      PrintSettingsTable(answer.json);
      return 0;
    }
    for (const JsonValue& item : Items(answer.json, "settings")) {
      // There is no request for one setting, so --get fetches the full list and searches it here,
      // ignoring case.
      if (EqualsIgnoringAsciiCase(JsonValue::StringOr(item.Find("name")), options.getName)) {
        std::printf("%s\n", ValueAlone(item).c_str());
        return 0;
      }
    }
    std::fprintf(stderr, "unknown setting: %s (use --settings for the list)\n", options.getName.c_str());
    return 2;
  }
  if (!options.setName.empty()) {
    // The setting's own name is the member name here, unlike the try request below, which sends
    // "name" and "value" as separate members.
    if (!session.Ask("PUT", "/api/settings/all", CompactObject({{options.setName, options.value}}), answer)) {
      return RemoteRefusalText(answer);
    }
    // A refusal reads, and ends, as the same --set on that machine would.
    bool failed = false;
    for (const JsonValue& item : Items(answer.json, "results")) {
      const bool ok = IsTrue(item.Find("ok"));
      // One failed result is enough for exit code 2, but the loop goes on so that each result is
      // printed.
      failed = failed || !ok;
      const std::string name = Text(item, "name");
      const std::string error = JsonValue::StringOr(item.Find("error"));
      if (ok) {
        std::printf("%s: %s\n", name.c_str(), ValueAlone(item).c_str());
      } else if (error == "unknownSetting") {
        std::fprintf(stderr, "unknown setting: %s (use --settings for the list)\n", name.c_str());
      } else {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), SettingErrorSentence(error));
      }
    }
    if (IsTrue(answer.json.Find("restartService"))) {
      std::printf("the service on that machine has to restart before this takes effect\n");
    }
    return failed ? 2 : 0;
  }
  if (!options.tryName.empty()) {
    if (!session.Ask("POST", "/api/settings/try", CompactObject({{"name", options.tryName}, {"value", options.value}}),
                     answer)) {
      return RemoteRefusalText(answer);
    }
    for (const JsonValue& item : Items(answer.json, "results")) {
      const std::string target = Text(item, "target");
      const std::string detail = Text(item, "detail");
      // A result without a target of its own is listed under the name being tried.
      std::printf("%-24s %-4s %s%s%s\n", (target.empty() ? options.tryName : target).c_str(),
                  IsTrue(item.Find("ok")) ? "ok" : "FAIL", Text(item, "code").c_str(), detail.empty() ? "" : " - ",
                  detail.c_str());
    }
    // The verdict is the answer's overall "ok", not a tally of the rows above.
    return IsTrue(answer.json.Find("ok")) ? 0 : 1;
  }
  if (options.setup) {
    // An empty role only reads the wizard's state with GET. "none" is a real choice and is posted
    // as an empty role, so the two must be told apart before the mapping.
    const bool apply = !options.setupRole.empty();
    const std::string role = options.setupRole == "none" ? "" : options.setupRole;
    if (!session.Ask(apply ? "POST" : "GET", "/api/setup", apply ? CompactObject({{"role", role}}) : "", answer)) {
      return RemoteRefusalText(answer);
    }
    PrintSetupWizard(answer.json);
    return 0;
  }
  if (options.services) return Services(session);
  if (options.serviceAction.empty()) {
    std::fputs("--remote needs something to do: --settings, --get, --set, --try, --setup or --services\n", stderr);
    return 2;
  }
  // Anything but "agent" means the server here, which relies on RunRemoteMode having refused other
  // names and lowered the case.
  const std::string service = options.serviceName == "agent" ? "TarvAgent" : "TarvServer";
  if (!session.Ask("POST", "/api/services", CompactObject({{"service", service}, {"action", options.serviceAction}}),
                   answer)) {
    return RemoteRefusalText(answer);
  }
  // The request can succeed with status 200 while the action itself failed, so "ok" is checked
  // separately.
  if (!IsTrue(answer.json.Find("ok"))) {
    std::fprintf(stderr, "%s: %s\n", service.c_str(), Text(answer.json, "error").c_str());
    return 2;
  }
  // The list is fetched again, so the user sees the states after the action.
  return Services(session);
}

}  // namespace

int RunRemoteCommand(const RemoteOptions& options) {
  const size_t hash = options.host.find('#');
  // Without a "#", `hash` is npos and substr returns the whole text. "web01#<fingerprint>" is
  // split, so that only "web01" is looked up and contacted.
  const std::string host = options.host.substr(0, hash);
  const std::string given = hash == std::string::npos ? "" : NormalizeFingerprint(options.host.substr(hash + 1));
  Session session;
  std::string storedKey;
  std::string stored;
  KeyForMachine(host, storedKey, stored);
  // A key given on the command line wins over the stored one, and so does a given fingerprint
  // below; each is chosen on its own, so a given key can go with a stored pin.
  session.key = !options.key.empty() ? options.key : storedKey;
  platform::WipeBytes(storedKey);
  session.pin.thumbprint = !given.empty() ? given : stored;
  std::string error;
  std::string presented;
  session.base = RemoteHello(host, session.pin, presented, error);
  if (session.base.empty()) {
    std::fprintf(stderr, "%s: %s\n", host.c_str(), error.c_str());
    return 1;
  }
  if (session.key.empty()) {
    std::fprintf(stderr, "%s: no key for that machine; give --remote-key, or run this on a server that knows it\n",
                 host.c_str());
    return 2;
  }
  // The key goes only to the certificate that was named or stored.
  if (session.base.starts_with("https://") && session.pin.thumbprint.empty()) {
    // Plain HTTP has no certificate to compare and does not come here. The thumbprint presented is
    // shown for the user to verify and is not adopted.
    std::fprintf(stderr,
                 "%s: the certificate of that machine is not known here, so its key is not sent; it presents %s. "
                 "When that is the one of the machine, give it: --remote %s#%s\n",
                 host.c_str(), presented.empty() ? "none" : presented.c_str(), host.c_str(),
                 presented.empty() ? "<fingerprint>" : presented.c_str());
    return 2;
  }
  const int code = RunCommand(options, session);
  // Must stay behind RunCommand, which sends the key with each of its requests.
  platform::WipeBytes(session.key);
  return code;
}

int RunRemoteMode(CommandLine& line) {
  if (line.server || line.service || line.agent || line.mcp || line.showKey || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("--remote stands on its own", "--remote");
  }
  // The service name matters only together with an action, so it is not checked otherwise.
  if (!line.serviceCommand.empty() && !EqualsIgnoringAsciiCase(line.serviceName, "agent") &&
      !EqualsIgnoringAsciiCase(line.serviceName, "server")) {
    return ArgError("a service is agent or server", line.serviceName);
  }
  RemoteOptions options;
  options.host = line.remote;
  options.key = line.remoteKey;
  options.settings = line.settings;
  options.getName = line.getName;
  options.setName = line.setName;
  // Set and try share this one field. The set value wins when both are given, in step with
  // RunCommand, which looks at --set first; a set without a value sends an empty one.
  options.value = !line.setName.empty() ? line.setValue.value_or("") : line.tryValue;
  options.tryName = line.tryName;
  options.setup = line.setup;
  options.setupRole = line.setupRole;
  options.services = line.services;
  options.serviceAction = line.serviceCommand;
  // The check above lets "Agent" through, but RunCommand compares with "agent" exactly.
  options.serviceName = ToLowerAscii(line.serviceName);
  const int code = RunRemoteCommand(options);
  platform::WipeBytes(options.key);
  return code;
}

}  // namespace tarv
