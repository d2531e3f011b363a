/*
 * Joins the two places that describe agents: the registry value with a line per agent, and the key
 * store with their keys. AgentSettingLines lists the agents with kKeptKeyWord in place of a key,
 * AgentLineKeys turns such text back into addresses and real keys, and StoreAgentLines puts the
 * keys in the store and only addresses in the registry. A registry line may still hold a key
 * itself, so KeptAgentKey tries the store first and then the lines.
 */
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

// kServerEntry is the agent's own entry for its server, so its key is never handed out as that of
// a listed agent.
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
    // Read again because moving the keys may have rewritten the lines.
    lines = ReadRegMultiString(kAgentsValue);
  }
  KeyStore store;
  LoadKeyStore(store);
  std::vector<std::string> shown;
  std::vector<std::string> listed;
  for (const std::string& line : lines) {
    std::string address;
    std::string key;
    SplitLine(line, address, key);
    if (address.empty()) continue;
    // A key still in the line after the migration counts as kept as well, so the line is marked
    // even then.
    bool kept = !key.empty() || !StoreKeyOf(store, address).empty();
    shown.push_back(kept ? address + " " + std::string(kKeptKeyWord) : address);
    listed.push_back(std::move(address));
  }
  // Agents that paired hold a key without a line of their own; they are
  // listed too, so that every key in use can be seen and removed.
  for (const AgentKey& agent : store.agents) {
    if (agent.address == kServerEntry || agent.key.empty() ||
        std::find(listed.begin(), listed.end(), agent.address) != listed.end()) {
      continue;
    }
    shown.push_back(agent.address + " " + std::string(kKeptKeyWord));
    listed.push_back(agent.address);
  }
  return shown;
}

std::vector<AgentLine> AgentLineKeys(const std::string& value) {
  std::vector<AgentLine> agents;
  for (const std::string& line : SplitLines(value)) {
    AgentLine agent;
    SplitLine(line, agent.address, agent.key);
    // The fingerprint is cut off before the comparison with kKeptKeyWord, so a kept key can carry
    // one too. "abc#12" gives the key "abc" and the fingerprint text "12".
    if (size_t hash = agent.key.find('#'); hash != std::string::npos) {
      agent.fingerprint = NormalizeFingerprint(agent.key.substr(hash + 1));
      agent.key.erase(hash);
    }
    if (agent.key == kKeptKeyWord) agent.key = KeptAgentKey(agent.address);
    agents.push_back(std::move(agent));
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
    // A line with an address alone adds no key, and since its address is still listed below, the
    // key stored for it stays as it is.
    if (!key.empty()) keys.emplace_back(address, key);
    addresses.push_back(std::move(address));
  }
  {
    // The lock is held from load to save, so a change made by another holder in between is not
    // lost.
    KeyStoreLock lock;
    KeyStore store;
    std::string reason;
    if (!lock.LockFile(reason)) return error = "noRights", false;
    // Saving after a failed load could replace the stored keys with just the ones given here.
    if (!LoadKeyStoreForChange(store, reason)) return error = "keysUnreadable", false;
    // An agent whose line is gone loses its key, so that key is no longer
    // accepted; the agent's own entry for its server is not a line.
    const size_t before = store.agents.size();
    std::erase_if(store.agents, [&](const AgentKey& agent) {
      return agent.address != kServerEntry &&
             std::find(addresses.begin(), addresses.end(), agent.address) == addresses.end();
    });
    bool changed = store.agents.size() != before;
    for (const auto& entry : keys) {
      const std::string& address = entry.first;
      const std::string& key = entry.second;
      // Looked up anew for each entry, so when an address is given twice, the later key wins.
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
  // Written last: if the store step fails, the lines stay as they were. An empty list removes the
  // value instead of writing an empty one.
  const bool written =
      addresses.empty() ? DeleteRegValue(kAgentsValue) : WriteRegMultiString(kAgentsValue, addresses);
  if (!written) return error = SettingsWriteError(), false;
  return true;
}

}  // namespace tarv
