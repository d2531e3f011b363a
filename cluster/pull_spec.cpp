/*
 * Splits a pull argument into address, key and optional fingerprint, and fills the result only
 * once every check has passed, so a refused text leaves it untouched.
 */
#include "cluster/pull_spec.h"

#include "core/text.h"

namespace tarv::net {

bool ParsePullSpec(const std::string& text, AgentSpec& out) {
  if (text.find_first_of(" \t") != std::string::npos) return false;
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  std::string address = text.substr(0, equals);
  std::string rest = text.substr(equals + 1);
  std::string fingerprint;
  if (const size_t hash = rest.find('#'); hash != std::string::npos) {
    fingerprint = rest.substr(hash + 1);
    rest.resize(hash);
  }
  if (rest.empty()) return false;
  // A port is optional but must be 1 to 65535 when given: "host:8443=K" passes, "host:0=K" and
  // ":8443=K" do not.
  if (const size_t colon = address.rfind(':'); colon != std::string::npos) {
    uint32_t port = 0;
    if (colon == 0 || !ParseUIntInRange(address.c_str() + colon + 1, 1, 65535, port)) return false;
  }
  for (char& c : fingerprint) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  out = {std::move(address), std::move(rest), std::move(fingerprint)};
  return true;
}

}  // namespace tarv::net
