#include <string>

#include "cluster/cluster.h"
#include "config/agent_address.h"
#include "core/host_port.h"
#include "core/text.h"

namespace tarv::net {

namespace {
constexpr char kDefaultAgentPort[] = "7788";
}  // namespace

std::string AgentBaseUrl(const std::string& address) {
  if (!IsAgentAddress(address)) return {};
  if (StartsWithIgnoringAsciiCase(address, "http://") || StartsWithIgnoringAsciiCase(address, "https://")) {
    std::string url = address;
    while (url.back() == '/') url.pop_back();
    const size_t scheme = url.find(':');
    for (size_t i = 0; i < scheme; ++i) url[i] = LowerAscii(url[i]);
    return url;
  }
  // A key goes over plain http only where the user wrote http:// for the agent.
  HostPort parts;
  SplitHostPort(address, parts);
  return "https://" + JoinHostPort(parts.host, parts.port.empty() ? kDefaultAgentPort : parts.port);
}

}  // namespace tarv::net
