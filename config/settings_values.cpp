/*
 * Reads and writes setting values, choosing the store by the row: the webhook and the secrets go
 * to the key store, agent lines to StoreAgentLines, the rest to the registry functions. SetSetting
 * trims, validates, and then clears the value or passes it to WriteValue. The webhook has the kind
 * Url, so IsWebhook has to be asked before the kind decides. Changes to the key store lock, load,
 * change and save in that order.
 */
#include <algorithm>
#include <string>

#include "config/agent_lines.h"
#include "config/key_store.h"
#include "config/registry.h"
#include "config/settings.h"

namespace tarv {
namespace {

// A secret that is not the token is taken to be the server key, so a third secret row would share
// its place.
bool IsToken(const SettingDef& def) { return std::string_view(def.registryValue) == "Token"; }

// The webhook URL lives in the key store, beside the secrets.
bool IsWebhook(const SettingDef& def) { return std::string_view(def.registryValue) == "AlertWebhook"; }

bool SetWebhook(const SettingDef& def, const std::string& value, std::string& error) {
  // The lock object lives until the return and so spans load, change and save; otherwise another
  // writer's change made in between could be lost.
  KeyStoreLock lock;
  KeyStore store;
  std::string reason;
  if (!lock.LockFile(reason)) return error = "noRights", false;
  if (!LoadKeyStoreForChange(store, reason)) return error = "keysUnreadable", false;
  // The value as a listing shows it, sent back, leaves the URL as it is.
  const std::string current = store.webhook.empty() ? ReadRegString(def.registryValue) : store.webhook;
  // A listing shows "host/token" as "host/...", and storing that would lose the token. Taking
  // current also carries a URL held in the settings key alone into the store before that copy is
  // deleted.
  store.webhook = !value.empty() && value == UrlWithoutSecrets(current) ? current : value;
  if (!SaveKeyStore(store, reason)) return error = "noRights", false;
  // A copy in the settings key, readable by every user, goes.
  if (RegValueExists(def.registryValue) && !DeleteRegValue(def.registryValue)) {
    return error = SettingsWriteError(), false;
  }
  return true;
}

std::string StoredSecret(const SettingDef& def) {
  KeyStore store;
  LoadKeyStore(store);
  return IsToken(def) ? store.token : store.serverKey;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

bool SetSecret(const SettingDef& def, const std::string& value, std::string& error) {
  KeyStoreLock lock;
  KeyStore store;
  std::string reason;
  if (!lock.LockFile(reason)) return error = "noRights", false;
  if (!LoadKeyStoreForChange(store, reason)) return error = "keysUnreadable", false;
  (IsToken(def) ? store.token : store.serverKey) = value;
  if (!SaveKeyStore(store, reason)) return error = "noRights", false;
  // An old registry copy would otherwise still count as set, and still sign in.
  if (value.empty() && RegValueExists(def.registryValue) && !DeleteRegValue(def.registryValue)) {
    return error = SettingsWriteError(), false;
  }
  return true;
}

bool WriteValue(const SettingDef& def, const std::string& v, std::string& error) {
  if (IsWebhook(def)) return SetWebhook(def, v, error);
  bool written = false;
  switch (def.kind) {
    case SettingKind::Port:
    case SettingKind::Number: {
      uint32_t number = 0;
      // The text has passed ValidateSetting, so the results of ParseDigits and ParseSwitch are not
      // checked again.
      ParseDigits(v, number);
      written = WriteRegDword(def.registryValue, number);
      break;
    }
    case SettingKind::Switch: {
      bool on = false;
      ParseSwitch(v, on);
      written = WriteRegDword(def.registryValue, on ? 1 : 0);
      break;
    }
    case SettingKind::Paths:
      written = WriteRegMultiString(def.registryValue, SplitLines(v));
      break;
    case SettingKind::Agents:
      // StoreAgentLines gets error to fill itself, so this returns past the SettingsWriteError
      // below, which would overwrite it.
      return StoreAgentLines(SplitLines(v), error);
    case SettingKind::Secret:
      return SetSecret(def, v, error);
    default:
      written = WriteRegString(def.registryValue, v);
      break;
  }
  if (!written) error = SettingsWriteError();
  return written;
}

}  // namespace

std::string StoredWebhook() {
  KeyStore store;
  LoadKeyStore(store);
  return !store.webhook.empty() ? store.webhook : ReadRegString("AlertWebhook");
}

std::string UrlWithoutSecrets(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
  const std::string authority = url.substr(hostStart, hostEnd - hostStart);
  // The last '@' ends the user info, so "u:p@w@host" shows "host" alone.
  const size_t at = authority.rfind('@');
  const std::string shown = url.substr(0, hostStart) + authority.substr(at == std::string::npos ? 0 : at + 1);
  const std::string rest = url.substr(hostEnd);
  // A lone "/" stays; "/token", "?k=1" and "#x" each become "/...", so a query is hidden as well
  // as a path.
  return shown + (rest.empty() || rest == "/" ? rest : "/...");
}

std::string SettingsWriteError() {
  // Looks at the state after the failed write, so it belongs right behind it; if the lock holder
  // has left by then, the answer is "noRights".
  if (SettingsKeyDamaged()) return "settingsUnreadable";
  return SettingsLockHolder().empty() ? "noRights" : "settingsLocked";
}

bool IsSettingSet(const SettingDef& def) {
  if (IsWebhook(def)) return !StoredWebhook().empty();
  if (def.kind == SettingKind::Secret) return !StoredSecret(def).empty() || RegValueExists(def.registryValue);
  // Paired agents hold keys without a line of the setting.
  if (def.kind == SettingKind::Agents) return RegValueExists(def.registryValue) || !AgentSettingLines().empty();
  return RegValueExists(def.registryValue);
}

std::string GetSettingValue(const SettingDef& def) {
  if (IsWebhook(def)) return UrlWithoutSecrets(StoredWebhook());
  switch (def.kind) {
    case SettingKind::Port: {
      int port = ReadRegPort(def.registryValue);
      // A port that is not positive gives the row's default, such as 7668 for page-port.
      return std::to_string(port > 0 ? port : def.defaultValue);
    }
    case SettingKind::Number:
      return std::to_string(static_cast<uint32_t>(ReadRegDword(def.registryValue, def.defaultValue)));
    case SettingKind::Switch:
      return ReadRegDword(def.registryValue, def.defaultValue) != 0 ? "on" : "off";
    case SettingKind::Secret:
      return IsSettingSet(def) ? "set" : "";
    case SettingKind::Paths:
      return JoinLines(ReadRegMultiString(def.registryValue));
    case SettingKind::Agents:
      return JoinLines(AgentSettingLines());
    default:
      return ReadRegString(def.registryValue);
  }
}

bool SetSetting(const SettingDef& def, const std::string& value, std::string& error) {
  error.clear();
  std::string v = TrimSpaces(value);
  // A blank value passes validation and goes on to the clearing steps below.
  if (std::string code = ValidateSetting(def, v); !code.empty()) {
    error = code;
    return false;
  }
  // A secret or the webhook is cleared through WriteValue, since deleting the registry value alone
  // would leave it in the key store.
  if (v.empty() && (def.kind == SettingKind::Secret || IsWebhook(def))) return WriteValue(def, v, error);
  // No agents left: their keys go too.
  if (v.empty() && def.kind == SettingKind::Agents) return StoreAgentLines({}, error);
  if (v.empty()) {
    // The value is removed rather than set to its default, so it no longer counts as set and a
    // setup role may fill it again.
    if (DeleteRegValue(def.registryValue)) return true;
    error = SettingsWriteError();
    return false;
  }
  return WriteValue(def, v, error);
}

}  // namespace tarv
