#pragma once

// The lines of the server.agents setting. The setting keeps "host:port" lines
// only; each agent's key lives in the key store, and a listing shows a line as
// "host:port set". Lines stored the old way, with the key behind the address,
// are moved into the key store when they are first read.

#include <string>
#include <string_view>
#include <vector>

namespace tarv {

// The key word that stands for "the key already kept for this address".
inline constexpr std::string_view kKeptKeyWord = "set";

// The key kept for an agent's address: the key store's entry, else the key
// of an old-form line of the setting; empty when none.
std::string KeptAgentKey(const std::string& address);

// The setting's lines as a listing shows them, followed by the agents that
// hold a key without a line (those that paired).
std::vector<std::string> AgentSettingLines();

struct AgentLine {
  std::string address;
  std::string key;
  std::string fingerprint;  // as pins compare it; empty when none was written
};

// The address, key and fingerprint of each line of a value; "set" is
// replaced by the kept key, and a key's "#fingerprint" is cut off into
// `fingerprint`.
std::vector<AgentLine> AgentLineKeys(const std::string& value);

// Writes a validated value: the keys into the key store (an entry's thumbprint
// and machine name stay), then the addresses into the setting. An agent of
// the key store without a line, a paired one included, loses its key. On
// failure `error` is "keysUnreadable" or "noRights".
bool StoreAgentLines(const std::vector<std::string>& lines, std::string& error);

}  // namespace tarv
