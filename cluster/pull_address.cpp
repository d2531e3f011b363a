/*
 * Splits one pull setting into address, key and optional fingerprint, and writes the result only
 * once each check has passed, so a refused text leaves it unchanged.
 */
#include "cluster/pull_address.h"

#include "config/agent_address.h"
#include "config/keys.h"

namespace tarv::net {

bool ParsePullSpec(const std::string& text, AgentSpec& out) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const std::string trimmed = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  // The first blank separates; without one, the last "=".
  size_t separator = trimmed.find(' ');
  // The last one, so "a=b=c" splits into "a=b" and "c".
  if (separator == std::string::npos) separator = trimmed.rfind('=');
  if (separator == std::string::npos || separator == 0 || separator + 1 >= trimmed.size()) return false;
  std::string address = trimmed.substr(0, separator);
  std::string key = trimmed.substr(separator + 1);
  // Further blanks after the first are still at the front of the key.
  key.erase(0, key.find_first_not_of(" \t") == std::string::npos ? key.size() : key.find_first_not_of(" \t"));
  std::string fingerprint;
  if (const size_t hash = key.find('#'); hash != std::string::npos) {
    fingerprint = NormalizeFingerprint(key.substr(hash + 1));
    key.resize(hash);
  }
  // The key can be empty only now, as in "host #AB", where the fingerprint was all there was.
  if (!IsAgentAddress(address) || key.empty()) return false;
  out = {std::move(address), std::move(key), std::move(fingerprint)};
  return true;
}

}  // namespace tarv::net
