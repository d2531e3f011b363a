#pragma once

// The keys machines sign in with: this machine's API key (the token), an
// agent's key and certificate fingerprint for its server, and a server's keys
// of its agents. Until a key is in keys.json, the old registry values stand
// in for it.

#include <string>
#include <vector>

#include "config/key_store.h"

namespace tarv {

// The address of an agent's entry for its own server.
inline constexpr std::string_view kServerEntry = "server";

// This machine's API key, made and saved when there is none; empty on
// failure, with *error set (when given) if the save failed.
std::string GetOrCreateToken(std::string* error);

// The key this agent signs in to its server with; empty when none.
std::string GetServerKey();

// The stored agents, or the registry's `Agents` lines while the store has
// none.
std::vector<AgentKey> ListAgentKeys();

// Adds the entry, or replaces every field of the one with the same address.
bool UpsertAgentKey(const AgentKey& agent, std::string& error);

// Stores the server's key and certificate fingerprint on an agent, and in
// the entry's machine the name its pairing gave it: `machine`, else the
// name kept while the key stays the same (the name belongs to the key).
bool RememberServer(const std::string& key, const std::string& thumbprint, std::string& error,
                    const std::string& machine = "");

// The machine name this agent's pairing gave it with the key it keeps;
// empty when none.
std::string GetPairedMachine();

// Whether `key` is a known agent's key; `name` gets its machine name, else its
// address. The server's own entry never counts.
bool FindAgentByKey(const std::string& key, std::string& name);

// Equal secrets, compared in a time that does not tell how much of a guess
// was right.
bool SameSecret(const std::string& a, const std::string& b);

// The stored fingerprint of this agent's server; empty when none.
std::string GetServerThumbprint();

// The certificate fingerprint kept for an agent's address (learned on first
// contact or stored with its key); empty when none.
std::string KeptAgentThumbprint(const std::string& address);

// The machine name kept for a pulled agent's address (learned at its first
// contact); empty when none.
std::string KeptAgentMachine(const std::string& address);

// Keeps the machine of a pulled agent with the entry of its address, the
// entry's key and fingerprint as they are; `agent` is added when the store
// holds no entry for it. False with the save's error.
bool KeepAgentMachine(const AgentKey& agent, std::string& error);

// A certificate fingerprint as an administrator may write it ("ab:12 cd")
// in the form pins compare: upper-case hexadecimal without ":" or blanks.
std::string NormalizeFingerprint(const std::string& text);

}  // namespace tarv
