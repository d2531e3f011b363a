/*
 * Lists the stored SSH targets, saves or forgets the password of one, and tries a connection by
 * listing a remote folder. The list says only whether a password is set, and saving or forgetting
 * answers with the fresh list. The check uses only the password in its request. It compares the
 * known host keys from before and after the run, so the reply can show a key that ssh accepted on
 * the way.
 */
#include "api/ssh_routes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "api/api_handler.h"
#include "api/config_allowed.h"
#include "config/registry.h"
#include "config/key_store.h"
#include "config/ssh_passwords.h"
#include "config/ssh_target.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "platform/console.h"
#include "ssh/host_keys.h"
#include "ssh/ssh_logs.h"

namespace tarv::net {
namespace {

constexpr char kTargetShape[] = "a target looks like user@host or user@host:port";
constexpr char kTargetNeeded[] = "target says which machine to try";
constexpr size_t kCheckNames = 10;
constexpr int32_t kCheckSeconds = 60;

// The folder a check lists: the path given, made absolute, else /var/log.
std::string CheckFolder(const std::string& path) {
  if (path.empty()) return "/var/log";
  return path.front() == '/' ? path : "/" + path;
}

// The key and known-hosts files of the running agent, else of the settings;
// the account's own known-hosts file is named so that a key ssh adds to it
// can be found.
void UseConfiguredFiles(SshOptions& options) {
  const AgentOptions agent = AgentStateCopy().options;
  // Each file falls back by itself, so an agent given only a key file still takes the known hosts
  // from the settings.
  options.keyFile = !agent.sshKeyFile.empty() ? agent.sshKeyFile : ReadRegString("SshKeyFile");
  options.knownHostsFile = !agent.sshKnownHosts.empty() ? agent.sshKnownHosts : ReadRegString("SshKnownHosts");
  if (options.knownHostsFile.empty()) options.knownHostsFile = DefaultKnownHostsFile();
}

// The fingerprint of the first key the run added to the known hosts.
std::string NewHostKey(const std::vector<std::string>& before, const std::string& knownHostsFile) {
  for (const std::string& key : KnownHostKeys(knownHostsFile)) {
    if (std::find(before.begin(), before.end(), key) == before.end()) return HostKeyFingerprint(key);
  }
  // No key was added, as when the host was already known.
  return {};
}

}  // namespace

std::string SshTargetsRoute() {
  KeyStore store;
  LoadKeyStore(store);
  JsonWriter writer{};
  writer.BeginObject(false).KeyBool("writable", CanWriteKeyStore() && ConfigAllowed());
  writer.Key("targets").BeginArray(false);
  for (const SshPassword& entry : store.ssh) {
    writer.BeginObject(true)
        .KeyString("target", entry.target)
        .KeyCString("password", entry.password.empty() ? "" : "set")
        .EndObject();
  }
  writer.EndArray().EndObject();
  // The loop takes references, so it wipes the store's own strings and not copies, before the
  // store is freed.
  for (SshPassword& entry : store.ssh) platform::WipeBytes(entry.password);
  return writer.TakeText();
}

HttpResponse SshPasswordRoute(const HttpRequest& request) {
  JsonValue body;
  std::string parseError;
  if (request.body.empty() || !ParseJson(request.body, body, parseError, false) || !body.IsObject()) {
    return JsonErrorResponse(400, "badBody", R"(send {"target": "user@host", "password": "..."})");
  }
  const std::string target = JsonValue::StringOr(body.Find("target"));
  std::string password = JsonValue::StringOr(body.Find("password"));
  const JsonValue* remove = body.Find("remove");
  if (target.empty() || target.find('@') == std::string::npos) {
    platform::WipeBytes(password);
    return JsonErrorResponse(400, "bad.sshTarget", kTargetShape);
  }
  std::string error;
  // Only a JSON true removes; "true" or 1 is taken as a request to save.
  if (remove != nullptr && remove->kind == JsonKind::Bool && remove->boolean) {
    platform::WipeBytes(password);
    bool found = false;
    if (!ForgetSshPassword(target, found, error)) return JsonErrorResponse(500, "noRights", error);
    if (!found) return JsonErrorResponse(404, "notFound", target);
    return JsonResponse(SshTargetsRoute());
  }
  if (password.empty()) return JsonErrorResponse(400, "bad.empty", "a password is needed to remember one");
  const std::string stored = NormalizeSshTarget(target);
  if (stored.empty()) {
    platform::WipeBytes(password);
    return JsonErrorResponse(400, "bad.sshTarget", kTargetShape);
  }
  // The password is saved under the normalized target, not the text sent, and wiped before the
  // result is looked at, so that success and failure both pass the wipe.
  bool saved = SaveSshPassword(stored, password, error);
  platform::WipeBytes(password);
  if (!saved) return JsonErrorResponse(500, "noRights", error);
  return JsonResponse(SshTargetsRoute());
}

HttpResponse SshCheckRoute(const HttpRequest& request) {
  if (request.body.empty()) return JsonErrorResponse(400, "bad.sshTarget", kTargetNeeded);
  JsonValue body;
  std::string parseError;
  std::string target, path;
  SshOptions options;
  // A body that does not parse leaves target empty and so gets the same answer as one without a
  // target.
  if (ParseJson(request.body, body, parseError, false) && body.IsObject()) {
    target = JsonValue::StringOr(body.Find("target"));
    path = JsonValue::StringOr(body.Find("path"));
    options.password = JsonValue::StringOr(body.Find("password"));
  }
  if (target.empty()) return JsonErrorResponse(400, "bad.sshTarget", kTargetNeeded);
  if (HasControlCharacter(target) || HasControlCharacter(path)) {
    platform::WipeBytes(options.password);
    return ControlInPathResponse();
  }
  SshTarget parsed;
  if (!ParseSshUrl("ssh://" + target + CheckFolder(path), parsed)) {
    platform::WipeBytes(options.password);
    return JsonErrorResponse(400, "bad.sshTarget", kTargetShape);
  }
  // Exactly what the request carries: no stored password, no prompt.
  options.batch = options.password.empty();
  options.timeoutSeconds = kCheckSeconds;
  UseConfiguredFiles(options);
  // Taken before the connection, which may add a key to this very file; taken later, a new key
  // would look known.
  const std::vector<std::string> knownBefore = KnownHostKeys(options.knownHostsFile);
  std::vector<RemoteFile> files;
  std::string error;
  bool listed = ListRemoteFiles(parsed, options, files, error);
  platform::WipeBytes(options.password);
  // ssh trusts a host it has never seen; the answer shows what it trusted.
  const std::string newHostKey = NewHostKey(knownBefore, options.knownHostsFile);
  JsonWriter writer{};
  writer.BeginObject(false).KeyString("target", target);
  if (!newHostKey.empty()) writer.KeyString("newHostKey", newHostKey);
  // A failed connection is a result, not a bad request: the normal reply carries ok false and the
  // detail.
  if (listed) {
    writer.KeyBool("ok", true).Key("files").UInt64(files.size());
    writer.Key("names").BeginArray(true);
    // The count above covers every file while the names stop at ten: 25 files give a count of 25
    // and 10 names.
    for (size_t i = 0; i < files.size() && i < kCheckNames; ++i) writer.String(files[i].path);
    writer.EndArray();
  } else {
    writer.KeyBool("ok", false).KeyCString("code", "ssh.failed").KeyString("detail", error);
  }
  writer.EndObject();
  return JsonResponse(writer.TakeText());
}

}  // namespace tarv::net
