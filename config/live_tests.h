#pragma once

// Live tests of the settings that name something that can be tried for real:
// the agents a server pulls from, the server an agent sends to, the forward
// target and the three alert outputs. A test never stores anything.

#include <string>
#include <vector>

#include "config/settings.h"

namespace tarv {

struct TryResult {
  std::string target;  // what was tried; empty when nothing was
  bool ok = false;
  std::string code;    // "try." code, "bad." code, or a word of an output's test
  std::string detail;  // a thumbprint, "http", a status, an error word; may be empty
};

bool IsTryable(const SettingDef& def);

// At least one result. An empty value tries the stored one (never a secret's
// "set").
std::vector<TryResult> TrySetting(const SettingDef& def, const std::string& value);

// Tries one agent (or, with no key, any server that answers /api/hello). A key
// is sent only to an agent address (host[:port] or scheme://host[:port]) and
// only over HTTPS pinned to the agent's certificate: the fingerprint given,
// else the thumbprint kept for that address, else the one its /api/hello
// presented on this call; or over plain http where the address says http://.
// A certificate that is not the fingerprint given gets no key:
// "try.thumbprint" with the thumbprint it showed.
TryResult TryAgent(const std::string& address, const std::string& key, const std::string& fingerprint = "");

// The tests of the forwarder and of the alert outputs live in the folders
// that own them and register here: (target or value, format or output name,
// detail out) → "" when sent, else a code.
using TryForwardFunction = std::string (*)(const std::string& target, const std::string& format,
                                           std::string& detail);
using TryAlertOutputFunction = std::string (*)(const std::string& output, const std::string& value,
                                               std::string& detail);
void SetTryForward(TryForwardFunction function);
void SetTryAlertOutput(TryAlertOutputFunction function);

}  // namespace tarv
