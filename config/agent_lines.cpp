#include "config/agent_lines.h"

#include <algorithm>

#include "config/key_store.h"
#include "config/keys.h"
#include "config/registry.h"
#include "config/settings.h"

namespace tarv {
namespace {

constexpr std::string_view kAgentsValue = "Agents";

// Address and key of a line, each trimmed; a line without separator is all
// address.
void SplitLine(const std::string& line, std::string& address, std::string& key) {
  address.clear();
  key.clear();
  if (!SplitAgentLine(line, address, key)) address = line;
  address = TrimSpaces(address);
  key = TrimSpaces(key);
}

bool AnyLineHoldsKey(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    std::string address;
    std::string key;
    SplitLine(line, address, key);
    return !key.empty();
  });
}

std::string StoreKeyOf(const KeyStore& store, const std::string& address) {
  for (const AgentKey& agent : store.agents) {
    if (agent.address == address && address != kServerEntry) return agent.key;
  }
  return {};
}

}  // namespace

std::string KeptAgentKey(const std::string& address) {
  KeyStore store;
  LoadKeyStore(store);
  if (std::string key = StoreKeyOf(store, address); !key.empty()) return key;
  for (const std::string& line : ReadRegMultiString(kAgentsValue)) {
    std::string lineAddress;
    std::string key;
    SplitLine(line, lineAddress, key);
    if (lineAddress == address && !key.empty()) return key;
  }
  return {};
}

std::vector<std::string> AgentSettingLines() {
  std::vector<std::string> lines = ReadRegMultiString(kAgentsValue);
  if (AnyLineHoldsKey(lines)) {
    MigrateKeysFromRegistry();
    lines = ReadRegMultiString(kAgentsValue);
  }
  KeyStore store;
  LoadKeyStore(store);
  std::vector<std::string> shown;
  for (const std::string& line : lines) {
    std::string address;
    std::string key;
    SplitLine(line, address, key);
    if (address.empty()) continue;
    bool kept = !key.empty() || !StoreKeyOf(store, address).empty();
    shown.push_back(kept ? address + " " + std::string(kKeptKeyWord) : address);
  }
  return shown;
}

std::vector<std::pair<std::string, std::string>> AgentLineKeys(const std::string& value) {
  std::vector<std::pair<std::string, std::string>> agents;
  for (const std::string& line : SplitLines(value)) {
    std::string address;
    std::string key;
    SplitLine(line, address, key);
    if (size_t hash = key.find('#'); hash != std::string::npos) key.erase(hash);
    if (key == kKeptKeyWord) key = KeptAgentKey(address);
    agents.emplace_back(std::move(address), std::move(key));
  }
  return agents;
}

bool StoreAgentLines(const std::vector<std::string>& lines, std::string& error) {
  std::vector<std::string> addresses;
  std::vector<std::pair<std::string, std::string>> keys;
  for (const std::string& line : lines) {
    std::string address;
    std::string key;
    SplitLine(line, address, key);
    // A kept key that only an old-form line holds moves into the store too,
    // so rewriting the line never loses it.
    if (key == kKeptKeyWord) key = KeptAgentKey(address);
    if (!key.empty()) keys.emplace_back(address, key);
    addresses.push_back(std::move(address));
  }
  if (!keys.empty()) {
    KeyStoreLock lock;
    KeyStore store;
    std::string reason;
    if (!lock.LockFile(reason)) return error = "noRights", false;
    if (!LoadKeyStoreForChange(store, reason)) return error = "keysUnreadable", false;
    bool changed = false;
    for (const auto& entry : keys) {
      const std::string& address = entry.first;
      const std::string& key = entry.second;
      auto found = std::find_if(store.agents.begin(), store.agents.end(),
                                [&](const AgentKey& agent) { return agent.address == address; });
      if (found == store.agents.end()) {
        store.agents.push_back(AgentKey{address, key, "", ""});
        changed = true;
      } else if (found->key != key) {
        found->key = key;
        changed = true;
      }
    }
    if (changed && !SaveKeyStore(store, reason)) return error = "noRights", false;
  }
  if (!WriteRegMultiString(kAgentsValue, addresses)) return error = SettingsWriteError(), false;
  return true;
}

}  // namespace tarv
