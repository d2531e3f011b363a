/*
 * Shows the running role's summary and the table of settings, and changes or tries settings from a
 * JSON body. The start of a role hands over its summary, which is kept under a mutex; the settings
 * list is read from the stored values instead, so the two can differ while a role runs. The key is
 * the special case: changing it is refused when the role was started with its own key, and
 * otherwise moves a serving role to the new key and ends the old one's sessions.
 */
#include "api/settings_routes.h"

#include <mutex>

#include "api/body_object.h"
#include "api/config_allowed.h"
#include "api/page_sessions.h"
#include "api/role_state.h"
#include "config/key_store.h"
#include "config/keys.h"
#include "config/live_tests.h"
#include "config/registry.h"
#include "config/settings.h"
#include "core/json.h"
#include "core/version.h"
#include "platform/machine_name.h"

namespace tarv::net {
namespace {

// Guards runningRole. It is not recursive, so RunningRoleKey, which takes it, must not be called
// with it held.
std::mutex summaryLock;
RoleSummary runningRole;

// The machine's key as stored, the one a role without --key runs with.
std::string StoredToken() {
  KeyStore store;
  LoadKeyStore(store);
  // The key store wins; the Token setting counts only when the store holds no key.
  return store.token.empty() ? ReadRegString("Token") : store.token;
}

// Which key the running role answers to: one given with --key stays its key;
// a role without one runs with the stored key.
enum class RoleKey { Given, Stored, OwnRun };

RoleKey RunningRoleKey() {
  std::lock_guard<std::mutex> lock(summaryLock);
  if (runningRole.keyGiven) return RoleKey::Given;
  return serverOptions.serve ? RoleKey::Stored : RoleKey::OwnRun;
}

// The stored key changed: the role that runs with it answers to the new one
// at once, and the page's sessions traded for the old one end.
void TakeNewStoredKey(const std::string& replaced) {
  PageSessions().End(replaced);
  if (RunningRoleKey() != RoleKey::Stored) return;
  // A key set back to its default is made anew, as a start would.
  const std::string stored = GetOrCreateToken(nullptr);
  if (stored.empty()) return;
  // Read before SetServerKey overwrites it, so that sessions opened with the old running key can
  // still be named and ended.
  const std::string running = ServerKey();
  SetServerKey(stored);
  // When both are equal, ending sessions by the running key would end those of the key still in
  // use.
  if (!SameSecret(running, stored)) PageSessions().End(running);
}

void WriteSetting(JsonWriter& writer, const SettingDef& def) {
  writer.BeginObject(true);
  writer.KeyCString("name", def.name).KeyCString("kind", SettingKindWord(def.kind));
  writer.KeyCString("scope", SettingScopeWord(def.scope));
  writer.KeyString("value", GetSettingValue(def)).KeyBool("own", IsSettingSet(def));
  // Members that do not apply are left out, not written as null or false: a range belongs to
  // Number alone, and a default to Port, Number and Switch. The default is text, such as "60",
  // like the value it is compared with.
  if (def.kind == SettingKind::Number) {
    writer.Key("low").Int64(def.low).Key("high").Int64(def.high);
  }
  if (def.kind == SettingKind::Port || def.kind == SettingKind::Number) {
    writer.KeyString("default", std::to_string(def.defaultValue));
  } else if (def.kind == SettingKind::Switch) {
    writer.KeyCString("default", def.defaultValue != 0 ? "on" : "off");
  }
  if (def.kind == SettingKind::Choice && def.choices != nullptr) writer.KeyCString("choices", def.choices);
  if (def.restartService) writer.KeyBool("restartService", true);
  if (IsTryable(def)) writer.KeyBool("canTry", true);
  writer.EndObject();
}

}  // namespace

void SetRoleSummary(const RoleSummary& summary) {
  std::lock_guard<std::mutex> lock(summaryLock);
  runningRole = summary;
}

std::string SettingsSummaryJson(const RoleSummary& summary) {
  JsonWriter writer{};
  writer.BeginObject(false);
  writer.KeyCString("version", kVersion).KeyString("role", summary.role);
  writer.KeyString("machine", platform::MachineName()).Key("port").Int64(summary.port);
  writer.KeyBool("tls", !summary.thumbprint.empty());
  if (!summary.thumbprint.empty()) writer.KeyString("thumbprint", summary.thumbprint);
  writer.KeyBool("mask", summary.mask).KeyString("keyFile", KeysPath()).KeyString("dataFolder", DataFolder());
  writer.Key("intervalSeconds").Int64(summary.intervalSeconds).Key("keepDays").Int64(summary.keepDays);
  // The role "page" takes the else branch too, so the settings screen shows the server's members.
  if (summary.role == "agent") {
    writer.Key("cpuPercent").Int64(summary.cpuPercent).KeyBool("iis", summary.iis);
    writer.KeyString("pushUrl", summary.pushUrl);
  } else {
    writer.Key("agents").Int64(summary.agents).KeyBool("eventLog", summary.eventLog);
    writer.KeyCString("webhook", summary.webhook ? "set" : "").KeyString("syslog", summary.syslog);
  }
  writer.KeyString("reportsFile", summary.reportsFile).KeyString("auditTrail", summary.auditTrail);
  NinjaSettings ninja;
  if (summary.role != "agent" && LoadNinjaSettings(ninja)) writer.KeyString("ninjaOne", ninja.baseUrl);
  writer.EndObject();
  return writer.TakeText();
}

std::string SettingsSummaryRoute() {
  RoleSummary summary;
  {
    // Copying keeps the lock short: building the JSON also asks for the machine name and the
    // NinjaOne settings, which need not hold up a role that records its summary.
    std::lock_guard<std::mutex> lock(summaryLock);
    summary = runningRole;
  }
  return SettingsSummaryJson(summary);
}

std::string SettingsAllJson() {
  JsonWriter writer{};
  writer.BeginObject(false);
  WriteConfigAccess(writer);
  {
    // The key setting is not the key of a role started with --key.
    std::lock_guard<std::mutex> lock(summaryLock);
    if (runningRole.keyGiven) writer.KeyBool("keyGiven", true);
  }
  writer.Key("settings").BeginArray(false);
  for (const SettingDef& def : SettingsTable()) WriteSetting(writer, def);
  writer.EndArray().EndObject();
  return writer.TakeText();
}

HttpResponse SettingsChangeRoute(const HttpRequest& request) {
  JsonValue body;
  if (!ParseBodyObject(request.body, body)) {
    return JsonErrorResponse(400, "badBody", "send an object of setting names and values");
  }
  bool changed = false;
  bool restart = false;
  JsonWriter writer{};
  writer.BeginObject(false).Key("results").BeginArray(false);
  // Members are applied one by one in body order, with no rollback: if the second of three fails,
  // the first stays changed, the third is still tried, and each has its own result.
  for (const JsonMember& member : body.members) {
    writer.BeginObject(true).KeyString("name", member.key);
    const SettingDef* def = FindSetting(member.key);
    // Stays as it is when no setting is found, because the && below then skips SetSetting, which
    // otherwise gets this string to report its own code.
    std::string error = "unknownSetting";
    std::string value = member.value.kind == JsonKind::String ? member.value.text : "";
    const bool keySetting = def != nullptr && std::string_view(def->name) == "key";
    // Must be read before SetSetting stores the new key, or there would be no old key to compare
    // with and end the sessions of.
    const std::string replacedKey = keySetting ? StoredToken() : std::string();
    if (keySetting && RunningRoleKey() == RoleKey::Given) {
      writer.KeyBool("ok", false).KeyString("error", "keyGiven");
      writer.KeyString("detail",
                       "this Tarv was started with --key, which stays its key while it runs; stop it, change the "
                       "key, and start it without --key to use the stored one");
    } else if (def != nullptr && SetSetting(*def, value, error)) {
      // Setting the key to the value it already has leaves the role and its sessions alone.
      if (keySetting && !SameSecret(replacedKey, StoredToken())) TakeNewStoredKey(replacedKey);
      writer.KeyBool("ok", true).KeyString("value", GetSettingValue(*def)).KeyBool("own", IsSettingSet(*def));
      changed = true;
      restart = restart || def->restartService;
    } else {
      writer.KeyBool("ok", false).KeyString("error", error);
      if (error == "settingsLocked") writer.KeyString("detail", SettingsLockHolder());
      // def is not null here: this code can only come from SetSetting, which runs only when a
      // setting was found.
      if (error == "bad.query") writer.KeyString("detail", SettingErrorDetail(*def, value));
    }
    writer.EndObject();
  }
  writer.EndArray().KeyBool("changed", changed).KeyBool("restartService", restart).EndObject();
  return JsonResponse(writer.TakeText());
}

HttpResponse SettingsTryRoute(const HttpRequest& request) {
  JsonValue body;
  if (!ParseBodyObject(request.body, body)) {
    return JsonErrorResponse(400, "badBody",
                             "send {\"name\": \"alerts.webhook\"} and optionally a value to try");
  }
  std::string name;
  std::string value;
  for (const JsonMember& member : body.members) {
    // Members that are not text are skipped, so a value left out and an empty one look the same to
    // TrySetting.
    if (member.value.kind != JsonKind::String) continue;
    if (member.key == "name") name = member.value.text;
    if (member.key == "value") value = member.value.text;
  }
  const SettingDef* def = FindSetting(name);
  if (def == nullptr) return JsonErrorResponse(400, "unknownSetting", name);
  if (!IsTryable(*def)) return JsonErrorResponse(400, "try.cannot", name);
  bool allOk = true;
  JsonWriter writer{};
  writer.BeginObject(false).KeyCString("name", def->name).Key("results").BeginArray(false);
  for (const TryResult& result : TrySetting(*def, value)) {
    allOk = allOk && result.ok;
    writer.BeginObject(true).KeyString("target", result.target).KeyBool("ok", result.ok);
    writer.KeyString("code", result.code);
    if (!result.detail.empty()) writer.KeyString("detail", result.detail);
    writer.EndObject();
  }
  writer.EndArray().KeyBool("ok", allOk).EndObject();
  return JsonResponse(writer.TakeText());
}

}  // namespace tarv::net
