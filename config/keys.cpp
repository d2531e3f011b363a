/*
 * Looks up and changes the keys that machines sign in with, on top of the key store. Lookups load
 * the store and, for the token, the server key and the agent list, fall back to the registry.
 * Changes go through BeginChange and SaveKeyStore under one KeyStoreLock, so two processes cannot
 * overwrite each other's entries. An agent's own server shares the agents list under kServerEntry,
 * which the lookups of other agents have to skip.
 */
#include "config/keys.h"

#include <algorithm>

#include "config/registry.h"

namespace tarv {
namespace {

// Loads the store for a change under the lock between processes.
bool BeginChange(KeyStoreLock& lock, KeyStore& store, std::string& error) {
  // The lock belongs to the caller, so it outlives this call and still covers the save. The file
  // is locked first; a store loaded before that could be out of date.
  return lock.LockFile(error) && LoadKeyStoreForChange(store, error);
}

// Adds the entry, or changes the one with the same address: all of it, or
// with `machineOnly` its machine alone.
bool UpsertEntry(const AgentKey& agent, bool machineOnly, std::string& error) {
  KeyStoreLock lock;
  KeyStore store;
  if (!BeginChange(lock, store, error)) return false;
  auto found = std::find_if(store.agents.begin(), store.agents.end(),
                            [&](const AgentKey& entry) { return entry.address == agent.address; });
  if (found == store.agents.end()) {
    // A new entry is added whole, with `machineOnly` too.
    store.agents.push_back(agent);
  } else if (machineOnly) {
    found->machine = agent.machine;
  } else {
    *found = agent;
  }
  return SaveKeyStore(store, error);
}

}  // namespace

bool SameSecret(const std::string& a, const std::string& b) {
  // Different lengths end the comparison here; with equal lengths the loop visits every byte,
  // wherever the first difference lies.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // One differing byte leaves a bit set for good: "abc" and "abd" give 0x63 ^ 0x64 = 0x07 in the
  // last step.
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::string GetOrCreateToken(std::string* error) {
  KeyStoreLock lock;
  KeyStore store;
  // The usual case needs no file lock. False can mean a missing or a damaged file; BeginChange
  // below tells them apart and refuses the damaged one, so a new token never replaces keys that
  // could not be read.
  if (LoadKeyStore(store) && !store.token.empty()) return store.token;
  if (std::string registry = ReadRegString("Token"); !registry.empty()) {
    MigrateKeysFromRegistry();
    LoadKeyStore(store);
    // When the move failed, the registry's token is still returned, so the machine keeps its key.
    return store.token.empty() ? registry : store.token;
  }
  std::string token = GenerateKey();
  if (token.empty()) return {};
  std::string reason;
  if (BeginChange(lock, store, reason)) {
    if (!store.token.empty()) return store.token;  // another process made one meanwhile
    store.token = token;
    if (SaveKeyStore(store, reason)) return token;
  }
  if (error != nullptr) *error = reason;
  return {};
}

std::string GetServerKey() {
  KeyStore store;
  LoadKeyStore(store);
  return store.serverKey.empty() ? ReadRegString("AgentServerKey") : store.serverKey;
}

std::vector<AgentKey> ListAgentKeys() {
  KeyStore store;
  LoadKeyStore(store);
  // One stored entry is enough to leave the registry out, the server's own entry included.
  if (!store.agents.empty()) return store.agents;
  std::vector<AgentKey> agents;
  for (const std::string& line : ReadRegMultiString("Agents")) {
    AgentKey agent;
    if (SplitAgentLine(line, agent.address, agent.key) && !agent.key.empty()) agents.push_back(std::move(agent));
  }
  return agents;
}

bool UpsertAgentKey(const AgentKey& agent, std::string& error) { return UpsertEntry(agent, false, error); }

bool RememberServer(const std::string& key, const std::string& thumbprint, std::string& error,
                    const std::string& machine) {
  KeyStoreLock lock;
  KeyStore store;
  if (!BeginChange(lock, store, error)) return false;
  // The key goes here and into the entry; GetPairedMachine compares the two to tell whether the
  // name still belongs to the key.
  store.serverKey = key;
  AgentKey server{std::string(kServerEntry), key, thumbprint, machine};
  auto found = std::find_if(store.agents.begin(), store.agents.end(),
                            [](const AgentKey& entry) { return entry.address == kServerEntry; });
  if (found != store.agents.end()) {
    // Saving the same key again without a name keeps the old name; a new key without a name clears
    // it.
    if (machine.empty() && found->key == key) server.machine = found->machine;
    *found = std::move(server);
  } else {
    store.agents.push_back(std::move(server));
  }
  return SaveKeyStore(store, error);
}

bool FindAgentByKey(const std::string& key, std::string& name) {
  // An entry stored without a key would otherwise match an empty one.
  if (key.empty()) return false;
  for (const AgentKey& agent : ListAgentKeys()) {
    if (agent.address != kServerEntry && SameSecret(agent.key, key)) {
      name = agent.machine.empty() ? agent.address : agent.machine;
      return true;
    }
  }
  return false;
}

std::string GetPairedMachine() {
  KeyStore store;
  LoadKeyStore(store);
  for (const AgentKey& agent : store.agents) {
    if (agent.address == kServerEntry) return agent.key == store.serverKey ? agent.machine : std::string();
  }
  return {};
}

std::string GetServerThumbprint() {
  KeyStore store;
  LoadKeyStore(store);
  for (const AgentKey& agent : store.agents) {
    if (agent.address == kServerEntry) return agent.thumbprint;
  }
  return {};
}

namespace {

// The entry of an agent's address in the store; empty when none.
AgentKey KeptAgent(const std::string& address) {
  KeyStore store;
  LoadKeyStore(store);
  for (const AgentKey& agent : store.agents) {
    if (agent.address == address && address != kServerEntry) return agent;
  }
  return {};
}

}  // namespace

std::string KeptAgentThumbprint(const std::string& address) { return KeptAgent(address).thumbprint; }

std::string KeptAgentMachine(const std::string& address) { return KeptAgent(address).machine; }

bool KeepAgentMachine(const AgentKey& agent, std::string& error) {
  // The server's own entry is left alone and reported as success; its machine is set by
  // RememberServer.
  return agent.address == kServerEntry || UpsertEntry(agent, true, error);
}

// "ab:12 cd" becomes "AB12CD". Other characters pass through unchecked, so text that is no
// fingerprint simply matches no pin.
std::string NormalizeFingerprint(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ':' || c == ' ' || c == '\t') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

}  // namespace tarv
