/*
 * Moves keys that the registry settings hold into the key store, then takes them out of the
 * settings. MigrateKeysFromRegistry fills the gaps of the loaded store with the old values and
 * saves it before it deletes or rewrites a setting, so a failed save leaves the old keys where
 * they were. SplitAgentLine cuts a line into address and key; StripStoredKeys uses it to shorten
 * the lines whose address the store lists.
 */
#include <algorithm>

#include "config/key_store.h"
#include "config/registry.h"

namespace tarv {
namespace {

bool Lists(const KeyStore& store, const std::string& address) {
  return std::any_of(store.agents.begin(), store.agents.end(),
                     [&](const AgentKey& agent) { return agent.address == address; });
}

// The `Agents` lines with the key of every line whose address the store
// lists cut off; true when some line changed.
bool StripStoredKeys(const std::vector<std::string>& lines, const KeyStore& store,
                     std::vector<std::string>& stripped) {
  bool changed = false;
  for (const std::string& line : lines) {
    std::string address;
    std::string key;
    if (SplitAgentLine(line, address, key) && !address.empty() && Lists(store, address)) {
      stripped.push_back(address);
      changed = true;
    } else {
      stripped.push_back(line);
    }
  }
  return changed;
}

}  // namespace

// For "host:1 = k" the whole run " = " is skipped, which gives "host:1" and "k"; "host:1 " gives
// an empty key and still true. Without a separator both outputs keep what they held.
bool SplitAgentLine(std::string_view line, std::string& address, std::string& key) {
  constexpr std::string_view kSeparators = " \t=";
  size_t separator = line.find_first_of(kSeparators);
  if (separator == std::string_view::npos) return false;
  address = std::string(line.substr(0, separator));
  size_t start = line.find_first_not_of(kSeparators, separator);
  key = start == std::string_view::npos ? std::string() : std::string(line.substr(start));
  return true;
}

KeyMigration MigrateKeysFromRegistry() {
  if (SettingsRootKey() != SettingsRoot::LocalMachine) return {0, true};
  std::string token = ReadRegString("Token");
  std::string serverKey = ReadRegString("AgentServerKey");
  std::string webhook = ReadRegString("AlertWebhook");
  std::vector<std::string> lines = ReadRegMultiString("Agents");
  if (token.empty() && serverKey.empty() && webhook.empty() && lines.empty()) return {0, true};

  // The file lock comes before the load, so that no other process saves between this load and
  // SaveKeyStore.
  KeyStoreLock lock;
  std::string error;
  KeyStore store;
  bool loaded = false;
  if (!lock.LockFile(error) || !LoadKeyStoreForChange(store, error, &loaded)) return {0, false};

  int32_t moved = 0;
  if (store.token.empty() && !token.empty()) {
    store.token = token;
    ++moved;
  }
  if (store.serverKey.empty() && !serverKey.empty()) {
    store.serverKey = serverKey;
    ++moved;
  }
  if (store.webhook.empty() && !webhook.empty()) {
    store.webhook = webhook;
    ++moved;
  }
  for (const std::string& line : lines) {
    std::string address;
    std::string key;
    // A key already in the store wins over the line's. Entries pushed here count at the next check
    // too: of "a:1 k1" and "a:1 k2" the first key is kept and `moved` grows by 1.
    if (!SplitAgentLine(line, address, key) || address.empty() || key.empty() || Lists(store, address)) continue;
    store.agents.push_back(AgentKey{address, key, "", ""});
    ++moved;
  }

  std::vector<std::string> stripped;
  bool linesChanged = StripStoredKeys(lines, store, stripped);
  if (moved == 0 && loaded) {
    // Nothing new for the store; the registry's own keys stay, but agent keys
    // that the store already holds leave the settings.
    return {0, !linesChanged || WriteRegMultiString("Agents", stripped)};
  }
  if (!SaveKeyStore(store, error)) return {0, false};
  bool removed = DeleteRegValue("Token");
  // The call stands left of && so that it runs even when the delete before it failed.
  removed = DeleteRegValue("AgentServerKey") && removed;
  removed = DeleteRegValue("AlertWebhook") && removed;
  if (linesChanged) removed = WriteRegMultiString("Agents", stripped) && removed;
  return {moved, removed};
}

}  // namespace tarv
