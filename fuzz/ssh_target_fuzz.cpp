// Reads the input as an SSH source URL and as a target typed on the command
// line. A parsed URL has a host, a path from '/' and a port in range; every
// canonical target ends in ":" and its port.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/ssh_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tarv::SshTarget target;
  if (tarv::ParseSshUrl(text, target)) {
    if (target.host.empty() || target.path.size() < 2 || target.path.front() != '/') std::abort();
    if (target.port < 1 || target.port > 65535) std::abort();
    if (target.path.back() == '/') std::abort();
    if (tarv::NormalizeSshTarget(text) != tarv::SshTargetName(target.user, target.host, target.port)) std::abort();
  }
  const std::string name = tarv::NormalizeSshTarget(text);
  if (name.empty()) return 0;
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos || colon + 1 == name.size()) std::abort();
  int port = 0;
  for (char c : name.substr(colon + 1)) {
    if (c < '0' || c > '9' || port > 65535) std::abort();
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535 || name.front() == '-') std::abort();
  return 0;
}
